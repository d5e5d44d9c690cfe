// The shared widgets: flow layout placement, the spinning image, the value
// fields and the number boxes that keep what is typed.
#include "widgets/flowlayout.h"
#include "widgets/heldspinbox.h"
#include "widgets/pngresource.h"
#include "widgets/rotateimage.h"
#include "widgets/sharedwidgets.h"
#include "widgets/viewbase.h"
#include "support/ui/defaultlocale.h"
#include "support/ui/modaldriver.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A widget with a fixed size hint.
class Box : public QWidget
{
public:
    Box(int w, int h) : m_hint(w, h) {}
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};

// A style that gives no layout spacing through pixel metrics but 9 (across)
// and 4 (down) through layoutSpacing.
class SpacingStyle : public QProxyStyle
{
public:
    SpacingStyle() : QProxyStyle(QStringLiteral("Fusion")) {}
    int pixelMetric(PixelMetric m, const QStyleOption *o, const QWidget *w) const override
    {
        if (m == PM_LayoutHorizontalSpacing || m == PM_LayoutVerticalSpacing)
            return -1;
        return QProxyStyle::pixelMetric(m, o, w);
    }
    int layoutSpacing(QSizePolicy::ControlType, QSizePolicy::ControlType, Qt::Orientation o,
                      const QStyleOption *, const QWidget *) const override
    {
        return o == Qt::Horizontal ? 9 : 4;
    }
};

// A held box of the given decimals (-1: an integer box) on host.
QAbstractSpinBox *heldBox(QWidget *host, int decimals, double minimum, double maximum, const QString &suffix,
                          double start)
{
    if (decimals < 0) {
        auto *i = new HeldSpinBox(host);
        i->setRange(int(minimum), int(maximum));
        i->setSuffix(suffix);
        i->setValue(int(start));
        return i;
    }
    auto *d = new HeldDoubleSpinBox(host);
    d->setDecimals(decimals);
    d->setRange(minimum, maximum);
    d->setSuffix(suffix);
    d->setValue(start);
    return d;
}

double valueOf(const QAbstractSpinBox *box)
{
    if (auto *i = qobject_cast<const QSpinBox *>(box))
        return i->value();
    return qobject_cast<const QDoubleSpinBox *>(box)->value();
}

} // namespace

class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void flowLayoutPlacement_data();
    void flowLayoutPlacement();
    void flowLayoutEmptyAndOutOfRange();
    void flowLayoutSpacingFromItemStyle();
    void rotateImage();
    void valueFields();
    void heldBoxes_data();
    void heldBoxes();
    void eitherMark_data();
    void eitherMark();
    void heldNoteKeepsItsRoom();
    void askedNumber_data();
    void askedNumber();
    void pngPictures();
};

void TestWidgets::initTestCase()
{
    // The boxes' texts below are written for C, whatever LANG the run has.
    QLocale::setDefault(QLocale::c());
}

void TestWidgets::flowLayoutPlacement_data()
{
    // Items as (width, height); margin 5, spacings 6 across and 7 down; the
    // usable width is the rect width minus both margins.
    QTest::addColumn<QVector<QSize>>("items");
    QTest::addColumn<int>("usableWidth");
    QTest::addColumn<QVector<QPoint>>("expected");
    QTest::addColumn<int>("height");

    QTest::newRow("third of three wraps") << QVector<QSize>{{100, 20}, {100, 30}, {100, 10}} << 250
                                          << QVector<QPoint>{{5, 5}, {111, 5}, {5, 5 + 30 + 7}} << 5 + 30 + 7 + 10 + 5;
    // An item fits while its right end stays left of the last usable column.
    QTest::newRow("fits with a column to spare") << QVector<QSize>{{100, 20}, {100, 20}} << 207
                                                 << QVector<QPoint>{{5, 5}, {111, 5}} << 5 + 20 + 5;
    QTest::newRow("ending on the last column wraps") << QVector<QSize>{{100, 20}, {100, 20}} << 206
                                           << QVector<QPoint>{{5, 5}, {5, 32}} << 5 + 20 + 7 + 20 + 5;
    QTest::newRow("too wide stays, next wraps") << QVector<QSize>{{400, 20}, {50, 20}} << 250
                                                << QVector<QPoint>{{5, 5}, {5, 32}} << 5 + 20 + 7 + 20 + 5;
    QTest::newRow("zero-height item does not wrap the next")
        << QVector<QSize>{{300, 0}, {50, 20}} << 250 << QVector<QPoint>{{5, 5}, {311, 5}} << 5 + 20 + 5;
}

void TestWidgets::flowLayoutPlacement()
{
    QFETCH(QVector<QSize>, items);
    QFETCH(int, usableWidth);
    QFETCH(QVector<QPoint>, expected);
    QFETCH(int, height);

    QWidget page;
    auto *flow = new FlowLayout(5, 6, 7);
    QVector<Box *> boxes;
    for (const QSize &s : items) {
        boxes << new Box(s.width(), s.height());
        flow->addWidget(boxes.last());
    }
    page.setLayout(flow);
    const int width = usableWidth + 10;
    QCOMPARE(flow->heightForWidth(width), height);
    flow->setGeometry(QRect(0, 0, width, 400));
    for (int i = 0; i < boxes.size(); ++i) {
        QCOMPARE(boxes[i]->geometry().topLeft(), expected[i]);
        QCOMPARE(boxes[i]->geometry().size(), items[i]);  // never stretched
    }
}

void TestWidgets::flowLayoutEmptyAndOutOfRange()
{
    FlowLayout empty(4, 6, 7);
    QCOMPARE(empty.heightForWidth(300), 8);
    QCOMPARE(empty.minimumSize(), QSize(7, 7));
    QCOMPARE(empty.expandingDirections(), Qt::Orientations());
    QVERIFY(empty.hasHeightForWidth());

    QWidget page;
    auto *flow = new FlowLayout(0, 0, 0);
    flow->addWidget(new Box(30, 40));
    flow->addWidget(new Box(50, 10));
    page.setLayout(flow);
    QCOMPARE(flow->minimumSize(), QSize(50, 40));
    for (int bad : {-1, 2}) {
        QVERIFY(!flow->itemAt(bad));
        QVERIFY(!flow->takeAt(bad));
    }
    QCOMPARE(flow->count(), 2);
    QLayoutItem *taken = flow->takeAt(0);
    QVERIFY(taken);
    QCOMPARE(flow->count(), 1);
    delete taken;
}

void TestWidgets::flowLayoutSpacingFromItemStyle()
{
    SpacingStyle style;
    QWidget page;
    page.setStyle(&style);
    auto *flow = new FlowLayout(0, -1, -1);
    page.setLayout(flow);
    QCOMPARE(flow->horizontalSpacing(), -1);
    Box *a = new Box(100, 20), *b = new Box(100, 20), *c = new Box(100, 20);
    for (Box *x : {a, b, c}) {
        x->setStyle(&style);
        flow->addWidget(x);
    }
    flow->setGeometry(QRect(0, 0, 250, 200));
    QCOMPARE(b->geometry().topLeft(), QPoint(109, 0));
    QCOMPARE(c->geometry().topLeft(), QPoint(0, 24));
}

void TestWidgets::rotateImage()
{
    QCOMPARE(rotate_image::angleAt(QTime(12, 0, 30, 500)), 4575.0);
    QCOMPARE(rotate_image::angleAt(QTime(12, 1, 0, 0)), 0.0);

    rotate_image w;
    w.resize(100, 60);
    QPixmap red(40, 40);
    red.fill(Qt::red);
    w.setPixmap(red);
    QCOMPARE(w.drawRect(), QRect(-20, -20, 40, 40));
    const QImage idle = w.grab().toImage();
    // A 40 x 40 square centred at (50, 30).
    QCOMPARE(idle.pixelColor(50, 30), QColor(Qt::red));
    QCOMPARE(idle.pixelColor(31, 11), QColor(Qt::red));
    QCOMPARE(idle.pixelColor(68, 48), QColor(Qt::red));
    QVERIFY(idle.pixelColor(28, 30) != QColor(Qt::red));
    QVERIFY(idle.pixelColor(72, 30) != QColor(Qt::red));
    QVERIFY(!w.timerActive());

    w.startRotation();
    QVERIFY(w.timerActive());
    w.grab();
    QVERIFY(w.timerActive());  // every paint while running re-arms it
    w.stopRotation();
    w.grab();
    QVERIFY(!w.timerActive());  // the next paint leaves it stopped
}

void TestWidgets::valueFields()
{
    MLineEditReadonly field(nullptr);
    QCOMPARE(field.text(), QStringLiteral("--"));
    QVERIFY(field.isReadOnly());
    QCOMPARE(field.alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    MLineEditReadonly withText(QStringLiteral("1.013"), nullptr);
    QCOMPARE(withText.text(), QStringLiteral("1.013"));
    QVERIFY(withText.isReadOnly());

    mTextReadOnly wide(QStringLiteral("abc"));
    QVERIFY(wide.isReadOnly());
    QCOMPARE(wide.minimumWidth(), 400);

    mQFormLayout form;
    QCOMPARE(form.rowWrapPolicy(), QFormLayout::DontWrapRows);
    QCOMPARE(form.fieldGrowthPolicy(), QFormLayout::FieldsStayAtSizeHint);
    QCOMPARE(form.labelAlignment(), Qt::AlignRight);

    viewBase page;
    QVERIFY(page.m_metric);
    QCOMPARE(page.celsiusToFahrenheit(100.0), 212.0);
    QVERIFY(QMetaObject::invokeMethod(&page, "setMetricSystem", Q_ARG(bool, false)));
    QVERIFY(!page.m_metric);
}

void TestWidgets::heldBoxes_data()
{
    QTest::addColumn<int>("decimals"); // -1: an integer box
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("typed"); // the box while typed
    QTest::addColumn<QString>("shown"); // once the edit ended
    QTest::addColumn<bool>("viaOtherBox"); // the edit ends in the other box, not on OK
    QTest::newRow("typed") << 1 << 1.0 << 12.0 << " liter" << 3.0 << "2.5" << "2.5 liter" << "2.5 liter" << false;
    QTest::newRow("above, integer") << -1 << 10.0 << 210.0 << " bar" << 130.0 << "250" << "250 bar" << "210 bar" << false;
    QTest::newRow("above, decimal") << 1 << 0.5 << 1.4 << "" << 1.3 << "1.5" << "1.5" << "1.4" << false;
    QTest::newRow("below") << -1 << -14.0 << 12.0 << " h" << 6.0 << "-20" << "-20 h" << "-14 h" << false;
    QTest::newRow("below, unfinished") << 1 << 90.0 << 100.0 << " %" << 99.0 << "5" << "5 %" << "90.0 %" << false;
    QTest::newRow("emptied") << -1 << 10.0 << 210.0 << " bar" << 130.0 << "\b" << " bar" << "130 bar" << false;
    QTest::newRow("a decimal too many") << 2 << 0.1 << 0.9 << "" << 0.4 << "0.755" << "0.75" << "0.75" << false;
    QTest::newRow("held, then seen") << -1 << 10.0 << 210.0 << " bar" << 130.0 << "250" << "250 bar" << "210 bar"
                                     << true;
    // A point in a box without decimals: kept while typed, never run
    // together with the next digit, and rounded when the edit ends.
    QTest::newRow("point, integer box") << -1 << 0.0 << 10000.0 << "" << 950.0 << "1.2" << "1.2" << "1" << false;
    QTest::newRow("point, held at the limit") << 0 << 5.0 << 200.0 << "" << 55.0 << "2.5" << "2.5" << "5" << false;
    QTest::newRow("point, then seen") << -1 << -14.0 << 12.0 << " h" << 6.0 << "-2.5" << "-2.5 h" << "-3 h" << true;
    QTest::newRow("point, same number") << 0 << 5.0 << 200.0 << "" << 55.0 << "60." << "60." << "60" << false;
}

// Keys into a box with the focus, then a click on OK, or into the other box
// first: the box keeps the keys while typed and shows what it holds once the
// edit ended; a change the OK press itself brought is to be shown first.
void TestWidgets::heldBoxes()
{
    QFETCH(int, decimals);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(QString, suffix);
    QFETCH(double, start);
    QFETCH(QString, keys);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, viaOtherBox);
    // "60." shows as 60 and an emptied box its value: nothing new to point
    // out.
    const bool changed = shown != typed && !typed.endsWith(QLatin1Char('.')) && keys != QLatin1String("\b");

    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    QAbstractSpinBox *box = heldBox(&host, decimals, minimum, maximum, suffix, start);
    auto *other = new HeldSpinBox(&host);
    auto *ok = new QPushButton(QStringLiteral("OK"), &host);
    QLabel *note = newHeldNote(&host);
    layout->addWidget(box);
    layout->addWidget(other);
    layout->addWidget(note);
    layout->addWidget(ok);
    host.show();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    auto *entry = dynamic_cast<TypedEntry *>(box);
    auto type = [&] {
        box->setFocus(Qt::TabFocusReason);
        QVERIFY(box->hasFocus());
        box->selectAll();
        QTest::keyClicks(box, keys);
        QVERIFY(entry->isTyping());
        QCOMPARE(box->text(), typed);
    };

    type();
    if (viaOtherBox)
        QTest::mouseClick(other->findChild<QLineEdit *>(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(ok->hasFocus() && !entry->isTyping());
    QCOMPARE(box->text(), shown);
    const bool unseen = changed && !viaOtherBox;
    QCOMPARE(!typedValuesShown(&host, note), unseen);
    // Told once: the box takes the focus to show it, the note says why, and
    // the next OK goes.
    QCOMPARE(box->hasFocus(), unseen);
    QCOMPARE(note->isVisible(), unseen);
    if (unseen)
        QVERIFY2(note->text().contains(shown) && note->text().endsWith(QStringLiteral("Press OK again to write it.")),
                 qPrintable(note->text()));
    QVERIFY(typedValuesShown(&host));

    // OK without leaving the box (the Enter key, a dialog's own accept):
    // the edit ends there, and a change is shown first.
    type();
    QCOMPARE(!typedValuesShown(&host), changed);
    QVERIFY(!entry->isTyping());
    QCOMPARE(box->text(), shown);
}

void TestWidgets::eitherMark_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("decimals"); // -1: an integer box
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown"); // once the edit ended
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("noted"); // OK stays open to show it

    struct Case {
        const char *name;
        int decimals;
        double minimum, maximum, start;
        const char *keys;
        const char *shownC, *shownDe;
        double value;
        bool noted;
    };
    // The boxes of the report: the pod's "Signal (mV)" (no decimals, 5..200),
    // its "Oxygen fraction" (two decimals, 0.01..2), an integer box of the
    // power board, and a one-decimal box with a unit.
    const Case cases[] = {
        {"signal 2.5", 0, 5, 200, 57, "2.5", "5", "5", 5, true},
        {"signal 2,5", 0, 5, 200, 57, "2,5", "5", "5", 5, true},
        {"signal 60,4", 0, 5, 200, 57, "60,4", "60", "60", 60, true},
        {"signal 60,", 0, 5, 200, 57, "60,", "60", "60", 60, false},
        {"signal 60.0", 0, 5, 200, 57, "60.0", "60", "60", 60, true},
        {"fraction 1.2", 2, 0.01, 2, 0.99, "1.2", "1.20", "1,20", 1.2, false},
        {"fraction 1,2", 2, 0.01, 2, 0.99, "1,2", "1.20", "1,20", 1.2, false},
        {"fraction 2.5", 2, 0.01, 2, 0.99, "2.5", "2.00", "2,00", 2.0, true},
        {"fraction ,5", 2, 0.01, 2, 0.99, ",5", "0.50", "0,50", 0.5, false},
        {"fraction, a third decimal refused", 2, 0.01, 2, 0.99, "0,755", "0.75", "0,75", 0.75, false},
        {"fraction, a second mark refused", 2, 0.01, 2, 0.99, "1.2,5", "1.25", "1,25", 1.25, false},
        {"integer 1.2", -1, 0, 10000, 950, "1.2", "1", "1", 1, true},
        {"integer 1,200", -1, 0, 10000, 950, "1,200", "1", "1", 1, true},
        {"integer 1.200", -1, 0, 10000, 950, "1.200", "1", "1", 1, true},
        {"integer 1200", -1, 0, 10000, 950, "1200", "1200", "1200", 1200, false},
        // Zeros after the mark are dropped too, never run together: whoever
        // meant a thousand sees the 1 before it is written.
        {"integer 1.000", -1, 0, 4096, 950, "1.000", "1", "1", 1, true},
        {"integer 12,000", -1, 0, 65535, 950, "12,000", "12", "12", 12, true},
        {"integer -2,5", -1, -14, 12, 6, "-2,5", "-3", "-3", -3, true},
        {"volume 2,5", 1, 1, 12, 3, "2,5", "2.5 liter", "2,5 liter", 2.5, false},
        {"volume 15.5", 1, 1, 12, 3, "15.5", "12.0 liter", "12,0 liter", 12, true},
    };
    for (const char *locale : {"C", "de_DE", "en_US"}) {
        for (const Case &c : cases) {
            const bool de = QByteArray(locale) == "de_DE";
            QTest::addRow("%s, %s", c.name, locale)
                << QString::fromLatin1(locale) << c.decimals << c.minimum << c.maximum << c.start
                << QString::fromLatin1(c.keys) << QString::fromLatin1(de ? c.shownDe : c.shownC) << c.value
                << c.noted;
        }
    }
}

// Keys into a box made under each locale, then OK: "." and "," both mark the
// decimals, digits never run together, and the box shows its value in the
// locale's own form; a value rounded or held keeps the dialog open with its
// note under every locale.
void TestWidgets::eitherMark()
{
    QFETCH(QString, locale);
    QFETCH(int, decimals);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, start);
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(double, value);
    QFETCH(bool, noted);

    // The boxes take the default locale, which the program leaves to LANG.
    const testsupport::DefaultLocale scope(locale);

    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    // One decimal: the box has a unit.
    const QString suffix = decimals == 1 ? QStringLiteral(" liter") : QString();
    QAbstractSpinBox *box = heldBox(&host, decimals, minimum, maximum, suffix, start);
    QCOMPARE(box->locale(), QLocale(locale));
    auto *ok = new QPushButton(QStringLiteral("OK"), &host);
    QLabel *note = newHeldNote(&host);
    layout->addWidget(box);
    layout->addWidget(note);
    layout->addWidget(ok);
    host.show();
    QVERIFY(QTest::qWaitForWindowActive(&host));

    box->setFocus(Qt::TabFocusReason);
    box->selectAll();
    QTest::keyClicks(box, keys);
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(box->text(), shown);
    QCOMPARE(valueOf(box), value);
    QCOMPARE(!typedValuesShown(&host, note), noted);
    QCOMPARE(note->isVisible(), noted);
    if (noted)
        QVERIFY2(note->text().startsWith(QStringLiteral("%1 became %2 (").arg(keys, shown)), qPrintable(note->text()));
}

// The note keeps its room while hidden: the longest note its window's boxes
// can give fits, and showing one moves nothing below it.
void TestWidgets::heldNoteKeepsItsRoom()
{
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    auto *box = new HeldDoubleSpinBox(&host);
    box->setDecimals(2);
    box->setRange(-1000, 1000);
    box->setSuffix(QStringLiteral(" mV"));
    auto *ok = new QPushButton(QStringLiteral("OK"), &host);
    QLabel *note = newHeldNote(&host);
    layout->addWidget(box);
    layout->addWidget(note);
    layout->addWidget(ok);
    host.resize(240, 10);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QTRY_VERIFY(host.height() > 10);
    const QRect okBefore = ok->geometry();
    const QSize hostBefore = host.size();

    box->setFocus(Qt::TabFocusReason);
    box->selectAll();
    // The most digits a box reads, with a sign and a mark.
    QTest::keyClicks(box, QStringLiteral("-88888888888888.8"));
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!typedValuesShown(&host, note));
    QVERIFY(note->isVisible());
    QVERIFY2(note->height() >= note->heightForWidth(note->width()), qPrintable(note->text()));
    QCOMPARE(ok->geometry(), okBefore);
    QCOMPARE(host.size(), hostBefore);
}

void TestWidgets::askedNumber_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("note"); // when the first OK stays open
    QTest::newRow("point under de_DE") << "de_DE" << "10.5" << 10.5 << QString();
    QTest::newRow("comma under C") << "C" << "10,5" << 10.5 << QString();
    QTest::newRow("held, de_DE") << "de_DE" << "25" << 20.0
                                 << "25 became 20,00 (at most 20,00). Press OK again to write it.";
}

// The calibration wizard's number: "10.5" under de_DE was refused a key and
// became 105, held at the top.
void TestWidgets::askedNumber()
{
    QFETCH(QString, locale);
    QFETCH(QString, keys);
    QFETCH(double, value);
    QFETCH(QString, note);
    const testsupport::DefaultLocale scope(locale);

    testsupport::ModalDriver driver;
    QString shownNote;
    driver.then([&](QWidget *w) {
        auto *box = w->findChild<QDoubleSpinBox *>();
        QPushButton *ok = w->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QVERIFY(box && ok);
        QTRY_VERIFY(box->hasFocus());
        box->selectAll();
        QTest::keyClicks(box, keys);
        QTest::mouseClick(ok, Qt::LeftButton);
        if (w->isVisible()) {
            shownNote = w->findChild<QLabel *>(QStringLiteral("heldNote"))->text();
            QTest::mouseClick(ok, Qt::LeftButton);
        }
    });
    bool ok = false;
    const double got = askHeldNumber(nullptr, QStringLiteral("Sensor 1 calibration"),
                                     QStringLiteral("Read voltage to sensor:"), 10, 5, 20, 2, &ok);
    QVERIFY(ok);
    QCOMPARE(got, value);
    QCOMPARE(shownNote, note);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestWidgets::pngPictures()
{
    QTemporaryDir dir;
    // Without a suffix, as the program's resources are; a diagonal that tells
    // a misread or a scaled copy apart.
    QImage picture(24, 24, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int i = 0; i < 24; ++i)
        picture.setPixelColor(i, i, QColor(200, 10 * i, 40));
    const QString path = dir.filePath(QStringLiteral("picture"));
    QVERIFY(picture.save(path, "PNG"));
    QCOMPARE(pngPixmap(path).toImage().convertToFormat(QImage::Format_ARGB32), picture);

    // The icon reads the file when first used and then draws as the
    // toolkit's own icon of it does, in every mode and size.
    const QIcon lazy = lazyPngIcon(path);
    const QIcon plain(path);
    QVERIFY(!lazy.isNull());
    QCOMPARE(lazy.availableSizes(), plain.availableSizes());
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
        for (int side : {16, 24, 48}) {
            const QSize size(side, side);
            QCOMPARE(lazy.actualSize(size, mode), plain.actualSize(size, mode));
            QCOMPARE(lazy.pixmap(size, mode).toImage(), plain.pixmap(size, mode).toImage());
        }
    }
    QImage drawnLazy(32, 32, QImage::Format_ARGB32_Premultiplied), drawnPlain = drawnLazy;
    drawnLazy.fill(Qt::white);
    drawnPlain.fill(Qt::white);
    {
        QPainter a(&drawnLazy), b(&drawnPlain);
        lazy.paint(&a, QRect(2, 6, 24, 20), Qt::AlignCenter, QIcon::Disabled);
        plain.paint(&b, QRect(2, 6, 24, 20), Qt::AlignCenter, QIcon::Disabled);
    }
    QCOMPARE(drawnLazy, drawnPlain);

    // One picture per size: each size draws its own picture.
    QImage small(8, 5, QImage::Format_ARGB32);
    small.fill(QColor(10, 200, 30));
    const QString smallPath = dir.filePath(QStringLiteral("small"));
    QVERIFY(small.save(smallPath, "PNG"));
    const QIcon sized = lazyPngIcon(QStringList{smallPath, path});
    QIcon plainSized;
    plainSized.addFile(smallPath);
    plainSized.addFile(path);
    QCOMPARE(sized.availableSizes(), (QList<QSize>{QSize(8, 5), QSize(24, 24)}));
    for (const QSize &size : {QSize(8, 5), QSize(16, 10), QSize(24, 24), QSize(32, 20)})
        QCOMPARE(sized.pixmap(size).toImage(), plainSized.pixmap(size).toImage());

    // Nothing there, or no PNG there: nothing to show, and no other format tried.
    const QString missing = dir.filePath(QStringLiteral("missing"));
    QVERIFY(pngPixmap(missing).isNull());
    QVERIFY(lazyPngIcon(missing).isNull());
    QVERIFY(lazyPngIcon(missing).pixmap(16).isNull());
    const QString bmp = dir.filePath(QStringLiteral("bmp"));
    QVERIFY(picture.save(bmp, "BMP"));
    QVERIFY(pngPixmap(bmp).isNull());
    const QIcon notPng = lazyPngIcon(bmp);
    QVERIFY(notPng.pixmap(16).isNull());
    QVERIFY(notPng.isNull());
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
