// The widget-free walks of the dive view: the events before the dive into the
// header facts and the summary record, the dive graph's series and
// statistics, the summary fill, and the texts of the header facts.
#include "logview/divegraphwalk.h"
#include "logview/divesummary.h"
#include "logview/logvocabulary.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The dive graph walk written the plain way, one event and one append at a
// time, as the dive view drew dives before the walk was tuned: the tuned walk
// must give the same points, bit for bit, and the same figures.
DiveGraphWalk plainWalk(const Events &events, int from, int to, DiveSummaryRecord &rec)
{
    DiveGraphWalk w;
    DiveGraphStats &st = w.stats;
    st.m_firstIndex = from;
    st.m_endIndex = events.size();
    w.hasEvents = true;
    rec.m_depthMax = rec.m_depth;
    rec.m_q61DepthMax = rec.m_q61Depth;
    QVector<QPointF> *pt = w.points;
    m_float *startRecords[] = {&rec.m_depth, &rec.m_setpoint, &rec.m_po2Sensor1, &rec.m_po2Sensor2,
                               &rec.m_hpDil, &rec.m_hpO2, &rec.m_waterTemperature, &rec.m_decoCeiling,
                               &rec.m_snib0Po2, &rec.m_snib1Po2};
    for (int s = 0; s < 10; ++s)
        if (startRecords[s]->valid)
            pt[s].append(QPointF(0.0, startRecords[s]->value));
    if (rec.m_alarmOutputs.valid)
        pt[SeriesAlarm].append(QPointF(0.0, double(rec.m_alarmOutputs.value)));
    st.m_hpDilStats = RunningStats(rec.m_hpDil);
    st.m_hpO2Stats = RunningStats(rec.m_hpO2);
    st.m_depthStats = RunningStats(rec.m_depth);
    st.m_otuStats = RunningStats(rec.m_otu);
    st.m_q61DepthStats = RunningStats(rec.m_q61Depth);
    st.m_q61OtuStats = RunningStats(rec.m_q61Otu);
    if (rec.m_q61Temperature.valid)
        st.m_tempAtNewMaxDepth = rec.m_q61Temperature.value;

    const int n = events.size();
    const int end = from < 0 ? -1 : (from < to && to <= n) ? to : from < n ? n : -1;
    bool q61 = false, ss[2] = {false, false};
    quint32 mainClock = 0, q61Clock = 0;
    QVector<QPointF> scratch;
    const auto secondsOf = [](double ms) { return quint32(std::lround(std::clamp(ms / 1000.0, 0.0, 65535.0))); };
    const auto sample = [&](m_float &r, double x, int s, float v) {
        if (!r.valid)
            pt[s].append(QPointF(0.0, v));
        pt[s].append(QPointF(x, v));
        r.set(v);
    };
    const auto po2 = [&](float v) {
        if (std::isfinite(v) && v > w.highestPo2)
            w.highestPo2 = v;
    };
    if (end >= 0) {
        w.walked = true;
        const double t0 = double(events[from].time);
        float temps[3] = {100.0f, 100.0f, 100.0f};
        const auto newMax = [&](m_float &max, float v) {
            if (max.setMax(v))
                st.m_tempAtNewMaxDepth = std::min({st.m_tempAtNewMaxDepth, temps[0], temps[1], temps[2]});
        };
        const auto alarm = [&](double x) {
            pt[SeriesAlarm].append(QPointF(x, st.m_q61DepthStats.valid ? st.m_q61DepthStats.last
                                              : st.m_depthStats.valid ? st.m_depthStats.last : 0.0f));
            w.alarmSeen = true;
        };
        double x = 0.0;
        for (int i = from; i < end; ++i) {
            const EventRecord &e = events[i];
            const quint16 id = quint16(e.code);
            const quint32 value = quint32(e.value);
            const float f = logFloat(value);
            const double t = double(e.time);
            x = (t / 1000.0) / 60.0 - (t0 / 1000.0) / 60.0;
            const quint32 clock = secondsOf(t0) + value - secondsOf(t);
            if (id == 0x8000) {
                q61 = true;
                continue;
            }
            if ((!q61 && id == 0x106 && ((value >> 8) & 0xFF) != 4) || (q61 && id == 0x800B)) {
                st.m_endIndex = i;
                break;
            }
            const bool pod1 = id == 0x6001 || id == 0x6039;
            if (!q61 && id == 0x1E8) {
                mainClock = clock;
            } else if (!q61 && id == 0x10D) {
                rec.m_loopPressure.set(f);
            } else if (!q61 && id == 0x129) {
                st.m_depthStats.add(f);
                sample(rec.m_depth, x, SeriesDepth, f);
                newMax(rec.m_depthMax, f);
            } else if (!q61 && (id == 0x14F || id == 0x1FC)) {
                sample(rec.m_decoCeiling, x, SeriesDecoCeiling, f);
            } else if (!q61 && id == 0x109) {
                if ((value & 0x1000) && !(rec.m_alarmOutputs.value & 0x1000))
                    alarm(x);
                rec.m_alarmOutputs.set(value);
            } else if (q61 && (id == 0x800D || id == 0x800A)) {
                q61Clock = clock;
            } else if (q61 && id == 0x8003) {
                rec.m_q61Pressure.set(f);
            } else if (q61 && id == 0x8008) {
                st.m_q61DepthStats.add(f);
                sample(rec.m_q61Depth, x, SeriesDepth, f);
                newMax(rec.m_q61DepthMax, f);
            } else if (q61 && id == 0x129) {
                st.m_q61DepthStats.add(f);
                if (!rec.m_q61Depth.valid)
                    scratch.append(QPointF(0.0, f));
                scratch.append(QPointF(x, f));
                rec.m_q61Depth.set(f);
                newMax(rec.m_q61DepthMax, f);
            } else if (q61 && id == 0x8004) {
                sample(rec.m_q61Temperature, x, SeriesWaterTemperature, f);
                temps[1] = f;
            } else if (q61 && id == 0x8070) {
                temps[2] = f;
            } else if (q61 && id == 0x8019) {
                sample(rec.m_q61DecoCeiling, x, SeriesDecoCeiling, f);
            } else if (q61 && id == 0x8084) {
                st.m_alarmInputCount += (value & 0x200) ? 1 : 0;
            } else if (q61 && id == 0x8085) {
                if ((value & 0x2) && !(rec.m_q61AlarmOutput.value & 0x2))
                    alarm(x);
                rec.m_q61AlarmOutput.set(value);
            } else if (id == 0x128 || id == 0x12B || id == 0x12C) {
                const int s = id == 0x128 ? SeriesSetpoint : id == 0x12B ? SeriesPo2Sensor1 : SeriesPo2Sensor2;
                sample(*startRecords[s], x, s, f);
                po2(f);
            } else if (id == 0x12E) {
                st.m_hpDilStats.add(f);
                sample(rec.m_hpDil, x, SeriesHpDil, f);
            } else if (id == 0x12D) {
                st.m_hpO2Stats.add(f);
                sample(rec.m_hpO2, x, SeriesHpO2, f);
            } else if (id == 0x132) {
                sample(rec.m_waterTemperature, x, SeriesWaterTemperature, f);
                temps[0] = f;
            } else if (id == 0x1E5) {
                st.m_otuStats.add(f);
            } else if ((id == 0x6000 || id == 0x6001) && !ss[pod1]) {
                sample(pod1 ? rec.m_snib1Po2 : rec.m_snib0Po2, x, pod1 ? SeriesSnib1Po2 : SeriesSnib0Po2, f);
                po2(f);
            } else if (id == 0x6038 || id == 0x6039) {
                const int s = pod1 ? SeriesSnib1Po2 : SeriesSnib0Po2;
                m_float &r = pod1 ? rec.m_snib1SsPo2 : rec.m_snib0SsPo2;
                if (!ss[pod1]) {
                    pt[s].clear();
                    if (r.valid)
                        pt[s].append(QPointF(0.0, r.value));
                }
                sample(r, x, s, f);
                po2(f);
                ss[pod1] = true;
            }
        }
        w.lastX = x;
    }
    if (st.m_endIndex < st.m_firstIndex)
        st.m_endIndex = st.m_firstIndex;
    const double mainMax = rec.m_depthMax.valid && std::isfinite(rec.m_depthMax.value) ? rec.m_depthMax.value : 0.0;
    const double q61Max = rec.m_q61DepthMax.valid && std::isfinite(rec.m_q61DepthMax.value) ? rec.m_q61DepthMax.value : 0.0;
    st.m_maxDepth = float(std::max(mainMax, q61Max));
    if (q61 && pt[SeriesDepth].size() < 2 && !scratch.isEmpty())
        pt[SeriesDepth] = scratch;
    st.m_avgDepth = float(seriesAverage(pt[SeriesDepth]));
    w.depthTop = std::clamp(std::ceil(double(st.m_maxDepth)), 20.0, 100000.0);
    st.m_duration = float(w.lastX);
    w.end = std::max(std::ceil(60.0 * w.lastX) / 60.0, 0.5);
    m_float *closeRecords[] = {&rec.m_depth, &rec.m_setpoint, &rec.m_po2Sensor1, &rec.m_po2Sensor2,
                               &rec.m_hpDil, &rec.m_hpO2, &rec.m_waterTemperature, &rec.m_decoCeiling,
                               ss[0] ? &rec.m_snib0SsPo2 : &rec.m_snib0Po2, ss[1] ? &rec.m_snib1SsPo2 : &rec.m_snib1Po2};
    for (int s = 0; s < 10; ++s)
        if (closeRecords[s]->valid)
            pt[s].append(QPointF(w.end, closeRecords[s]->value));
    st.m_startRtc = int(q61 && q61Clock != 0 ? q61Clock : mainClock);
    w.selected = w.alarmSeen ? SeriesAlarm : SeriesDepth;
    return w;
}

// The first difference between two walks and the records they left, in
// words; empty when they match bit for bit.
QString walkDifference(const DiveGraphWalk &a, const DiveSummaryRecord &ra, const DiveGraphWalk &b,
                       const DiveSummaryRecord &rb)
{
    const auto bits = [](double v) { quint64 u; std::memcpy(&u, &v, sizeof u); return u; };
    const auto fbits = [](float v) { quint32 u; std::memcpy(&u, &v, sizeof u); return u; };
    for (int s = 0; s < DiveSeriesCount; ++s) {
        const QVector<QPointF> &p = a.points[s], &q = b.points[s];
        if (p.size() != q.size())
            return QStringLiteral("series %1: %2 points, %3 expected").arg(s).arg(p.size()).arg(q.size());
        for (int i = 0; i < p.size(); ++i)
            if (bits(p[i].x()) != bits(q[i].x()) || bits(p[i].y()) != bits(q[i].y()))
                return QStringLiteral("series %1 point %2: %3:%4, %5:%6 expected")
                    .arg(s).arg(i).arg(p[i].x()).arg(p[i].y()).arg(q[i].x()).arg(q[i].y());
    }
    const auto stats = [&](const RunningStats &x) {
        return QStringLiteral("%1/%2/%3/%4/%5/%6/%7").arg(x.valid).arg(x.count).arg(fbits(x.first))
            .arg(fbits(x.last)).arg(fbits(x.min)).arg(fbits(x.max)).arg(fbits(x.sum));
    };
    const auto figures = [&](const DiveGraphWalk &w) {
        const DiveGraphStats &s = w.stats;
        QStringList l{QString::number(s.m_firstIndex), QString::number(s.m_endIndex),
                      QString::number(fbits(s.m_duration)), QString::number(fbits(s.m_maxDepth)),
                      QString::number(fbits(s.m_avgDepth)), QString::number(s.m_startRtc),
                      QString::number(s.m_alarmInputCount), QString::number(fbits(s.m_tempAtNewMaxDepth)),
                      QString::number(w.hasEvents), QString::number(w.walked), QString::number(bits(w.highestPo2)),
                      QString::number(bits(w.depthTop)), QString::number(bits(w.end)),
                      QString::number(bits(w.lastX)), QString::number(w.alarmSeen), QString::number(w.selected)};
        for (const RunningStats *x : {&s.m_hpDilStats, &s.m_hpO2Stats, &s.m_depthStats, &s.m_otuStats,
                                      &s.m_q61DepthStats, &s.m_q61OtuStats})
            l << stats(*x);
        return l.join(QLatin1Char(' '));
    };
    if (figures(a) != figures(b))
        return QStringLiteral("figures %1, %2 expected").arg(figures(a), figures(b));
    const auto record = [&](const DiveSummaryRecord &r) {
        QStringList l;
        for (const m_float *f : {&r.m_loopPressure, &r.m_depth, &r.m_depthMax, &r.m_setpoint, &r.m_po2Sensor1,
                                 &r.m_po2Sensor2, &r.m_hpDil, &r.m_hpO2, &r.m_waterTemperature, &r.m_decoCeiling,
                                 &r.m_otu, &r.m_q61Pressure, &r.m_q61Depth, &r.m_q61DepthMax, &r.m_q61Temperature,
                                 &r.m_q61DecoCeiling, &r.m_q61Otu, &r.m_snib0Po2, &r.m_snib0SsPo2, &r.m_snib1Po2,
                                 &r.m_snib1SsPo2})
            l << QStringLiteral("%1:%2:%3").arg(f->valid).arg(f->changed).arg(fbits(f->value));
        for (const m_ulong *u : {&r.m_alarmInputs, &r.m_alarmOutputs, &r.m_q61AlarmInput0, &r.m_q61AlarmOutput})
            l << QStringLiteral("%1:%2").arg(u->valid).arg(u->value);
        return l.join(QLatin1Char(' '));
    };
    if (record(ra) != record(rb))
        return QStringLiteral("record %1, %2 expected").arg(record(ra), record(rb));
    return QString();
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
    void graphWalkMatchesPlainWalk();
    void stretchedWalksMatchWholeWalks();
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

void TestDiveWalks::graphWalkMatchesPlainWalk()
{
    // Every id the walk knows, with a stop in the main part and one in the Q61 part.
    const quint16 mainIds[] = {0x1E8, 0x10D, 0x129, 0x14F, 0x1FC, 0x109, 0x128, 0x12B, 0x12C, 0x12E,
                               0x12D, 0x132, 0x1E5, 0x6000, 0x6001, 0x6038, 0x6039, 0x8008, 0x8004};
    const quint16 q61Ids[] = {0x800D, 0x800A, 0x8003, 0x8008, 0x129, 0x8004, 0x8070, 0x8019, 0x8084,
                              0x8085, 0x128, 0x12B, 0x132, 0x6001, 0x6039, 0x106, 0x109};
    const auto moments = [](Events &e, qint64 &t, const quint16 *ids, int n, int seconds, float base) {
        for (int s = 0; s < seconds; ++s, t += 1000)
            for (int k = 0; k < n; ++k) {
                const quint16 id = ids[k];
                const bool flags = id == 0x109 || id == 0x8084 || id == 0x8085;
                e << (flags ? ev(t, id, (s % 7) < 2 ? 0x1202u : 0u) : fev(t, id, base + float((s * 7 + k) % 23)));
            }
    };
    // Back-to-back dives with a surface gap of an hour between them.
    Events twoDives{ev(0, 0x5002, 0x1234), fev(0, 0x129, 0.f), ev(1000, 0x106, 0x0400)};
    qint64 t = 2000;
    moments(twoDives, t, mainIds, 17, 400, 1.f);
    twoDives << ev(t, 0x106, 0x0200);
    const int secondDive = twoDives.size();
    t += 3600 * 1000;
    twoDives << ev(t, 0x106, 0x0400);
    moments(twoDives, t, mainIds, 19, 300, 2.f);
    twoDives << ev(t, 0x106, 0x0200);
    // A Q61 part after the main one.
    Events q61{fev(0, 0x129, 3.f), fev(0, 0x6000, 0.7f)};
    t = 1000;
    moments(q61, t, mainIds + 2, 1, 5, 4.f);
    q61 << ev(t, 0x8000, 10) << fev(t, 0x129, 6.f) << fev(t + 1000, 0x129, 7.f);
    t += 2000;
    moments(q61, t, q61Ids, 15, 600, 5.f);
    q61 << ev(t, 0x800B, 0) << fev(t + 1000, 0x129, 9.f);
    // Gaps, moments shared by many events, time stepping back, values no sensor gives.
    const float kMax = std::numeric_limits<float>::max();
    const Events gaps{fev(5000, 0x129, 2.f), fev(5000, 0x129, 4.f), fev(5000, 0x12B, kNaN),
                      fev(4000, 0x129, 3.f), fev(86400000, 0x12C, kInf), fev(86400000, 0x6038, 1.3f),
                      fev(86400001, 0x6000, 1.9f), ev(86400002, 0x109, 0x1000), fev(90000000, 0x129, kMax),
                      ev(90000000, 0x1E8, 0xFFFFFFFF), fev(-90000000, 0x129, -kInf)};

    struct Case { const char *name; const Events *events; int from, to; bool startValues; };
    const Case cases[] = {
        {"first of two dives", &twoDives, 2, twoDives.size(), false},
        {"second of two dives", &twoDives, secondDive, twoDives.size(), true},
        {"two dives as one range", &twoDives, 0, 0, true},
        {"main part then Q61 part", &q61, 0, q61.size(), true},
        {"Q61 part alone", &q61, 7, q61.size(), false},
        {"gaps and untrusted values", &gaps, 0, gaps.size(), true},
        {"from past the end", &gaps, gaps.size(), 3, true},
        {"negative from", &gaps, -1, 3, false},
    };
    const auto startRecord = [](bool values) {
        DiveSummaryRecord r;
        if (values) {
            for (m_float *f : {&r.m_depth, &r.m_setpoint, &r.m_po2Sensor1, &r.m_hpDil, &r.m_waterTemperature,
                               &r.m_snib0Po2, &r.m_snib1SsPo2, &r.m_q61Depth, &r.m_q61Temperature, &r.m_otu})
                f->set(0.75f);
            r.m_alarmOutputs.set(0x1000);
        }
        return r;
    };
    // One set of kept lists through every case, in order and again, so each
    // walk also writes over lists of another length than its own.
    DiveGraphBuffers kept;
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            DiveSummaryRecord expectedRecord = startRecord(c.startValues);
            const DiveGraphWalk expected = plainWalk(*c.events, c.from, c.to, expectedRecord);
            DiveSummaryRecord fresh = startRecord(c.startValues), reused = startRecord(c.startValues);
            const DiveGraphWalk a = walkDiveGraph(c.events, c.from, c.to, fresh);
            QVERIFY2(walkDifference(a, fresh, expected, expectedRecord).isEmpty(),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), walkDifference(a, fresh, expected, expectedRecord))));
            DiveGraphWalk b = walkDiveGraph(c.events, c.from, c.to, reused, &kept);
            QVERIFY2(walkDifference(b, reused, expected, expectedRecord).isEmpty(),
                     qPrintable(QStringLiteral("%1 over kept lists: %2").arg(QLatin1String(c.name), walkDifference(b, reused, expected, expectedRecord))));
        }
    }

    // Seeded mixes of every id and some others, times that step, stay and
    // jump, odd bounds and start values.
    QRandomGenerator rng(20261213);
    QVector<quint16> ids{0x8000, 0x106, 0x800B, 0x1234, 0x0001};
    for (quint16 id : mainIds)
        ids << id;
    for (quint16 id : q61Ids)
        ids << id;
    for (int round = 0; round < 60; ++round) {
        Events e;
        const int n = int(rng.bounded(2000));
        qint64 time = qint64(rng.bounded(100000));
        for (int i = 0; i < n; ++i) {
            const quint32 r = rng.bounded(100);
            time += r < 50 ? 0 : r < 95 ? 1000 : r < 98 ? qint64(rng.bounded(10000000)) : -5000;
            quint16 id = ids[int(rng.bounded(ids.size()))];
            // Stops and the Q61 header are rare, so walks run long.
            if ((id == 0x106 || id == 0x800B || id == 0x8000) && rng.bounded(20) != 0)
                id = 0x129;
            const quint32 v = rng.bounded(10) == 0 ? rng.generate() : quint32(rng.bounded(8)) << 8 | 0x1002;
            e << (id == 0x106 || id == 0x109 || id == 0x8084 || id == 0x8085 || rng.bounded(10) == 0
                      ? ev(time, id, v)
                      : fev(time, id, float(rng.bounded(400)) / 8.f));
        }
        const int from = int(rng.bounded(n / 4 + 2)) - 1;
        const int to = int(rng.bounded(n + 3));
        DiveSummaryRecord expectedRecord = startRecord(round % 3 == 0);
        const DiveGraphWalk expected = plainWalk(e, from, to, expectedRecord);
        DiveSummaryRecord got = startRecord(round % 3 == 0);
        const DiveGraphWalk w = walkDiveGraph(&e, from, to, got, round % 2 ? &kept : nullptr);
        QVERIFY2(walkDifference(w, got, expected, expectedRecord).isEmpty(),
                 qPrintable(QStringLiteral("mix %1: %2").arg(round).arg(walkDifference(w, got, expected, expectedRecord))));
    }
}

void TestDiveWalks::stretchedWalksMatchWholeWalks()
{
    // Seeded logs of every id, dives and stops, handed to the walks in
    // stretches cut anywhere (single events, empty stretches, past the end):
    // the pre-dive walk must stop where one walk over the whole list stops,
    // and the graph walk from its record must give the whole walk's output.
    QRandomGenerator rng(20261214);
    const quint16 ids[] = {0x8000, 0x106, 0x800B, 0x1234, 0x0001, 0x100, 0x5002, 0x1B4, 0x800A, 0x1E8, 0x10D,
                           0x129, 0x14F, 0x109, 0x128, 0x12B, 0x12E, 0x132, 0x1E5, 0x6000, 0x6038, 0x6039,
                           0x800D, 0x8008, 0x8004, 0x8070, 0x8019, 0x8084, 0x8085};
    // First, a moment that comes back right after a cut: the walk works
    // each moment's minutes out once and must not carry that over wrongly.
    {
        const Events back{fev(60000, 0x129, 1.f), fev(120000, 0x129, 2.f), fev(60000, 0x129, 3.f),
                          fev(60000, 0x128, 1.1f)};
        DiveSummaryRecord wholeRecord, record;
        const DiveGraphWalk whole = walkDiveGraph(&back, 0, 0, wholeRecord);
        DiveGraphWalker graph(0, 0, record, nullptr);
        graph.walk(back.constData(), 2);
        const DiveGraphWalk stretched = graph.finish(back.constData(), back.size());
        QVERIFY2(walkDifference(stretched, record, whole, wholeRecord).isEmpty(),
                 qPrintable(walkDifference(stretched, record, whole, wholeRecord)));
    }
    DiveGraphBuffers kept;
    for (int round = 0; round < 80; ++round) {
        Events e;
        const int n = int(rng.bounded(3000));
        const qint64 start = qint64(rng.bounded(100000));
        qint64 time = start;
        for (int i = 0; i < n; ++i) {
            // Times also step back, now and then to the log's first moment.
            const quint32 r = rng.bounded(100);
            time = r < 50 ? time : r < 95 ? time + 1000 : r < 98 ? time - 3000 : start;
            quint16 id = ids[rng.bounded(int(sizeof ids / sizeof ids[0]))];
            if ((id == 0x106 || id == 0x800B || id == 0x8000 || id == 0x800A) && rng.bounded(round % 2 ? 40 : 4) != 0)
                id = 0x129;
            const quint32 v = id == 0x106 ? (rng.bounded(3) ? 0x0400u : 0x0200u) : quint32(rng.bounded(8)) << 8 | 0x1002;
            e << (id == 0x106 || id == 0x109 || id == 0x8084 || id == 0x8085 ? ev(time, id, v)
                                                                            : fev(time, id, float(rng.bounded(400)) / 8.f));
        }
        const int from = rng.bounded(3) == 0 ? 0 : int(rng.bounded(n / 3 + 2)) - 1;
        const int to = rng.bounded(4) == 0 ? 0 : int(rng.bounded(n + 3));
        // Stretch ends: growing, some repeated, the last one the count.
        QVector<int> cuts;
        for (int c = 0; c < n;) {
            c = std::min(n, c + int(rng.bounded(4) == 0 ? rng.bounded(3) : rng.bounded(400)));
            cuts << c;
        }
        cuts << n;

        PreDiveHeader wholeHeader;
        DiveSummaryRecord wholeRecord;
        const int stop = walkPreDive(e, wholeHeader, wholeRecord);
        const DiveGraphWalk whole = walkDiveGraph(&e, from, to, wholeRecord);

        PreDiveHeader header;
        DiveSummaryRecord record;
        PreDiveWalk pre(header, record);
        int at = 0;
        while (at < cuts.size() && !pre.walk(e.constData(), cuts.at(at)))
            ++at;
        const QString where = QStringLiteral("round %1").arg(round);
        QCOMPARE(pre.position(), stop);
        QCOMPARE(pre.stopped(), stop < n);
        QCOMPARE(header.m_serial.valid, wholeHeader.m_serial.valid);
        QCOMPARE(header.m_serial.value, wholeHeader.m_serial.value);
        QCOMPARE(header.m_logIndex.value, wholeHeader.m_logIndex.value);
        QCOMPARE(header.m_powerUpRtc.valid, wholeHeader.m_powerUpRtc.valid);
        QCOMPARE(header.m_powerUpRtc.value, wholeHeader.m_powerUpRtc.value);
        DiveGraphWalker graph(from, to, record, round % 3 ? &kept : nullptr);
        for (; at < cuts.size() - 1; ++at)
            graph.walk(e.constData(), cuts.at(at));
        const DiveGraphWalk stretched = graph.finish(e.constData(), n);
        QVERIFY2(walkDifference(stretched, record, whole, wholeRecord).isEmpty(),
                 qPrintable(where + QStringLiteral(": ") + walkDifference(stretched, record, whole, wholeRecord)));
    }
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
