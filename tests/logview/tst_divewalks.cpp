// The widget-free walks of the dive view: the events before the dive into the
// header facts and the summary record, the dive graph's series and
// statistics, the summary fill, and the texts of the header facts.
#include "logview/divegraphwalk.h"
#include "logview/divesummary.h"
#include "logview/logvocabulary.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

EventRecord fev(qint64 ms, quint16 id, float v) { return EventRecord(ms, qint16(id), v); }
EventRecord ev(qint64 ms, quint16 id, quint32 v) { return EventRecord(ms, qint16(id), qint32(v)); }
using Events = QVector<EventRecord>;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

QString pts(const QVector<QPointF> &p)
{
    QStringList l;
    for (const QPointF &q : p)
        l << QStringLiteral("%1:%2").arg(q.x(), 0, 'g', 6).arg(q.y(), 0, 'g', 6);
    return l.join(QLatin1Char(' '));
}

} // namespace

class TestDiveWalks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("TZ", "UTC"); }

    void preDiveWalk_data();
    void preDiveWalk();
    void preDiveMultiDiveStopsAtFirst();
    void headerTexts();
    void summaryAssignmentKeepsPressures();
    void fillSummaryBounds();
    void graphWalkBackpackDive();
    void graphWalkBounds_data();
    void graphWalkBounds();
    void graphWalkQ61();
    void graphWalkSsPo2AndAlarms();
    void graphWalkUntrustedValues();
    void averageAndMask();
};

void TestDiveWalks::preDiveWalk_data()
{
    QTest::addColumn<Events>("events");
    QTest::addColumn<int>("stop");
    QTest::addColumn<QString>("expect"); // "depth,depthMax,logIndex,powerUp" with - for invalid

    QTest::newRow("dive state first stops at once")
        << Events{ev(0, 0x106, 0x0400), fev(10, 0x129, 5.f), ev(20, 0x100, 7)} << 0 << "-,-,-,-";
    QTest::newRow("other state ignored; last depth and largest")
        << Events{ev(0, 0x106, 0x0300), fev(10, 0x129, 5.f), fev(20, 0x129, 12.f), fev(30, 0x129, 8.f),
                  ev(40, 0x106, 0x0412), fev(50, 0x129, 30.f)}
        << 4 << "8,12,-,-";
    QTest::newRow("Q44 header 10 then log start stops")
        << Events{ev(0, 0x100, 3), ev(10, 0x8000, 10), ev(20, 0x100, 9), fev(30, 0x129, 2.f)} << 2 << "-,-,3,-";
    QTest::newRow("log start after another header value counts")
        << Events{ev(0, 0x8000, 11), ev(10, 0x100, 9)} << 2 << "-,-,9,-";
    QTest::newRow("RTC at 2500 ms: 2.5 s count as 3")
        << Events{ev(2500, 0x1B4, 1000000)} << 1 << "-,-,-,999997";
    QTest::newRow("RTC at 2499 ms")
        << Events{ev(2499, 0x1B4, 1000000)} << 1 << "-,-,-,999998";
    QTest::newRow("Q44 dive start sets the clock and stops")
        << Events{ev(1500, 0x800A, 500), fev(2000, 0x129, 4.f)} << 0 << "-,-,-,498";
    QTest::newRow("clock arithmetic wraps unsigned")
        << Events{ev(5000, 0x1B4, 2)} << 1 << "-,-,-,4294967293";
}

void TestDiveWalks::preDiveWalk()
{
    QFETCH(Events, events);
    QFETCH(int, stop);
    QFETCH(QString, expect);
    PreDiveHeader h;
    DiveSummaryRecord s;
    QCOMPARE(walkPreDive(events, h, s), stop);
    auto f = [](const m_float &v) { return v.valid ? QString::number(double(v.value)) : QStringLiteral("-"); };
    auto u = [](const m_ulong &v) { return v.valid ? QString::number(v.value) : QStringLiteral("-"); };
    QCOMPARE(QStringList({f(s.m_depth), f(s.m_depthMax), u(h.m_logIndex), u(h.m_powerUpRtc)}).join(','), expect);
}

void TestDiveWalks::preDiveMultiDiveStopsAtFirst()
{
    const Events events{ev(0, 0x5002, 0x1A2B), fev(1000, 0x12E, 200.f), ev(2000, 0x106, 0x0400),
                        fev(3000, 0x12E, 150.f), ev(4000, 0x106, 0x0200), fev(5000, 0x12E, 140.f),
                        ev(6000, 0x106, 0x0400), fev(7000, 0x12E, 100.f)};
    PreDiveHeader h;
    DiveSummaryRecord s;
    QCOMPARE(walkPreDive(events, h, s), 2);
    QCOMPARE(s.m_hpDil.value, 200.f);
    QCOMPARE(h.m_serial.value, 0x1A2Bu);
}

void TestDiveWalks::headerTexts()
{
    QCOMPARE(firmwareText(0x0312), QStringLiteral("3.12"));
    QCOMPARE(firmwareText(0x010A), QStringLiteral("1.0A"));
    QCOMPARE(serialText(0x1A2B), QStringLiteral("1A2B"));
    QCOMPARE(logIndexText(42), QStringLiteral("42"));
    QCOMPARE(powerUpText(410313600), QStringLiteral("--"));
    QCOMPARE(powerUpText(410313601), QStringLiteral("2013-01-01 00:00:01"));
    QCOMPARE(serviceDateText(0), QStringLiteral("2000-01-01 00:00:00"));
    QCOMPARE(testErrorText(5 | (2u << 16)), QStringLiteral("t5:2 - Test %1 : %2")
                                                .arg(QLatin1String(log_pdt_step_name(5)),
                                                     QLatin1String(log_pdt_result_text(2))));
    QCOMPARE(durationText(-3), QStringLiteral("0m 00s"));
    QCOMPARE(durationText(45.5f), QStringLiteral("45m 30s"));
    QCOMPARE(durationText(60), QStringLiteral("1h 00m 00s"));
    QCOMPARE(durationText(kNaN), QStringLiteral("0m 00s"));
    QVERIFY(!durationText(kInf).isEmpty());
}

void TestDiveWalks::summaryAssignmentKeepsPressures()
{
    DiveSummaryRecord a, b;
    b.apply(0x10D, 0x40000000); // 2.0
    b.apply(0x8003, 0x40400000); // 3.0
    b.apply(0x129, 0x41200000);  // 10.0
    b.apply(0x603B, 0x3F800000); // 1.0
    a.m_loopPressure.set(7.f);
    a = b;
    QCOMPARE(a.m_loopPressure.value, 7.f);
    QVERIFY(!a.m_q61Pressure.valid);
    QCOMPARE(a.m_depth.value, 10.f);
    QCOMPARE(a.m_snib3SsPo2.value, 1.f);
    a = a;
    QCOMPARE(a.m_loopPressure.value, 7.f);
}

void TestDiveWalks::fillSummaryBounds()
{
    const Events e{fev(0, 0x129, 5.f), fev(1, 0x129, 9.f), ev(2, 0x106, 0x0400), fev(3, 0x129, 3.f),
                   ev(4, 0x8085, 2), fev(5, 0x603B, 1.2f)};
    struct Case { int from, to, ret; float depth, max; };
    const Case cases[] = {{-5, 3, -1, 0, 0}, {6, 9, 6, 0, 0}, {0, 2, 2, 9, 9}, {1, 1, 6, 3, 9}, {0, 99, 6, 3, 9}};
    for (const Case &c : cases) {
        DiveSummaryRecord r;
        QCOMPARE(fillSummary(&e, c.from, c.to, r), c.ret);
        QCOMPARE(r.m_depth.value, c.depth);
        QCOMPARE(r.m_depthMax.value, c.max);
    }
    DiveSummaryRecord r;
    fillSummary(&e, 0, 6, r);
    QCOMPARE(r.m_q61AlarmOutput.value, 2u);
    QCOMPARE(r.m_snib3SsPo2.value, 1.2f);
    QCOMPARE(fillSummary(nullptr, 0, 1, r), 0);
}

void TestDiveWalks::graphWalkBackpackDive()
{
    DiveSummaryRecord rec;
    rec.m_depth.set(0.5f);
    rec.m_hpDil.set(210.f);
    rec.m_otu.set(3.f);
    const Events e{ev(60000, 0x1E8, 1000), fev(60000, 0x129, 3.f), fev(90000, 0x128, 1.3f),
                   fev(120000, 0x129, 12.3f), fev(120000, 0x12B, 1.45f), fev(150000, 0x12E, 180.f),
                   fev(180000, 0x129, 6.f), fev(200000, 0x1E5, 9.f), fev(240000, 0x129, 0.f)};
    const DiveGraphWalk w = walkDiveGraph(&e, 0, e.size(), rec);
    QVERIFY(w.walked);
    QCOMPARE(w.stats.m_endIndex, e.size());
    QCOMPARE(pts(w.points[SeriesDepth]), QStringLiteral("0:0.5 0:3 1:12.3 2:6 3:0 3:0"));
    QCOMPARE(pts(w.points[SeriesSetpoint]), QStringLiteral("0:1.3 0.5:1.3 3:1.3"));
    QCOMPARE(pts(w.points[SeriesHpDil]), QStringLiteral("0:210 1.5:180 3:180"));
    QCOMPARE(w.depthTop, 20.0);
    QCOMPARE(w.highestPo2, double(1.45f));
    QCOMPARE(w.end, 3.0);
    QCOMPARE(w.stats.m_duration, 3.f);
    QCOMPARE(w.stats.m_maxDepth, 12.3f);
    QCOMPARE(w.stats.m_startRtc, 60 + 1000 - 60);
    QCOMPARE(w.stats.m_depthStats.count, 5u);
    QCOMPARE(w.stats.m_otuStats.last, 9.f);
    QCOMPARE(w.selected, int(SeriesDepth));
    QCOMPARE(rec.m_depthMax.value, 12.3f);
}

void TestDiveWalks::graphWalkBounds_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("walked");
    QTest::addColumn<int>("endIndex");
    QTest::addColumn<int>("depthPoints");

    // Events: depth 4 @0, depth 8 @30 s, state 2 (stop) @60 s, depth 9 @90 s.
    QTest::newRow("whole") << 0 << 4 << true << 2 << 4;
    QTest::newRow("to before from runs to the end or a stop") << 3 << 1 << true << 4 << 3;
    QTest::newRow("to past the list") << 3 << 99 << true << 4 << 3;
    QTest::newRow("starts on a stop") << 2 << 4 << true << 2 << 2;
    QTest::newRow("from past the list") << 4 << 9 << false << 4 << 2;
    QTest::newRow("negative from") << -5 << 2 << false << 4 << 2;
}

void TestDiveWalks::graphWalkBounds()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, walked);
    QFETCH(int, endIndex);
    QFETCH(int, depthPoints);
    const Events e{fev(0, 0x129, 4.f), fev(30000, 0x129, 8.f), ev(60000, 0x106, 0x0200), fev(90000, 0x129, 9.f)};
    DiveSummaryRecord rec;
    rec.m_depth.set(1.f);
    rec.m_setpoint.set(0.7f);
    const DiveGraphWalk w = walkDiveGraph(&e, from, to, rec);
    QCOMPARE(w.walked, walked);
    QCOMPARE(w.stats.m_endIndex, endIndex);
    QCOMPARE(w.points[SeriesDepth].size(), depthPoints);
    QCOMPARE(w.points[SeriesSetpoint].size(), 2);
    if (!walked) {
        QCOMPARE(w.end, 0.5);
        QCOMPARE(w.highestPo2, 1.0);
        QCOMPARE(w.points[SeriesDepth].last(), QPointF(0.5, 1.0));
    }
    const DiveGraphWalk none = walkDiveGraph(nullptr, 3, 4, rec);
    QVERIFY(!none.hasEvents);
    QCOMPARE(none.stats.m_endIndex, 3);
}

void TestDiveWalks::graphWalkQ61()
{
    // Only cLE_DEPTH after the header: those depths come through the scratch curve.
    const Events onlyDepth{ev(0, 0x8000, 10), fev(0, 0x129, 5.f), fev(60000, 0x129, 31.2f),
                           ev(90000, 0x8085, 2), fev(120000, 0x129, 2.f), ev(130000, 0x800B, 0)};
    DiveSummaryRecord rec;
    DiveGraphWalk w = walkDiveGraph(&onlyDepth, 0, 0, rec);
    QCOMPARE(pts(w.points[SeriesDepth]), QStringLiteral("0:5 0:5 1:31.2 2:2"));
    QCOMPARE(w.depthTop, 32.0);
    QCOMPARE(pts(w.points[SeriesAlarm]), QStringLiteral("1.5:31.2"));
    QCOMPARE(w.selected, int(SeriesAlarm));
    QCOMPARE(w.stats.m_endIndex, 5);
    QCOMPARE(w.end, std::ceil(60.0 * 130.0 / 60.0) / 60.0);

    // Once series 0 has two points of its own, the cLE_DEPTH values are not shown.
    const Events both{ev(0, 0x8000, 10), fev(0, 0x8008, 3.f), fev(30000, 0x129, 25.f), fev(60000, 0x8008, 6.f),
                      ev(60000, 0x800A, 100), ev(70000, 0x8084, 0x200), ev(71000, 0x8084, 0x1)};
    DiveSummaryRecord rec2;
    w = walkDiveGraph(&both, 0, 0, rec2);
    QCOMPARE(pts(w.points[SeriesDepth]), QStringLiteral("0:3 0:3 1:6"));
    QCOMPARE(w.stats.m_maxDepth, 25.f);
    QCOMPARE(w.stats.m_alarmInputCount, 1);
    QCOMPARE(w.stats.m_startRtc, 0 + 100 - 60);
}

void TestDiveWalks::graphWalkSsPo2AndAlarms()
{
    DiveSummaryRecord rec;
    rec.m_snib0SsPo2.set(0.9f);
    const Events e{fev(0, 0x129, 4.f), fev(6000, 0x6000, 0.8f), ev(12000, 0x109, 0x1000),
                   ev(18000, 0x109, 0x1001), fev(24000, 0x129, 7.f), ev(30000, 0x109, 0),
                   fev(36000, 0x6038, 1.1f), fev(42000, 0x6000, 1.6f), ev(48000, 0x109, 0x1000),
                   fev(54000, 0x6038, 1.2f)};
    const DiveGraphWalk w = walkDiveGraph(&e, 0, e.size(), rec);
    QCOMPARE(pts(w.points[SeriesSnib0Po2]), QStringLiteral("0:0.9 0.6:1.1 0.9:1.2 0.9:1.2"));
    QCOMPARE(pts(w.points[SeriesAlarm]), QStringLiteral("0.2:4 0.8:7"));
    QCOMPARE(w.highestPo2, double(1.2f));
    QCOMPARE(w.selected, int(SeriesAlarm));
}

void TestDiveWalks::graphWalkUntrustedValues()
{
    const float values[] = {kNaN, kInf, -kInf, 3.0e38f, -3.0e38f};
    for (float v : values) {
        DiveSummaryRecord rec;
        const Events e{fev(0, 0x129, v), fev(1000, 0x8008, v), fev(2000, 0x128, v), ev(3000, 0x109, 0x1000),
                       ev(4000, 0x1E8, 0xFFFFFFFF), fev(5000, 0x129, 2.f),
                       EventRecord(std::numeric_limits<qint64>::max() / 2, qint16(0x129), 1.f)};
        const DiveGraphWalk w = walkDiveGraph(&e, 0, e.size(), rec);
        QVERIFY2(std::isfinite(w.depthTop) && w.depthTop >= 20.0 && w.depthTop <= 100000.0, qPrintable(QString::number(v)));
        QVERIFY(std::isfinite(w.highestPo2));
        QVERIFY(std::isfinite(w.end));
    }
    DiveSummaryRecord rec;
    const Events late{EventRecord(-std::numeric_limits<qint64>::max(), qint16(0x129), 1.f)};
    QVERIFY(walkDiveGraph(&late, 0, 1, rec).walked);
}

void TestDiveWalks::averageAndMask()
{
    QVERIFY(std::fabs(seriesAverage({{0, 10}, {1, 20}, {3, 20}}) - 55.0 / 3.0) < 1e-9);
    QCOMPARE(seriesAverage({{0, 10}, {1, 20}, {1, 90}, {3, 20}}), seriesAverage({{0, 10}, {1, 20}, {3, 20}}));
    QCOMPARE(seriesAverage({{2, 10}, {2, 20}}), 0.0);
    QCOMPARE(seriesAverage({}), 0.0);

    struct Case { QByteArray mask; QString visible; int selected; };
    const Case cases[] = {
        {QByteArray("\x01\x00\x03", 3), QStringLiteral("10111111111"), 2},
        {QByteArray(), QStringLiteral("11111111111"), 0},
        {QByteArray("\x02\x03\x01\x03\x00", 5), QStringLiteral("01110111111"), 3},
        {QByteArray(12, '\xFC'), QStringLiteral("00000000000"), 0},
    };
    for (const Case &c : cases) {
        const SeriesMask m = decodeSeriesMask(c.mask);
        QString v;
        for (bool b : m.visible)
            v += b ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(v, c.visible);
        QCOMPARE(m.selected, c.selected);
    }
}

QTEST_GUILESS_MAIN(TestDiveWalks)
#include "tst_divewalks.moc"
