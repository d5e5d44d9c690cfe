// The dive view end to end: fixture logs opened through the real view, the
// dive graph's series, scales and picture, the off-screen pre-dive test
// widget, the resize rule, zoomDefault and drops.
#include "logview/logvocabulary.h"
#include "logview/ui/predivetestwidget.h"
#include "logview/ui/vdg_graph.h"
#include "logview/ui/viewdivelog.h"
#include "support/formats/hvrbfixture.h"
#include "support/store/logfixtures.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

namespace {

using logfixtures::ev;
using logfixtures::fev;

qint64 bits(float f)
{
    qint32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

QString pts(const GraphSeries &s)
{
    QStringList l;
    for (const QPointF &q : s.points())
        l << QStringLiteral("%1:%2").arg(q.x(), 0, 'g', 6).arg(q.y(), 0, 'g', 6);
    return l.join(QLatin1Char(' '));
}

// The drag handlers, called as the drag machinery would call them.
struct DropView : viewDivelog
{
    using viewDivelog::dragEnterEvent;
    using viewDivelog::dropEvent;
};

bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }

// True when a pixel of the 5x5 square around p has the colour, give or take.
bool colourNear(const QImage &img, QPointF p, QColor c, int tolerance = 60)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QPoint q(qRound(p.x()) + dx, qRound(p.y()) + dy);
            if (!img.rect().contains(q))
                continue;
            const QColor px = img.pixelColor(q);
            if (std::abs(px.red() - c.red()) + std::abs(px.green() - c.green()) + std::abs(px.blue() - c.blue())
                < tolerance)
                return true;
        }
    return false;
}

} // namespace

class TestDiveView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void openDive_data();
    void openDive();
    void backpackPictureAndHeader();
    void multiDiveSharesHeader();
    void unreadableAndEmpty();
    void preDiveFormsWhenShown();
    void diveAfterDiveInOneView();
    void resizeRule();
    void zoomDefaultAndMask();
    void drops();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    int m_backpackCount = 0;
};

void TestDiveView::initTestCase()
{
    qputenv("TZ", "UTC");
    QVERIFY(m_dir.isValid());
    // Backpack dive written by the independent writer: header facts and
    // pre-dive values, the dive from index 10, a surface stop, then a tail.
    const QJsonArray backpack = hvrbfixture::entries({
        {0, 0x5002, 0x1A2B}, {0, 0x5001, 0x010A}, {0, 0x100, 7}, {2500, 0x1B4, 500000000},
        {3000, 0x105, 5 | (2 << 16)}, {3000, 0x1B5, 400000000}, {4000, 0x129, bits(0.f)},
        {4000, 0x128, bits(0.7f)}, {4000, 0x12E, bits(200.f)}, {4000, 0x6000, bits(0.7f)},
        {5000, 0x106, 0x0400}, {65000, 0x129, bits(5.f)}, {125000, 0x129, bits(12.3f)},
        {125000, 0x128, bits(1.3f)}, {125000, 0x12B, bits(1.45f)}, {185000, 0x109, 0x1000},
        {245000, 0x129, bits(8.f)}, {245000, 0x109, 0}, {305000, 0x6000, bits(0.9f)}, {305000, 0x109, 0x1000},
        {365000, 0x6038, bits(1.1f)}, {425000, 0x6000, bits(1.2f)}, {485000, 0x129, bits(0.f)},
        {545000, 0x106, 0x0200}, {600000, 0x129, bits(3.f)}});
    m_backpackCount = backpack.size();
    QString error;
    QVERIFY2(hvrbfixture::build(QJsonArray{QJsonObject{
                                    {QStringLiteral("path"), path(QStringLiteral("backpack.hvrb"))},
                                    {QStringLiteral("chunks"), QJsonArray{QJsonObject{{QStringLiteral("tag"), QStringLiteral("EVG3")},
                                                                                      {QStringLiteral("evg"), backpack}}}}}},
                                &error),
             qPrintable(error));

    QCOMPARE(logfixtures::writeEvg3Log(path(QStringLiteral("q44.hvrb")),
                                       {ev(0, 0x5002, 0x44), ev(0, 0x8000, 10), ev(0, 0x100, 3),
                                        fev(60000, 0x8008, 10.f), fev(120000, 0x8008, 31.2f), ev(150000, 0x8085, 2),
                                        ev(160000, 0x8085, 3), fev(180000, 0x8008, 5.f), ev(240000, 0x800B, 0)}),
             0);
    QCOMPARE(logfixtures::writeEvg3Log(path(QStringLiteral("q44depth.hvrb")),
                                       {ev(0, 0x8000, 10), fev(60000, 0x129, 4.f), fev(120000, 0x129, 9.f),
                                        fev(180000, 0x129, 2.f)}),
             0);
    QCOMPARE(logfixtures::writeEvg3Log(path(QStringLiteral("multi.hvrb")),
                                       {fev(0, 0x12E, 210.f), ev(1000, 0x106, 0x0400), fev(61000, 0x129, 6.f),
                                        ev(121000, 0x106, 0x0200), fev(200000, 0x12E, 190.f),
                                        ev(201000, 0x106, 0x0400), fev(261000, 0x129, 9.f),
                                        fev(321000, 0x129, 4.f), ev(381000, 0x106, 0x0200)}),
             0);
    QFile junk(path(QStringLiteral("junk.hvrb")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(300, '\x5A'));
}

void TestDiveView::openDive_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("series"); // index=points
    QTest::addColumn<double>("depthTop");
    QTest::addColumn<double>("po2Top");
    QTest::addColumn<double>("dataEnd");
    QTest::addColumn<int>("selected");

    QTest::newRow("backpack")
        << "backpack.hvrb" << 10 << 24
        << QStringList{"0=0:0 1:5 2:12.3 4:8 8:0 9:0", "1=0:0.7 2:1.3 9:1.3", "2=0:1.45 2:1.45 9:1.45",
                       "4=0:200 9:200", "8=0:1.1 6:1.1 9:1.1", "10=3:12.3 5:8"}
        << 20.0 << double(1.45f) << 9.0 << 10;
    QTest::newRow("Q44 depths and alarm")
        << "q44.hvrb" << 0 << 0 << QStringList{"0=0:10 1:10 2:31.2 3:5", "10=2.5:31.2"} << 32.0 << 1.0 << 4.0 << 10;
    QTest::newRow("Q44 with only cLE_DEPTH") << "q44depth.hvrb" << 0 << 4
                                             << QStringList{"0=0:4 1:4 2:9 3:2 3:2", "10="} << 20.0 << 1.0 << 3.0 << 0;
    QTest::newRow("negative start walks nothing")
        << "backpack.hvrb" << -5 << 24 << QStringList{"0=0:0 0.5:0", "10=", "8=0:0.7 0.5:0.7"} << 20.0 << 1.0
        << 0.5 << 0;
}

void TestDiveView::openDive()
{
    QFETCH(QString, file);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, series);
    QFETCH(double, depthTop);
    QFETCH(double, po2Top);
    QFETCH(double, dataEnd);
    QFETCH(int, selected);

    viewDivelog view;
    view.openDive(path(file), from, to);
    QCOMPARE(view.m_tabs.count(), 1);
    QCOMPARE(view.m_tabs.tabText(0), QStringLiteral("Dive"));
    vdg_graph *g = view.graph();
    QVERIFY(g);
    for (const QString &s : series) {
        const int i = s.section('=', 0, 0).toInt();
        QCOMPARE(QStringLiteral("%1=%2").arg(i).arg(pts(g->m_series.at(i))), s);
    }
    for (int i : {SeriesDepth, SeriesDecoCeiling, SeriesAlarm})
        QCOMPARE(g->m_series.at(i).m_max, depthTop);
    for (int i : {SeriesSetpoint, SeriesPo2Sensor1, SeriesPo2Sensor2, SeriesSnib0Po2, SeriesSnib1Po2})
        QVERIFY2(near(g->m_series.at(i).m_max, po2Top), qPrintable(QString::number(g->m_series.at(i).m_max)));
    QCOMPARE(g->m_dataStart, 0.0);
    QVERIFY(near(g->m_dataEnd, dataEnd));
    QCOMPARE(g->m_selected, selected);
    QVERIFY(g->m_showAxes);
}

void TestDiveView::backpackPictureAndHeader()
{
    viewDivelog view;
    view.resize(600, 400);
    view.show();
    // A dive opened in a view already showing one shows in its place.
    view.openDive(path(QStringLiteral("q44.hvrb")), 0, 0);
    view.openDive(path(QStringLiteral("backpack.hvrb")), 10, 24);
    vdg_graph *g = view.graph();
    QCOMPARE(view.m_tabs.count(), 1);
    QTRY_VERIFY(g->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(g->size(), QSize(570, 355), 10000);
    const QImage img = g->grab().toImage();
    // Depth stays at 8 m from minute 4 to 8: red inside that step.
    // (the 1-pixel line is antialiased across two rows, so it is a pale red)
    for (double x : {6.0, 7.5})
        QVERIFY2(colourNear(img, g->toPixel(x, 8.0), QColor(232, 104, 104), 40), qPrintable(QString::number(x)));
    QVERIFY(!colourNear(img, g->toPixel(7.5, 10.0), QColor(232, 104, 104), 40));
    // The alarm icon sits centred on the alarm start: its yellow body and red rim.
    const QPointF alarm = g->toPixel(3.0, double(12.3f));
    QVERIFY(colourNear(img, alarm + QPointF(-3, 4), QColor(255, 210, 0), 30));
    QVERIFY(colourNear(img, alarm + QPointF(0, 6), QColor(220, 0, 0), 30));
    QVERIFY(!colourNear(img, g->toPixel(6.5, 16.0), QColor(255, 210, 0), 30));

    // The pre-dive test widget: kept off screen, its header facts read
    // before index 10; its forms are laid out once it is shown.
    PreDiveTestWidget *w = view.m_preDiveTest;
    QVERIFY(w && !w->isVisible() && !w->parentWidget());
    QCOMPARE(w->m_log->events().size(), m_backpackCount);
    QCOMPARE(w->m_powerUpRtc.value, 500000000u - 3u);
    w->show();
    QStringList texts;
    for (QLineEdit *e : w->findChildren<QLineEdit *>())
        texts << e->text();
    QCOMPARE(texts, (QStringList{"1A2B", "7", "1.0A", "2015-11-05 00:53:17", "2012-09-03 15:06:40",
                                 QStringLiteral("t5:2 - Test %1 : %2")
                                     .arg(QLatin1String(log_pdt_step_name(5)),
                                          QLatin1String(log_pdt_result_text(2)))}));
    const QList<QGroupBox *> groups = w->findChildren<QGroupBox *>();
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups.at(0)->title(), QStringLiteral("File"));
    QCOMPARE(groups.at(1)->title(), QStringLiteral("PDT"));
    w->addDiveSummary(1, DiveFacts{0, 45.5f, 200, 150, 190, 180, 12.3f, 30, 10});
    texts.clear();
    for (QLineEdit *e : w->findChildren<QLineEdit *>())
        texts << e->text();
    QCOMPARE(texts.mid(6), (QStringList{"2000-01-01 00:00:00", "45m 30s", "13 meter", "200.0 to 150.0 = -50.0 bar",
                                        "190.0 to 180.0 = -10.0 bar", "0 to 10 = 10"}));
    // The summary record advanced with the walk.
    QCOMPARE(w->m_summary.m_depthMax.value, 12.3f);
    QCOMPARE(w->m_summary.m_snib0SsPo2.value, 1.1f);
}

void TestDiveView::multiDiveSharesHeader()
{
    viewDivelog view;
    view.openDive(path(QStringLiteral("multi.hvrb")), 1, 4);
    QCOMPARE(view.m_preDiveTest->m_summary.m_hpDil.value, 210.f);
    QCOMPARE(pts(view.graph()->m_series.at(SeriesDepth)), QStringLiteral("0:6 1:6 2:6"));
    view.openDive(path(QStringLiteral("multi.hvrb")), 5, 9);
    QCOMPARE(view.m_tabs.count(), 1);
    QCOMPARE(pts(view.graph()->m_series.at(SeriesHpDil)), QStringLiteral("0:210 3:210"));
    QCOMPARE(pts(view.graph()->m_series.at(SeriesDepth)), QStringLiteral("0:9 1:9 2:4 3:4"));
}

void TestDiveView::unreadableAndEmpty()
{
    viewDivelog view;
    view.openDive(path(QStringLiteral("junk.hvrb")), 0, 10);
    QCOMPARE(view.m_tabs.count(), 1);
    vdg_graph *g = view.graph();
    QVERIFY(g);
    for (const GraphSeries &s : g->m_series)
        QCOMPARE(s.count(), 0);
    QVERIFY(near(g->m_dataEnd, 0.5));
    view.m_preDiveTest->ensureForms();
    QVERIFY(!view.m_preDiveTest->m_contentLayout);
    const QList<QLabel *> labels = view.m_preDiveTest->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->text(), QStringLiteral("Can not read the dive file!"));
    view.openDive(path(QStringLiteral("missing.hvrb")), 0, 10);
    QCOMPARE(view.m_tabs.count(), 1);
    view.clearTabs();
    QCOMPARE(view.m_tabs.count(), 0);
    QVERIFY(!view.graph() && !view.m_preDiveTest);
}

namespace {

// What the pre-dive test widget shows: group titles, row labels and values.
QStringList formTexts(const QWidget *w)
{
    QStringList out;
    for (const QWidget *c : w->findChildren<QWidget *>()) {
        if (const auto *g = qobject_cast<const QGroupBox *>(c))
            out << QStringLiteral("[%1]").arg(g->title());
        else if (const auto *l = qobject_cast<const QLabel *>(c))
            out << l->text();
        else if (const auto *e = qobject_cast<const QLineEdit *>(c))
            out << QStringLiteral("=%1").arg(e->text());
    }
    return out;
}

} // namespace

// The forms wait until the widget is shown: shown after any run of opens
// made while it was hidden, or open while a dive is opened, it shows the
// last dive's forms exactly as a widget of its own that read only that
// file, and nothing of a dive before.
void TestDiveView::preDiveFormsWhenShown()
{
    const QStringList backpack{"[File]", "Serial number", "=1A2B", "Dive log index", "=7", "Firmware version",
                               "=1.0A", "Power up RTC", "=2015-11-05 00:53:17", "[PDT]", "Service date",
                               "=2012-09-03 15:06:40", "Test error",
                               QStringLiteral("=t5:2 - Test %1 : %2")
                                   .arg(QLatin1String(log_pdt_step_name(5)), QLatin1String(log_pdt_result_text(2)))};
    const auto own = [&](const QString &file) {
        PreDiveTestWidget w(path(file));
        w.show();
        return formTexts(&w);
    };
    QCOMPARE(own(QStringLiteral("backpack.hvrb")), backpack);
    QCOMPARE(own(QStringLiteral("junk.hvrb")), QStringList{"Can not read the dive file!"});

    viewDivelog view;
    view.openDive(path(QStringLiteral("backpack.hvrb")), 10, 24);
    QVERIFY(formTexts(view.m_preDiveTest).isEmpty());
    view.m_preDiveTest->show();
    QCOMPARE(formTexts(view.m_preDiveTest), backpack);
    view.m_preDiveTest->addDiveSummary(1, DiveFacts{});

    const struct
    {
        const char *file;
        int from, to;
        bool shown; // open while shown, else hidden first and shown after
    } opens[] = {{"multi.hvrb", 5, 9, false}, {"junk.hvrb", 0, 10, false}, {"backpack.hvrb", 10, 24, true},
                 {"q44.hvrb", 0, 0, true},    {"missing.hvrb", 0, 1, true}, {"backpack.hvrb", 10, 24, false}};
    for (const auto &o : opens) {
        const QString file = QLatin1String(o.file);
        if (!o.shown && view.m_preDiveTest)
            view.m_preDiveTest->hide();
        view.openDive(path(file), o.from, o.to);
        PreDiveTestWidget *w = view.m_preDiveTest;
        if (!o.shown) {
            QVERIFY2(formTexts(w).isEmpty(), o.file);
            w->show();
        }
        QVERIFY(w->isVisible());
        QCOMPARE(formTexts(w), own(file));
    }
    QCOMPARE(formTexts(view.m_preDiveTest), backpack);
}

// A view keeps its log reader and point lists from dive to dive and writes
// them over in place: every dive must look exactly as in a view of its own,
// whatever was shown before (a longer or shorter dive, or a file that
// cannot be read and must not show the last dive's events).
void TestDiveView::diveAfterDiveInOneView()
{
    const struct
    {
        const char *file;
        int from, to;
    } opens[] = {{"backpack.hvrb", 10, 24}, {"junk.hvrb", 0, 10},    {"q44.hvrb", 0, 0},
                 {"backpack.hvrb", 10, 24}, {"multi.hvrb", 1, 4},    {"missing.hvrb", 0, 10},
                 {"backpack.hvrb", -5, 24}, {"q44depth.hvrb", 0, 4}, {"multi.hvrb", 5, 9},
                 {"backpack.hvrb", 10, 24}};
    const auto picture = [](viewDivelog &v) {
        QStringList out;
        const vdg_graph *g = v.graph();
        for (const GraphSeries &s : g->m_series)
            out << QStringLiteral("%1 [%2..%3]").arg(pts(s)).arg(s.m_min).arg(s.m_max);
        out << QString::number(g->m_dataEnd) << QString::number(g->m_selected)
            << QString::number(v.m_preDiveTest->m_log->events().size())
            << QString::number(double(v.m_preDiveTest->m_summary.m_depth.get()));
        return out;
    };
    viewDivelog reused;
    for (const auto &o : opens) {
        reused.openDive(path(QLatin1String(o.file)), o.from, o.to);
        viewDivelog own;
        own.openDive(path(QLatin1String(o.file)), o.from, o.to);
        QCOMPARE(picture(reused), picture(own));
    }
}

void TestDiveView::resizeRule()
{
    viewDivelog view;
    view.show();
    view.openDive(path(QStringLiteral("backpack.hvrb")), 10, 24);
    struct Case { QSize view, graph; };
    for (const Case &c : {Case{{600, 400}, {570, 355}}, Case{{100, 100}, {100, 100}}, Case{{800, 300}, {770, 255}}}) {
        view.resize(c.view);
        QTRY_COMPARE_WITH_TIMEOUT(view.graph()->size(), c.graph, 10000);
    }
}

void TestDiveView::zoomDefaultAndMask()
{
    viewDivelog view;
    view.zoomDefault(); // nothing open: nothing to do
    view.setSeriesVisibility(QByteArray("\x01", 1));
    view.openDive(path(QStringLiteral("backpack.hvrb")), 10, 24);
    vdg_graph *g = view.graph();
    g->setStart(2.0);
    g->setEnd(4.5);
    QVERIFY(g->m_xMin > g->m_dataStart && g->m_xMax < g->m_dataEnd);
    view.zoomDefault();
    QCOMPARE(g->m_xMin, g->m_dataStart);
    QCOMPARE(g->m_xMax, g->m_dataEnd);

    view.setSeriesVisibility(QByteArray("\x01\x00\x03", 3));
    QCOMPARE(g->m_selected, 2);
    QVERIFY(g->m_series.at(0).m_visible && !g->m_series.at(1).m_visible && g->m_series.at(10).m_visible);
    view.setSeriesVisibility(QByteArray());
    QCOMPARE(g->m_selected, 0);
    for (const GraphSeries &s : g->m_series)
        QVERIFY(s.m_visible);
}

void TestDiveView::drops()
{
    QFile::copy(path(QStringLiteral("junk.hvrb")), path(QStringLiteral("upper.HVRB")));
    DropView view;
    QSignalSpy dropped(&view, &viewDivelog::dropedFile);
    QSignalSpy opened(&view, &viewDivelog::sigOpenFile);

    QMimeData text;
    text.setText(QStringLiteral("plain"));
    QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    enterText.ignore();
    view.dragEnterEvent(&enterText);
    QVERIFY(!enterText.isAccepted());

    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(path(QStringLiteral("q44.hvrb"))), QUrl::fromLocalFile(path(QStringLiteral("upper.HVRB"))),
                  QUrl::fromLocalFile(path(QStringLiteral("gone.hvrb"))), QUrl(QStringLiteral("http://127.0.0.1/a.hvrb")),
                  QUrl::fromLocalFile(path(QStringLiteral("backpack.hvrb")))});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QDragEnterEvent enterUrls(QPoint(5, 5), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
    enterUrls.ignore();
    view.dragEnterEvent(&enterUrls);
    QVERIFY(enterUrls.isAccepted());
    view.dropEvent(&drop);
    QVERIFY(drop.isAccepted());
    const QStringList expect{path(QStringLiteral("q44.hvrb")), path(QStringLiteral("backpack.hvrb"))};
    QCOMPARE(dropped.size(), 2);
    QCOMPARE(opened.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(dropped.at(i).at(0).toString(), QFileInfo(expect.at(i)).absoluteFilePath());
        QCOMPARE(opened.at(i).at(0).toString(), QFileInfo(expect.at(i)).absoluteFilePath());
    }

    QMimeData none;
    none.setUrls({QUrl::fromLocalFile(path(QStringLiteral("upper.HVRB")))});
    QDropEvent nothing(QPointF(5, 5), Qt::CopyAction, &none, Qt::LeftButton, Qt::NoModifier);
    nothing.ignore();
    view.dropEvent(&nothing);
    QVERIFY(nothing.isAccepted());
    QCOMPARE(dropped.size(), 2);
}

QTEST_MAIN(TestDiveView)
#include "tst_diveview.moc"
