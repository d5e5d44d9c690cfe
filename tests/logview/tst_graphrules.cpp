// The widget-free rules of the time-series graph: transform, series ranges,
// the min/max pyramid, window snapping and clamps, wheel and mouse rules,
// time texts, label layout, cursor values and the per-column stroke.
#include "logview/graphmodel.h"
#include "logview/graphscale.h"
#include "logview/graphseries.h"
#include "logview/graphtime.h"
#include "logview/seriesstroke.h"
#include "logview/seriessummary.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <limits>
#include <map>

Q_DECLARE_METATYPE(QVector<QPolygonF>)

namespace {

constexpr double kSec = 1.0 / 60.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

bool near(double a, double b, double eps = 1e-9)
{
    return std::fabs(a - b) <= eps;
}

// Whole seconds of a time, for comparisons that must be exact.
qint64 seconds(double minutes)
{
    return qRound64(minutes * 60.0);
}

// A graph model with one series and a 1000 x 400 widget laid out.
GraphModel modelWith(const GraphSeries &s, int width = 1000, int height = 400)
{
    GraphModel m;
    m.m_series.append(s);
    m.layoutForPaint(width, height);
    return m;
}

} // namespace

class TestGraphRules : public QObject
{
    Q_OBJECT
private slots:
    void scaleMapsRangeOntoMargins_data();
    void scaleMapsRangeOntoMargins();
    void scaleFloorKeepsValuesFinite();

    void seriesRangeFollowsFiniteValuesOnly();
    void summaryExtremesMatchBruteForce();
    void rebuiltSummaryIsTheGrownOne();

    void snapIsIdempotent();
    void timeTextOfWholeSeconds();
    void timeText_data();
    void timeText();

    void windowRules_data();
    void windowRules();
    void windowStaysInDataRange();
    void wheelRules_data();
    void wheelRules();
    void pressAndReleaseRules();

    void timeLabelsOfAWindow_data();
    void timeLabelsOfAWindow();
    void yLabelsAreBounded();

    void cursorReading_data();
    void cursorReading();
    void cursorSearchMatchesWalk();

    void strokeClipsToWindow_data();
    void strokeClipsToWindow();
    void strokeSkipsNonFinitePoints();
    void perColumnStrokeKeepsColumnExtents();
};

void TestGraphRules::scaleMapsRangeOntoMargins_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<bool>("growsUp");
    QTest::newRow("plain, y up") << false << true;
    QTest::newRow("x reversed, y down") << true << false;
}

void TestGraphRules::scaleMapsRangeOntoMargins()
{
    QFETCH(bool, reversed);
    QFETCH(bool, growsUp);
    GraphScale s;
    s.m_xReversed = reversed;
    s.m_yGrowsUp = growsUp;
    s.m_xMin = 10;
    s.m_xMax = 40;
    s.m_yMin = -5;
    s.m_yMax = 15;
    s.fitXScaleTo(310);
    s.fitYScaleTo(210);
    QCOMPARE(s.m_xScale, 10.0);
    QCOMPARE(s.m_yScale, 10.0);
    const double left = s.xToPixel(10), right = s.xToPixel(40);
    QCOMPARE(reversed ? right : left, 5.0);
    QCOMPARE(reversed ? left : right, 305.0);
    const double top = growsUp ? s.yToPixel(15) : s.yToPixel(-5);
    QCOMPARE(top, 5.0);
    QCOMPARE(growsUp ? s.yToPixel(-5) : s.yToPixel(15), 205.0);
    // pixel -> value -> pixel round trip
    const auto v = s.toValue(QPointF(123.5, 77.25));
    QVERIFY(near(s.xToPixel(v.first), 123.5));
    QVERIFY(near(s.yToPixel(v.second), 77.25));
}

void TestGraphRules::scaleFloorKeepsValuesFinite()
{
    GraphScale s;
    s.m_xMin = s.m_xMax = 3.0; // zero-width range counts as 1e-7 wide
    s.fitXScaleTo(110);
    QCOMPARE(s.m_xScale, 100.0 / 1e-7);

    GraphScale narrow; // narrower than both margins together
    narrow.fitXScaleTo(6);
    QCOMPARE(narrow.m_xScale, GraphScale::kScaleFloor);
    QVERIFY(near(narrow.xToPixel(1.0), 5.0, 1e-6));

    GraphScale zero;
    zero.m_xScale = 0;
    zero.m_yScale = 0;
    QVERIFY(std::isfinite(zero.pixelToX(50)));
    QCOMPARE(zero.m_xScale, GraphScale::kScaleFloor);
    QVERIFY(std::isfinite(zero.pixelToY(50)));
    QCOMPARE(zero.m_yScale, GraphScale::kScaleFloor);
}

void TestGraphRules::seriesRangeFollowsFiniteValuesOnly()
{
    GraphSeries s(true, true, false, false);
    QCOMPARE(s.m_name, QStringLiteral("Item"));
    QCOMPARE(s.m_colour, QColor(0, 0, 0, 255));
    QCOMPARE(s.m_axisDecimals, 1);
    QCOMPARE(s.m_valueDecimals, -1);
    QVERIFY(s.m_steps && s.m_lines && !s.m_squares && !s.m_crosses && s.m_visible);

    s.configure(QStringLiteral("Depth"), Qt::red, 0.0f, 10.0f, false, true, false, 1, 1);
    s.addPoint(1, 12.5);
    QCOMPARE(s.m_max, 12.5);
    s.addPoint(2, kInf);
    s.addPoint(3, kNaN);
    s.addPoint(kNaN, 30);
    QCOMPARE(s.m_max, 12.5); // non-finite points leave the range alone
    QCOMPARE(s.count(), 4);  // but they are kept as points
    QCOMPARE(s.summary().size(), 1);
    QCOMPARE(s.pointAt(0), QPointF(1, 12.5));
    QCOMPARE(s.pointAt(-1), QPointF(0, 0));
    QCOMPARE(s.pointAt(4), QPointF(0, 0));

    s.setRange(0.0f, 10.0f, false, false);
    s.addPoint(4, 12.5);
    QCOMPARE(s.m_max, 10.0);
    QCOMPARE(s.clampValue(12.5), 10.0);

    s.setPoints({});
    QCOMPARE(s.count(), 0);
    QCOMPARE(s.summary().size(), 0);
    QCOMPARE(s.m_max, 10.0);

    GraphSeries autoMin;
    autoMin.setRange(0.0f, 1.0f, true, false);
    autoMin.setPoints({{0, -3}, {1, -kInf}});
    QCOMPARE(autoMin.m_min, -3.0);
    QCOMPARE(autoMin.m_max, 1.0);

    // A list handed over is summed up when first asked for, with whatever
    // points came after it, in a copy as in the original.
    GraphSeries later;
    later.setPoints({{0, 4}, {1, kNaN}, {2, 9}});
    later.addPoint(3, -2);
    const GraphSeries copy = later;
    later.addPoint(4, 20);
    QCOMPARE(later.summary().size(), 4);
    QCOMPARE(later.summary().points().last(), QPointF(4, 20));
    QCOMPARE(later.summary().highestY(), 20.0);
    QCOMPARE(copy.summary().size(), 3);
    QCOMPARE(copy.summary().lowestY(), -2.0);
    const SeriesSummary::Extremes e = copy.summary().extremes(0, 3);
    QCOMPARE(copy.summary().points().at(e.minIndex), QPointF(3, -2));
    QCOMPARE(copy.summary().points().at(e.maxIndex), QPointF(2, 9));
    later.clearPoints();
    QCOMPARE(later.summary().size(), 0);

    QCOMPARE(s.valueText(1.0 / 3.0), QStringLiteral("0.3"));
    GraphSeries general;
    QCOMPARE(general.valueText(-1234.56789), QStringLiteral("-1234.57"));
    QCOMPARE(general.valueText(1.0 / 3.0), QStringLiteral("0.333333"));
    general.m_axisDecimals = -1;
    QCOMPARE(general.axisText(2.5), QStringLiteral("2.5"));
}

void TestGraphRules::summaryExtremesMatchBruteForce()
{
    QRandomGenerator rng(7);
    // Grown point by point (as addPoint does) and rebuilt at once must agree,
    // and both must match a plain scan over any run.
    SeriesSummary grown;
    QVector<QPointF> pts;
    for (int i = 0; i < 3000; ++i) {
        QPointF p(i * 0.1, rng.bounded(1000.0) - 500.0);
        if (i % 97 == 5)
            p.setY(kNaN); // left out of the summary
        pts.append(p);
        grown.append(p);
    }
    SeriesSummary built;
    built.rebuild(pts);
    QCOMPARE(grown.size(), built.size());
    QVERIFY(grown.xNeverDecreases());
    const QVector<QPointF> &f = built.points();
    for (int k = 0; k < 2000; ++k) {
        int a = int(rng.bounded(f.size() + 1));
        int b = int(rng.bounded(f.size() + 1));
        if (a > b)
            std::swap(a, b);
        double lo = kInf, hi = -kInf;
        for (int i = a; i < b; ++i) {
            lo = std::min(lo, f[i].y());
            hi = std::max(hi, f[i].y());
        }
        for (const SeriesSummary *s : {&grown, &built}) {
            const SeriesSummary::Extremes e = s->extremes(a, b);
            if (a == b) {
                QCOMPARE(e.minIndex, -1);
                continue;
            }
            QVERIFY(e.minIndex >= a && e.minIndex < b && e.maxIndex >= a && e.maxIndex < b);
            QCOMPARE(f[e.minIndex].y(), lo);
            QCOMPARE(f[e.maxIndex].y(), hi);
        }
    }
    grown.append(QPointF(-1, 0));
    QVERIFY(!grown.xNeverDecreases());
}

void TestGraphRules::rebuiltSummaryIsTheGrownOne()
{
    // Built at once it must pick the very points growing it picks, ties
    // included, with and without points left out and for every length
    // around the block sizes.
    QRandomGenerator rng(11);
    for (int n : {0, 1, 7, 8, 9, 16, 17, 63, 64, 65, 1000, 4099}) {
        for (bool holes : {false, true}) {
            QVector<QPointF> pts;
            SeriesSummary grown;
            for (int i = 0; i < n; ++i) {
                QPointF p(i * 0.5 - (i % 50 == 49 ? 3.0 : 0.0), double(rng.bounded(4)));
                if (holes && i % 13 == 3)
                    p.setX(kInf);
                pts.append(p);
                grown.append(p);
            }
            SeriesSummary built;
            built.rebuild(pts);
            QCOMPARE(built.points(), grown.points());
            QCOMPARE(built.xNeverDecreases(), grown.xNeverDecreases());
            const int m = grown.size();
            for (int a = 0; a <= m; a += std::max(1, m / 40))
                for (int b = a; b <= m; b += std::max(1, m / 37)) {
                    const SeriesSummary::Extremes g = grown.extremes(a, b), r = built.extremes(a, b);
                    QCOMPARE(r.minIndex, g.minIndex);
                    QCOMPARE(r.maxIndex, g.maxIndex);
                }
        }
    }
}

void TestGraphRules::snapIsIdempotent()
{
    QRandomGenerator rng(11);
    for (int i = 0; i < 100000; ++i) {
        const double t = rng.bounded(1200.0) - 600.0;
        const double s = graphtime::snap(t);
        QVERIFY2(graphtime::snap(s) == s, qPrintable(QString::number(t, 'g', 17)));
        QVERIFY(s >= t - 1e-6 && s < t + kSec);
    }
    for (int n : {0, 1, 59, 60, 61, 3600, 36000})
        QCOMPARE(seconds(graphtime::snap(n / 60.0)), qint64(n));
    QCOMPARE(seconds(graphtime::snap(0.001)), qint64(1));
}

void TestGraphRules::timeTextOfWholeSeconds()
{
    for (int n = 0; n <= 36000; ++n) {
        const QString want = QString::asprintf("%d:%02d:%02d", n / 3600, (n % 3600) / 60, n % 60);
        const QString got = graphtime::timeText(n / 60.0, false);
        if (got != want)
            QFAIL(qPrintable(QStringLiteral("%1 s reads %2").arg(n).arg(got)));
    }
}

void TestGraphRules::timeText_data()
{
    QTest::addColumn<double>("minutes");
    QTest::addColumn<bool>("plus");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative") << -1.5 << false << "-0:01:30";
    QTest::newRow("rounds up") << 5.0 + 30.2 / 60.0 << false << "0:05:31";
    QTest::newRow("plus zero") << 0.0 << true << "+0:00:00";
    QTest::newRow("31 s") << 31.0 / 60.0 << false << "0:00:31";
    QTest::newRow("hours unpadded") << 125.0 << true << "+2:05:00";
    QTest::newRow("NaN") << kNaN << false << "0:00:00";
    QTest::newRow("infinite") << kInf << false << "0:00:00";
}

void TestGraphRules::timeText()
{
    QFETCH(double, minutes);
    QFETCH(bool, plus);
    QFETCH(QString, text);
    QCOMPARE(graphtime::timeText(minutes, plus), text);
}

void TestGraphRules::windowRules_data()
{
    // A data range, then one window call; the window and data range after it.
    QTest::addColumn<double>("dataStart");
    QTest::addColumn<double>("dataEnd");
    QTest::addColumn<QString>("call");
    QTest::addColumn<double>("arg");
    QTest::addColumn<double>("xMin");
    QTest::addColumn<double>("xMax");
    QTest::addColumn<double>("marker");
    QTest::newRow("empty range is one second") << 0.0 << 0.0 << "" << 0.0 << 0.0 << kSec << -1.0;
    QTest::newRow("half a minute") << 0.0 << 0.5 << "" << 0.0 << 0.0 << 0.5 << -1.0;
    QTest::newRow("start snaps up") << 0.25 / 60 << 10.0 << "" << 0.0 << kSec << 10.0 << -1.0;
    QTest::newRow("start past end") << 0.0 << 10.0 << "start" << 20.0 << 10.0 - kSec << 10.0 << -1.0;
    QTest::newRow("start before data") << 0.0 << 10.0 << "start" << -5.0 << 0.0 << 10.0 << -1.0;
    QTest::newRow("end before start") << 0.0 << 10.0 << "end" << -3.0 << 0.0 << kSec << -1.0;
    QTest::newRow("end past data") << 0.0 << 10.0 << "end" << 99.0 << 0.0 << 10.0 << -1.0;
    QTest::newRow("end at data end") << 0.0 << 10.0 << "end" << 10.0 << 0.0 << 10.0 << -1.0;
    QTest::newRow("NaN start ignored") << 0.0 << 10.0 << "start" << kNaN << 0.0 << 10.0 << -1.0;
    // The window is 2..4 min before each markTime below.
    QTest::newRow("mark inside") << 0.0 << 10.0 << "mark" << 3.0 << 2.0 << 4.0 << 3.0;
    QTest::newRow("mark left") << 0.0 << 10.0 << "mark" << 1.0 << 1.0 - kSec << 3.0 - kSec << 1.0;
    QTest::newRow("mark right") << 0.0 << 10.0 << "mark" << 7.0 << 5.0 + kSec << 7.0 + kSec << 7.0;
    // The start is held at the data start; the end follows the requested one.
    QTest::newRow("mark at data start") << 0.0 << 10.0 << "mark" << 0.0 << 0.0 << 2.0 - kSec << 0.0;
}

void TestGraphRules::windowRules()
{
    QFETCH(double, dataStart);
    QFETCH(double, dataEnd);
    QFETCH(QString, call);
    QFETCH(double, arg);
    GraphModel m;
    m.setDataRange(dataStart, dataEnd);
    QCOMPARE(m.m_xMin, m.m_dataStart);
    QCOMPARE(m.m_xMax, m.m_dataEnd);
    if (call == QLatin1String("start")) {
        m.setStart(arg);
    } else if (call == QLatin1String("end")) {
        m.setEnd(arg);
    } else if (call == QLatin1String("mark")) {
        m.setStart(2.0);
        m.setEnd(4.0);
        m.markTime(arg);
    }
    QFETCH(double, xMin);
    QFETCH(double, xMax);
    QFETCH(double, marker);
    QCOMPARE(seconds(m.m_xMin), seconds(xMin));
    QCOMPARE(seconds(m.m_xMax), seconds(xMax));
    QCOMPARE(m.m_marker, marker);
    // Edges stay on whole seconds, so snapping them again changes nothing.
    QCOMPARE(graphtime::snap(m.m_xMin), m.m_xMin);
    QCOMPARE(graphtime::snap(m.m_xMax), m.m_xMax);
}

void TestGraphRules::windowStaysInDataRange()
{
    // Random edge moves and pans never leave the data range nor shrink the
    // window below a second.
    QRandomGenerator rng(3);
    GraphModel m;
    m.setDataRange(1.5, 600.0);
    for (int i = 0; i < 20000; ++i) {
        const double t = rng.bounded(700.0) - 50.0;
        switch (rng.bounded(4)) {
        case 0: m.setStart(t); break;
        case 1: m.setEnd(t); break;
        case 2: m.pan(rng.bounded(40.0) - 20.0); break;
        default: m.markTime(t); break;
        }
        QVERIFY(m.m_xMin >= m.m_dataStart);
        QVERIFY(m.m_xMax <= m.m_dataEnd);
        QVERIFY(m.m_xMax - m.m_xMin >= kSec - 1e-9);
    }
}

void TestGraphRules::wheelRules_data()
{
    // Window 10:00..10:10 unless noted, data range 0..60 min.
    QTest::addColumn<double>("winStart");
    QTest::addColumn<double>("winEnd");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("startSeconds");
    QTest::addColumn<int>("endSeconds");
    const double a = 10.0, b = 10.0 + 10 * kSec;
    QTest::newRow("10-s window pans 1 s") << a << b << 120 << 0 << 601 << 611;
    QTest::newRow("back 1 s") << a << b << -120 << 0 << 599 << 609;
    QTest::newRow("small delta is no step") << a << b << 50 << 0 << 600 << 610;
    QTest::newRow("two notches") << a << b << 240 << 0 << 602 << 612;
    QTest::newRow("shift: 1 s") << 10.0 << 20.0 << 120 << int(Qt::ShiftModifier) << 601 << 1201;
    QTest::newRow("10-min window: 5 %") << 10.0 << 20.0 << 120 << 0 << 630 << 1230;
    QTest::newRow("control moves start") << 10.0 << 20.0 << 120 << int(Qt::ControlModifier) << 630 << 1200;
    QTest::newRow("alt moves end") << 10.0 << 20.0 << -120 << int(Qt::AltModifier) << 600 << 1170;
    QTest::newRow("forward at data end") << 50.0 << 60.0 << 120 << 0 << 3000 << 3600;
    QTest::newRow("back at data start") << 0.0 << 10.0 << -120 << 0 << 0 << 600;
    QTest::newRow("cut at data end") << 59.5 << 59.5 + 10 * kSec << 3000 << int(Qt::ShiftModifier) << 3590 << 3600;
    QTest::newRow("1-s window keeps its width") << a << a + kSec << 120 << 0 << 601 << 602;
    QTest::newRow("1-s window back") << a << a + kSec << -120 << 0 << 599 << 600;
}

void TestGraphRules::wheelRules()
{
    QFETCH(double, winStart);
    QFETCH(double, winEnd);
    QFETCH(int, delta);
    QFETCH(int, modifiers);
    GraphModel m;
    m.setDataRange(0, 60);
    m.setStart(winStart);
    m.setEnd(winEnd);
    m.wheel(delta, Qt::KeyboardModifiers(modifiers));
    QTEST(int(seconds(m.m_xMin)), "startSeconds");
    QTEST(int(seconds(m.m_xMax)), "endSeconds");
}

void TestGraphRules::pressAndReleaseRules()
{
    // 1 px per second: column 50 is 0:00, column 110 is 1:00.
    GraphModel m;
    m.setDataRange(0, 10);
    m.fitXScaleTo(50 + 600 + 5);
    QVERIFY(near(m.m_xScale, 60.0));

    // A plain left press starts a drag; a right press removes the marker.
    QVERIFY(!m.press({110, 100}, Qt::LeftButton, Qt::NoModifier));
    QVERIFY(m.m_dragging);
    QCOMPARE(m.release({112, 140}, Qt::LeftButton), GraphModel::Release::Clicked);
    QVERIFY(!m.m_dragging);
    QVERIFY(near(m.m_marker, 1.0)); // the press column, not the release one
    QVERIFY(m.press({300, 100}, Qt::RightButton, Qt::NoModifier));
    QCOMPARE(m.m_marker, -1.0);
    QCOMPARE(m.release({300, 100}, Qt::RightButton), GraphModel::Release::Ignored);

    // 3 px apart zooms, either way round.
    m.press({110, 10}, Qt::LeftButton, Qt::NoModifier);
    QCOMPARE(m.release({113, 10}, Qt::LeftButton), GraphModel::Release::Zoomed);
    QCOMPARE(seconds(m.m_xMin), 60);
    QCOMPARE(seconds(m.m_xMax), 63);

    GraphModel lr, rl;
    for (GraphModel *g : {&lr, &rl}) {
        g->setDataRange(0, 10);
        g->fitXScaleTo(655);
    }
    lr.press({170, 10}, Qt::LeftButton, Qt::NoModifier);
    lr.release({410, 10}, Qt::LeftButton);
    rl.press({410, 10}, Qt::LeftButton, Qt::NoModifier);
    rl.release({170, 10}, Qt::LeftButton);
    QCOMPARE(lr.m_xMin, rl.m_xMin);
    QCOMPARE(lr.m_xMax, rl.m_xMax);
    QCOMPARE(seconds(lr.m_xMin), 120);
    QCOMPARE(seconds(lr.m_xMax), 360);

    // Control and Alt clicks move one edge; other buttons do nothing then.
    GraphModel e;
    e.setDataRange(0, 10);
    e.fitXScaleTo(655);
    QVERIFY(!e.press({230, 10}, Qt::RightButton, Qt::ControlModifier));
    QCOMPARE(e.m_xMin, 0.0);
    QVERIFY(e.press({230, 10}, Qt::LeftButton, Qt::ControlModifier));
    QCOMPARE(seconds(e.m_xMin), 180);
    QCOMPARE(seconds(e.m_xMax), 600);
    e.fitXScaleTo(655); // 420 s over 600 px
    QVERIFY(e.press({qRound(e.xToPixel(5.0)), 10}, Qt::LeftButton, Qt::AltModifier));
    QCOMPARE(seconds(e.m_xMin), 180);
    QCOMPARE(seconds(e.m_xMax), 300);
    QVERIFY(!e.m_dragging);
}

void TestGraphRules::timeLabelsOfAWindow_data()
{
    QTest::addColumn<double>("xMin");
    QTest::addColumn<double>("xMax");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("10 minutes") << 0.0 << 10.0 << QStringList{"0:00:00", "0:05:00", "0:10:00"};
    QTest::newRow("1 hour from 0:30") << 0.5 << 60.5 << QStringList{"0:00:30", "0:30:30", "1:00:30"};
    QTest::newRow("1 second") << 2.0 << 2.0 + kSec << QStringList{"0:02:00", "0:02:01"};
    QTest::newRow("10 hours") << 0.0 << 600.0 << QStringList{"0:00:00", "5:00:00", "10:00:00"};
}

void TestGraphRules::timeLabelsOfAWindow()
{
    QFETCH(double, xMin);
    QFETCH(double, xMax);
    QFETCH(QStringList, labels);
    QStringList got;
    for (double t : graphtime::labelTimes(xMin, xMax, graphtime::gridStep(xMin, xMax)))
        got << graphtime::timeText(t, false);
    QCOMPARE(got, labels);
    QVERIFY(graphtime::labelTimes(0, 10, 0).isEmpty());
    QVERIFY(graphtime::labelTimes(0, 10, kNaN).isEmpty());

    // Labels near the window's ends are pushed inside its columns.
    QCOMPARE(graphtime::labelLeft(50, 40, 50, 500), 50.0);
    QCOMPARE(graphtime::labelLeft(500, 40, 50, 500), 460.0);
    QCOMPARE(graphtime::labelLeft(200, 41, 50, 500), 180.0);
}

void TestGraphRules::yLabelsAreBounded()
{
    GraphSeries s;
    s.setRange(0.0f, 10.0f, false, false);
    GraphModel m = modelWith(s);
    QCOMPARE(m.yLabelValues(), (QVector<double>{0, 2, 4, 6, 8, 10}));
    // A range too fine for its magnitude cannot step; the labels still end.
    m.m_yMin = 1e17;
    m.m_yMax = 1e17;
    m.m_yGridStep = 0.001;
    QVERIFY(m.yLabelValues().size() <= 1000);
}

void TestGraphRules::cursorReading_data()
{
    // Window 0..10 min over 1000 px; points (2, 1), (4, 5), (6, 3), range 0..10.
    QTest::addColumn<bool>("steps");
    QTest::addColumn<double>("cursorTime");
    QTest::addColumn<double>("markerTime");
    QTest::addColumn<double>("cursor");
    QTest::addColumn<double>("marker");
    QTest::newRow("between points") << false << 3.0 << 5.0 << 3.0 << 5.0;
    QTest::newRow("right of last point") << false << 8.0 << -1.0 << 3.0 << 0.0;
    QTest::newRow("left of first point") << false << 1.0 << 2.5 << 0.5 << 1.0;
    QTest::newRow("steps between") << true << 5.0 << 6.5 << 5.0 << 3.0;
    QTest::newRow("steps right of last") << true << 9.0 << 0.0 << 3.0 << 0.0;
}

void TestGraphRules::cursorReading()
{
    QFETCH(bool, steps);
    QFETCH(double, cursorTime);
    QFETCH(double, markerTime);
    GraphSeries s(steps, true, false, false);
    s.setRange(0.0f, 10.0f, false, false);
    s.setPoints({{2, 1}, {4, 5}, {6, 3}});
    GraphModel m = modelWith(s);
    m.setDataRange(0, 10);
    m.layoutForPaint(1055, 400);
    const int xp = int(std::lround(m.xToPixel(cursorTime)));
    const CursorReading r = readCursor(m.m_series[0], m, xp, m.pixelToX(xp), markerTime);
    QFETCH(double, cursor);
    QVERIFY2(near(r.cursor, cursor), qPrintable(QString::number(r.cursor)));
    QTEST(r.marker, "marker");
}

namespace {

// The cursor values as the graph's original point walk gives them, with the
// last point's value right of the last point.
CursorReading walkedReading(const GraphSeries &s, const GraphScale &scale, int xp, double t, double markerTime)
{
    CursorReading r;
    QPointF lo(0, 0), hi(0, 0);
    bool pending = true;
    bool any = false;
    for (const QPointF &p : s.points()) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            continue;
        any = true;
        const double y = s.clampValue(p.y());
        if (s.m_steps) {
            if (scale.xToPixel(p.x()) < xp)
                r.cursor = y;
        } else if (scale.xToPixel(p.x()) < xp) {
            lo = hi = QPointF(p.x(), y);
            pending = true;
        } else if (pending) {
            hi = QPointF(p.x(), y);
            pending = false;
        }
        if (p.x() < markerTime)
            r.marker = y;
    }
    if (!s.m_steps && any)
        r.cursor = hi.x() != lo.x() ? (t - lo.x()) / (hi.x() - lo.x()) * (hi.y() - lo.y()) + lo.y() : hi.y();
    return r;
}

QVector<QPointF> randomWalk(quint32 seed, int n, double dt, double lo, double hi)
{
    QRandomGenerator rng(seed);
    QVector<QPointF> pts;
    pts.reserve(n);
    double v = (lo + hi) / 2;
    for (int i = 0; i < n; ++i) {
        v = std::max(lo, std::min(hi, v + rng.bounded(2.0) - 1.0));
        pts.append(QPointF(i * dt, v));
    }
    return pts;
}

// Lowest and highest pixel row every polyline reaches in each pixel column.
std::map<int, std::pair<double, double>> columnExtents(const SeriesStroke &stroke)
{
    std::map<int, std::pair<double, double>> out;
    auto cover = [&](int c, double y0, double y1) {
        auto it = out.find(c);
        const double a = std::min(y0, y1), b = std::max(y0, y1);
        if (it == out.end())
            out[c] = {a, b};
        else
            it->second = {std::min(it->second.first, a), std::max(it->second.second, b)};
    };
    for (const QPolygonF &line : stroke.lines) {
        for (int i = 1; i < line.size(); ++i) {
            QPointF p = line[i - 1], q = line[i];
            if (p.x() > q.x())
                std::swap(p, q);
            if (p.x() == q.x()) {
                cover(int(std::floor(p.x())), p.y(), q.y());
                continue;
            }
            for (int c = int(std::floor(p.x())); c <= int(std::floor(q.x())); ++c) {
                const double xa = std::max(p.x(), double(c)), xb = std::min(q.x(), double(c + 1));
                const auto yAt = [&](double x) { return p.y() + (q.y() - p.y()) * (x - p.x()) / (q.x() - p.x()); };
                cover(c, yAt(xa), yAt(xb));
            }
        }
    }
    return out;
}

} // namespace

void TestGraphRules::cursorSearchMatchesWalk()
{
    QRandomGenerator rng(5);
    for (bool steps : {false, true}) {
        GraphSeries s(steps, true, false, false);
        s.setRange(-20.0f, 20.0f, false, false);
        QVector<QPointF> pts = randomWalk(9, 500, 0.02, -30, 30);
        for (int i = 0; i < pts.size(); i += 37)
            pts[i].setX(pts[i - (i > 0)].x()); // repeated times: vertical steps
        s.setPoints(pts);
        GraphModel m = modelWith(s, 700, 300);
        m.setDataRange(0, 10);
        m.layoutForPaint(700, 300);
        QVERIFY(m.m_series[0].summary().xNeverDecreases());
        for (int k = 0; k < 400; ++k) {
            const int xp = 50 + int(rng.bounded(640));
            const double markerTime = rng.bounded(12.0) - 1.0;
            const double t = m.pixelToX(xp);
            const CursorReading got = readCursor(m.m_series[0], m, xp, t, markerTime);
            const CursorReading want = walkedReading(m.m_series[0], m, xp, t, markerTime);
            QVERIFY(near(got.cursor, want.cursor) && got.marker == want.marker);
        }
    }
    // Values below zero read as they are, not as 0.
    GraphSeries neg(false, true, false, false);
    neg.setRange(-10.0f, 10.0f, false, false);
    neg.setPoints({{1, -2}, {3, -4}});
    GraphModel m = modelWith(neg);
    m.setDataRange(0, 10);
    m.layoutForPaint(1055, 400);
    QVERIFY(near(readCursor(m.m_series[0], m, 250, m.pixelToX(250), -1).cursor, -3.0));

    // Time going backwards: the walk answers, NaN points are passed over.
    GraphSeries back(false, true, false, false);
    back.setRange(0.0f, 10.0f, false, false);
    back.setPoints({{5, 5}, {2, 2}, {kNaN, 1}, {4, 4}, {3, kInf}});
    QVERIFY(!back.summary().xNeverDecreases());
    const int xp = qRound(m.xToPixel(3.0));
    const CursorReading r = readCursor(back, m, xp, m.pixelToX(xp), 4.5);
    const CursorReading w = walkedReading(back, m, xp, m.pixelToX(xp), 4.5);
    QVERIFY(near(r.cursor, w.cursor));
    QVERIFY(near(r.cursor, 3.0));
    QCOMPARE(r.marker, 4.0);
}

void TestGraphRules::strokeClipsToWindow_data()
{
    // 1 px per unit: pixel (x - 10, y) for the window 10..20, y down from 0.
    QTest::addColumn<bool>("steps");
    QTest::addColumn<QVector<QPointF>>("points");
    QTest::addColumn<QVector<QPolygonF>>("lines");
    QTest::addColumn<QVector<QPointF>>("markers");
    using L = QVector<QPolygonF>;
    using P = QVector<QPointF>;
    QTest::newRow("step leaves the window level")
        << true << P{{12, 1}, {15, 2}, {25, 3}} << L{QPolygonF(P{{2, 1}, {5, 1}, {5, 2}, {10, 2}})}
        << P{{2, 1}, {5, 2}};
    QTest::newRow("line enters at the window start, value kept")
        << false << P{{5, 0}, {15, 9}, {18, 4}} << L{QPolygonF(P{{0, 0}, {5, 9}, {8, 4}})} << P{{5, 9}, {8, 4}};
    QTest::newRow("no markers on the window edges")
        << false << P{{10, 1}, {20, 2}} << L{QPolygonF(P{{0, 1}, {10, 2}})} << P{};
    QTest::newRow("one point: its dot and marker") << false << P{{15, 3}} << L{QPolygonF(P{{5, 3}, {5, 3}})}
                                                   << P{{5, 3}};
    QTest::newRow("values clamped into the range")
        << false << P{{12, 99}, {14, -3}} << L{QPolygonF(P{{2, 10}, {4, 0}})} << P{{2, 10}, {4, 0}};
    QTest::newRow("all left of the window") << false << P{{1, 1}, {2, 2}} << L{} << P{};
    QTest::newRow("all right of the window") << true << P{{21, 1}, {22, 2}} << L{} << P{};
}

void TestGraphRules::strokeClipsToWindow()
{
    QFETCH(bool, steps);
    QFETCH(QVector<QPointF>, points);
    GraphSeries s(steps, true, true, false);
    s.setRange(0.0f, 10.0f, false, false);
    s.setPoints(points);
    GraphScale scale;
    scale.m_xOffset = scale.m_yOffset = 0;
    scale.m_xScale = scale.m_yScale = 1;
    scale.m_xMin = 10;
    scale.m_xMax = 20;
    scale.m_yMin = 0;
    scale.m_yMax = 10;
    scale.m_yGrowsUp = false;
    for (StrokeDetail d : {StrokeDetail::EveryPoint, StrokeDetail::PerColumn}) {
        const SeriesStroke st = seriesStroke(s, scale, d);
        QTEST(st.lines, "lines");
        QTEST(st.markers, "markers");
    }
    s.m_lines = false;
    QVERIFY(seriesStroke(s, scale, StrokeDetail::PerColumn).lines.isEmpty());
}

void TestGraphRules::strokeSkipsNonFinitePoints()
{
    QVector<QPointF> clean = randomWalk(21, 300, 0.05, 0, 10);
    QVector<QPointF> dirty;
    for (int i = 0; i < clean.size(); ++i) {
        dirty.append(clean[i]);
        if (i % 7 == 3)
            dirty.append(QPointF(clean[i].x(), (i % 2) ? kNaN : -kInf));
        if (i % 11 == 4)
            dirty.append(QPointF(kNaN, 5));
    }
    GraphSeries a(true, true, false, true), b(true, true, false, true);
    a.setRange(0.0f, 10.0f, false, false);
    b.setRange(0.0f, 10.0f, false, false);
    a.setPoints(clean);
    b.setPoints(dirty);
    GraphModel m = modelWith(a);
    m.setDataRange(2, 12);
    m.layoutForPaint(400, 300);
    for (StrokeDetail d : {StrokeDetail::EveryPoint, StrokeDetail::PerColumn}) {
        const SeriesStroke sa = seriesStroke(a, m, d), sb = seriesStroke(b, m, d);
        QCOMPARE(sb.lines, sa.lines);
        QCOMPARE(sb.markers, sa.markers);
    }
    GraphSeries junk(false, true, true, true);
    junk.setPoints({{kNaN, kNaN}, {1, kInf}, {-kInf, 1}});
    QVERIFY(seriesStroke(junk, m, StrokeDetail::PerColumn).lines.isEmpty());
}

void TestGraphRules::perColumnStrokeKeepsColumnExtents()
{
    // A noisy 10-hour series at 1 Hz, whole and zoomed, lines and steps: every
    // pixel column reaches the same rows either way.
    for (bool steps : {false, true}) {
        GraphSeries s(steps, true, false, false);
        s.setRange(0.0f, 40.0f, false, false);
        s.setPoints(randomWalk(steps ? 2 : 1, 36000, kSec, -5, 45));
        GraphModel m = modelWith(s, 1000, 400);
        m.setDataRange(0, 600);
        for (const auto &window : {std::make_pair(0.0, 600.0), std::make_pair(123.4, 321.0),
                                   std::make_pair(300.0, 310.0)}) {
            m.setStart(window.first);
            m.setEnd(window.second);
            m.layoutForPaint(1000, 400);
            const SeriesStroke every = seriesStroke(m.m_series[0], m, StrokeDetail::EveryPoint);
            const SeriesStroke cols = seriesStroke(m.m_series[0], m, StrokeDetail::PerColumn);
            const auto e = columnExtents(every), c = columnExtents(cols);
            QCOMPARE(c.size(), e.size());
            for (const auto &col : e) {
                const auto &got = c.at(col.first);
                QVERIFY2(near(got.first, col.second.first, 1e-6) && near(got.second, col.second.second, 1e-6),
                         qPrintable(QStringLiteral("column %1").arg(col.first)));
            }
            // O(width): at most eight points per column, however many the window holds.
            const int kept = strokePoints(m.m_series[0], m, StrokeDetail::PerColumn).size();
            QVERIFY2(kept <= 8 * 1000 + 8, qPrintable(QString::number(kept)));
        }
    }
}

QTEST_MAIN(TestGraphRules)
#include "tst_graphrules.moc"
