#include "logview/divegraphwalk.h"

#include "core/uninitializedvector.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

const DiveSeriesLook kDiveSeries[DiveSeriesCount] = {
    {"Depth", 255, 0, 0, 0, 10, false, true, false, 1},
    {"Setpoint", 0, 255, 0, 0, 1, false, true, true, 2},
    {"PO2#1", 0, 128, 255, 0, 1, false, true, true, 2},
    {"PO2#2", 0, 255, 255, 0, 1, false, true, true, 2},
    {"HP-DIL", 255, 255, 0, 0, 300, false, false, true, 0},
    {"HP-O2", 255, 128, 0, 0, 300, false, false, true, 0},
    {"Water temperature", 128, 0, 255, -10, 70, true, true, true, 1},
    {"Deco ceiling", 255, 0, 255, 0, 10, false, true, false, 0},
    {"SNIB0 PO2", 100, 100, 100, 0, 1, false, true, true, 2},
    {"SNIB1 PO2", 200, 200, 200, 0, 1, false, true, true, 2},
    {"ALARM", 128, 200, 255, 0, 10, false, true, false, 1},
};

namespace {

// Deepest scale a log can ask for; past it a value is garbage, not a dive.
constexpr double kDepthScaleLimit = 100000.0;

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Whole seconds of a millisecond time, kept in the 16-bit second counter's range.
quint32 clampedSeconds(double ms) { return quint32(std::lround(std::clamp(ms / 1000.0, 0.0, 65535.0))); }

// Events walked between two checks of the room left in the point lists: the
// walk writes points without a check per point, as no event adds more than
// two points to one series.
constexpr int kBlock = 256;
constexpr int kBlockRoom = 2 * kBlock + 2;
constexpr int kKeptStep = 4096;

// The points of one series, written through a pointer into storage sized
// before each block of events: a list kept from an earlier walk when no
// graph shares it any more, written over as it stands (take() cuts it to
// the points of this walk), else fresh storage that is not zeroed first, as
// the walk writes every point it keeps.
struct PointRun
{
    QVector<QPointF> kept;
    std::unique_ptr<UninitializedVector<QPointF>> room;
    QPointF *out = nullptr;
    int used = 0;
    int cap = 0;

    void reserve(int n, QVector<QPointF> *spare)
    {
        if (spare && spare->isDetached() && spare->capacity() >= n) {
            QVector<QPointF> v;
            v.swap(*spare);
            // The last walk's points are written over as they stand; the
            // room past them is constructed only as far as this walk gets
            // (see grow), not zeroed whole on every walk.
            if (v.size() < used)
                v.resize(used);
            if (used)
                std::memcpy(static_cast<void *>(v.data()), out, size_t(used) * sizeof(QPointF));
            room.reset();
            kept.swap(v);
            out = kept.data();
            cap = kept.size();
            return;
        }
        auto bigger = std::make_unique<UninitializedVector<QPointF>>(n);
        if (used)
            std::memcpy(static_cast<void *>(bigger->data()), out, size_t(used) * sizeof(QPointF));
        room = std::move(bigger);
        kept = QVector<QPointF>();
        out = room->data();
        cap = room->capacity();
    }
    // Room for n more points: a kept list first grows into its own storage,
    // a step at a time (the resize zeroes what it adds, so a list kept from
    // a longer series is not zeroed whole on every walk), else a longer
    // series than the last one grows its list by doubling.
    Q_NEVER_INLINE void grow(int n)
    {
        if (!room && out && kept.capacity() >= used + n) {
            kept.resize(std::min(kept.capacity(), std::max(used + n, cap + kKeptStep)));
            out = kept.data();
            cap = kept.size();
            return;
        }
        reserve(std::max(used + n, cap * 2), nullptr);
    }
    Q_ALWAYS_INLINE void ensure(int n)
    {
        if (Q_UNLIKELY(cap - used < n))
            grow(n);
    }
    Q_ALWAYS_INLINE void push(double x, double y) { out[used++] = QPointF(x, y); }
    QVector<QPointF> take()
    {
        QVector<QPointF> v;
        if (room) {
            v = room->take(used);
            room.reset();
        } else if (out) {
            kept.resize(used);
            v.swap(kept);
        }
        out = nullptr;
        used = cap = 0;
        return v;
    }
};

// What an event id does in the walk, looked up by the id's high byte (0x01,
// 0x60, 0x80) and then its low byte, once for the main unit's part of the log
// and once for the part after the Q61 header; 0 does nothing.
enum Act : quint8 {
    ActNone = 0,
    ActQ61Header,
    // Main unit's part only.
    ActMainClock,
    ActState,
    ActLoopPressure,
    ActDepth,
    ActDeco,
    ActAlarm,
    // Q61 part only.
    ActQ61Clock,
    ActQ61Stop,
    ActQ61Pressure,
    ActQ61Depth,
    ActQ61MainDepth,
    ActQ61Temperature,
    ActQ61WaterTemperature,
    ActQ61Deco,
    ActQ61AlarmInput,
    ActQ61Alarm,
    // Both parts.
    ActSetpoint,
    ActPo2Sensor1,
    ActPo2Sensor2,
    ActHpDil,
    ActHpO2,
    ActTemperature,
    ActOtu,
    ActSnib0,
    ActSnib1,
    ActSnib0Ss,
    ActSnib1Ss,
};

struct ActTable
{
    quint8 page[256] = {};
    quint8 act[2][4][256] = {};
    ActTable()
    {
        page[0x01] = 1;
        page[0x60] = 2;
        page[0x80] = 3;
        const struct { quint16 id; Act act; } both[] = {
            {0x128, ActSetpoint}, {0x12B, ActPo2Sensor1}, {0x12C, ActPo2Sensor2}, {0x12E, ActHpDil},
            {0x12D, ActHpO2}, {0x132, ActTemperature}, {0x1E5, ActOtu}, {0x6000, ActSnib0},
            {0x6001, ActSnib1}, {0x6038, ActSnib0Ss}, {0x6039, ActSnib1Ss}};
        const struct { quint16 id; Act act; } main[] = {
            {0x8000, ActQ61Header}, {0x1E8, ActMainClock}, {0x106, ActState}, {0x10D, ActLoopPressure},
            {0x129, ActDepth}, {0x14F, ActDeco}, {0x1FC, ActDeco}, {0x109, ActAlarm}};
        const struct { quint16 id; Act act; } q61[] = {
            {0x800D, ActQ61Clock}, {0x800A, ActQ61Clock}, {0x800B, ActQ61Stop}, {0x8003, ActQ61Pressure},
            {0x8008, ActQ61Depth}, {0x129, ActQ61MainDepth}, {0x8004, ActQ61Temperature},
            {0x8070, ActQ61WaterTemperature}, {0x8019, ActQ61Deco}, {0x8084, ActQ61AlarmInput},
            {0x8085, ActQ61Alarm}};
        for (int m = 0; m < 2; ++m)
            for (const auto &i : both)
                act[m][page[i.id >> 8]][i.id & 0xFF] = i.act;
        for (const auto &i : main)
            act[0][page[i.id >> 8]][i.id & 0xFF] = i.act;
        for (const auto &i : q61)
            act[1][page[i.id >> 8]][i.id & 0xFF] = i.act;
    }
    Q_ALWAYS_INLINE quint8 of(bool q61, quint16 id) const { return act[q61][page[id >> 8]][id & 0xFF]; }
};

const ActTable kActs;

// How many events of [from, end) can add a point to each series, so a long
// dive sizes its lists once instead of regrowing and copying them.
void countPlotted(const QVector<EventRecord> &events, int from, int end, int *count)
{
    // Either part of the log: an id plots into at most one series in each.
    static const auto seriesOf = [] {
        std::array<qint8, 256 * 4> s{};
        s.fill(-1);
        const struct { Act act; int series; } plots[] = {
            {ActDepth, SeriesDepth}, {ActQ61Depth, SeriesDepth}, {ActSetpoint, SeriesSetpoint},
            {ActPo2Sensor1, SeriesPo2Sensor1}, {ActPo2Sensor2, SeriesPo2Sensor2}, {ActHpDil, SeriesHpDil},
            {ActHpO2, SeriesHpO2}, {ActTemperature, SeriesWaterTemperature},
            {ActQ61Temperature, SeriesWaterTemperature}, {ActDeco, SeriesDecoCeiling},
            {ActQ61Deco, SeriesDecoCeiling}, {ActSnib0, SeriesSnib0Po2}, {ActSnib0Ss, SeriesSnib0Po2},
            {ActSnib1, SeriesSnib1Po2}, {ActSnib1Ss, SeriesSnib1Po2}, {ActAlarm, SeriesAlarm},
            {ActQ61Alarm, SeriesAlarm}};
        for (int p = 0; p < 4; ++p)
            for (int low = 0; low < 256; ++low)
                for (int m = 0; m < 2; ++m)
                    for (const auto &x : plots)
                        if (kActs.act[m][p][low] == x.act)
                            s[size_t(p * 256 + low)] = qint8(x.series);
        return s;
    }();
    int tally[DiveSeriesCount + 1] = {};
    const EventRecord *e = events.constData();
    for (int i = from; i < end; ++i) {
        const quint16 id = quint16(e[i].code);
        ++tally[seriesOf[size_t(kActs.page[id >> 8] * 256 + (id & 0xFF))] + 1];
    }
    for (int s = 0; s < DiveSeriesCount; ++s)
        count[s] = tally[s + 1];
}

struct Walker
{
    DiveGraphWalk &w;
    DiveSummaryRecord &rec;
    QVector<QPointF> scratch;
    PointRun run[DiveSeriesCount];
    // The last water temperatures of the main unit and of the Q61.
    float lastTemps[3] = {100.0f, 100.0f, 100.0f};

    // Checked: for the points added outside the event loop.
    void add(int s, double x, double y)
    {
        run[s].ensure(1);
        run[s].push(x, y);
    }
    void clear(int s) { run[s].used = 0; }
    void ensure(int n)
    {
        for (PointRun &r : run)
            r.ensure(n);
    }
    // Room for what the walk can add: the counted events, the start point a
    // first sample or the SS switch adds, the closing point, and the room
    // one block of events asks for.
    void reserve(const int *count, DiveGraphBuffers *spare)
    {
        for (int s = 0; s < DiveSeriesCount; ++s)
            run[s].reserve(run[s].used + count[s] + 4 + kBlockRoom, spare ? &spare->points[s] : nullptr);
    }
    // Lists kept from the dive shown before are written over as they are,
    // without a pass over the events to count this dive's points first.
    bool reuse(DiveGraphBuffers *spare)
    {
        if (!spare)
            return false;
        for (const QVector<QPointF> &p : spare->points)
            if (!p.isDetached() || p.capacity() == 0)
                return false;
        for (int s = 0; s < DiveSeriesCount; ++s)
            run[s].reserve(spare->points[s].capacity(), &spare->points[s]);
        return true;
    }
    void finish()
    {
        for (int s = 0; s < DiveSeriesCount; ++s)
            w.points[s] = run[s].take();
    }
    // Unchecked: inside a block of events whose room was ensured.
    Q_ALWAYS_INLINE void sample(m_float &r, double x, int s, float v)
    {
        PointRun &p = run[s];
        if (Q_UNLIKELY(!r.valid))
            p.push(0.0, v);
        p.push(x, v);
        r.set(v);
    }
};

} // namespace

struct DiveGraphWalker::Run
{
    DiveGraphWalk w;
    DiveSummaryRecord &rec;
    Walker k;
    int from = 0;
    int limit = 0; // the walk's end before the list's count is known
    bool started = false, stopped = false;
    int next = 0;
    // What one stretch hands on to the next.
    bool q61 = false, ss0 = false, ss1 = false;
    quint32 mainClock = 0, q61Clock = 0, base = 0;
    double t0Minutes = 0, x = 0, highestPo2 = 0;
    qint64 lastTime = 0;

    Run(DiveSummaryRecord &r) : rec(r), k{w, r, {}, {}} {}
    double minutesOf(qint64 time) const { return (double(time) / 1000.0) / 60.0 - t0Minutes; }
};

DiveGraphWalker::DiveGraphWalker(int from, int to, DiveSummaryRecord &rec, DiveGraphBuffers *buffers,
                                 const QVector<EventRecord> *whole)
    : d(std::make_unique<Run>(rec)), m_buffers(buffers)
{
    DiveGraphWalk &w = d->w;
    DiveGraphStats &st = w.stats;
    Walker &k = d->k;
    st.m_firstIndex = st.m_endIndex = from;
    w.hasEvents = true;
    rec.m_depthMax = rec.m_depth;
    rec.m_q61DepthMax = rec.m_q61Depth;
    d->from = from;
    // A negative from (a damaged database row) walks nothing, like one past the end.
    d->limit = from >= 0 && from < to ? to : std::numeric_limits<int>::max();
    d->highestPo2 = w.highestPo2;

    if (whole) {
        const int count = whole->size();
        const bool walks = from >= 0 && from < count;
        if (walks && !k.reuse(buffers)) {
            int plotted[DiveSeriesCount] = {};
            countPlotted(*whole, from, std::min(d->limit, count), plotted);
            k.reserve(plotted, buffers);
        }
    } else if (from >= 0) {
        // The count is not known yet: lists kept from the dive before are
        // written over, else the lists grow as the walk goes.
        k.reuse(buffers);
    }
    auto start = [&](const m_float &r, int s) { if (r.valid) k.add(s, 0.0, r.value); };
    start(rec.m_depth, SeriesDepth);
    start(rec.m_setpoint, SeriesSetpoint);
    start(rec.m_po2Sensor1, SeriesPo2Sensor1);
    start(rec.m_po2Sensor2, SeriesPo2Sensor2);
    start(rec.m_hpDil, SeriesHpDil);
    start(rec.m_hpO2, SeriesHpO2);
    start(rec.m_waterTemperature, SeriesWaterTemperature);
    start(rec.m_decoCeiling, SeriesDecoCeiling);
    start(rec.m_snib0Po2, SeriesSnib0Po2);
    start(rec.m_snib1Po2, SeriesSnib1Po2);
    if (rec.m_alarmOutputs.valid)
        k.add(SeriesAlarm, 0.0, double(rec.m_alarmOutputs.value));

    st.m_hpDilStats = RunningStats(rec.m_hpDil);
    st.m_hpO2Stats = RunningStats(rec.m_hpO2);
    st.m_depthStats = RunningStats(rec.m_depth);
    st.m_otuStats = RunningStats(rec.m_otu);
    st.m_q61DepthStats = RunningStats(rec.m_q61Depth);
    st.m_q61OtuStats = RunningStats(rec.m_q61Otu);
    if (rec.m_q61Temperature.valid)
        st.m_tempAtNewMaxDepth = rec.m_q61Temperature.value;
}

DiveGraphWalker::~DiveGraphWalker() = default;

void DiveGraphWalker::walk(const EventRecord *e, int count)
{
    Run &r = *d;
    int end = std::min(r.limit, count);
    if (r.stopped || r.from < 0 || end <= r.from)
        return;
    DiveGraphWalk &w = r.w;
    DiveGraphStats &st = w.stats;
    DiveSummaryRecord &rec = r.rec;
    Walker &k = r.k;
    if (!r.started) {
        r.started = true;
        w.walked = true;
        const double t0 = double(e[r.from].time);
        r.t0Minutes = (t0 / 1000.0) / 60.0;
        r.base = clampedSeconds(t0);
        r.lastTime = e[r.from].time;
        r.x = r.minutesOf(r.lastTime);
        r.next = r.from;
    }
    // The stretch runs on locals, written back at its end: kept in the
    // walker, every event would load and store them through memory.
    bool q61 = r.q61, ss0 = r.ss0, ss1 = r.ss1;
    quint32 mainClock = r.mainClock, q61Clock = r.q61Clock;
    const quint32 base = r.base;
    const double t0Minutes = r.t0Minutes;
    // The minutes of an event's time: events of one moment share their
    // time, so they are worked out once per moment, and only for events
    // that draw.
    qint64 lastTime = r.lastTime;
    double x = r.x;
    auto minutes = [&](qint64 time) {
        if (time != lastTime) {
            lastTime = time;
            x = (double(time) / 1000.0) / 60.0 - t0Minutes;
        }
        return x;
    };
    // Kept in memory one by one: as locals the compiler packs them into
    // one vector that each event stores a part of and loads whole, a
    // store-to-load forwarding stall on every event.
    float *const lastTemps = k.lastTemps;
    float &lastTemp = lastTemps[0], &lastQ61Temp = lastTemps[1], &lastQ61WaterTemp = lastTemps[2];
    double highestPo2 = r.highestPo2;
    auto raisePo2 = [&](float v) {
        if (std::isfinite(v) && v > highestPo2)
            highestPo2 = v;
    };
    auto tempRule = [&] {
        st.m_tempAtNewMaxDepth = std::min({st.m_tempAtNewMaxDepth, lastTemp, lastQ61Temp, lastQ61WaterTemp});
    };
    auto alarmPoint = [&](double at) {
        const float depth = st.m_q61DepthStats.valid ? st.m_q61DepthStats.last
                            : st.m_depthStats.valid  ? st.m_depthStats.last
                                                     : 0.0f;
        k.run[SeriesAlarm].push(at, depth);
        w.alarmSeen = true;
    };
    auto snibSs = [&](bool pod1, qint64 time, float f) {
        const int s = pod1 ? SeriesSnib1Po2 : SeriesSnib0Po2;
        m_float &v = pod1 ? rec.m_snib1SsPo2 : rec.m_snib0SsPo2;
        bool &flag = pod1 ? ss1 : ss0;
        if (!flag) {
            // The switch-over value replaces the plain readings drawn so far.
            k.clear(s);
            if (v.valid)
                k.run[s].push(0.0, v.value);
        }
        k.sample(v, minutes(time), s, f);
        raisePo2(f);
        flag = true;
    };
    int blockEnd = r.next;
    // A stop ends the walk on its event: both loops end without a test
    // of their own per event.
    auto stopAt = [&](int i) {
        r.stopped = true;
        r.next = i;
        end = blockEnd = i;
    };
    int i = r.next;
    while (i < end) {
        blockEnd = std::min(end, i + kBlock);
        k.ensure(kBlockRoom);
        for (; i < blockEnd; ++i) {
            const EventRecord &ev = e[i];
            const quint16 id = quint16(ev.code);
            const quint8 act = kActs.of(q61, id);
            if (act == ActNone)
                continue;
            const quint32 value = quint32(ev.value);
            const float f = logFloat(value);
            switch (act) {
            case ActQ61Header: q61 = true; break;
            case ActMainClock: mainClock = base + value - clampedSeconds(double(ev.time)); break;
            case ActState:
                if (((value >> 8) & 0xFF) != 4)
                    stopAt(i);
                break;
            case ActLoopPressure: rec.m_loopPressure.set(f); break;
            case ActDepth:
                st.m_depthStats.add(f);
                k.sample(rec.m_depth, minutes(ev.time), SeriesDepth, f);
                if (rec.m_depthMax.setMax(f))
                    tempRule();
                break;
            case ActDeco: k.sample(rec.m_decoCeiling, minutes(ev.time), SeriesDecoCeiling, f); break;
            case ActAlarm:
                if ((value & 0x1000) && !(rec.m_alarmOutputs.value & 0x1000))
                    alarmPoint(minutes(ev.time));
                rec.m_alarmOutputs.set(value);
                break;
            case ActQ61Clock: q61Clock = base + value - clampedSeconds(double(ev.time)); break;
            case ActQ61Stop: stopAt(i); break;
            case ActQ61Pressure: rec.m_q61Pressure.set(f); break;
            case ActQ61Depth:
                st.m_q61DepthStats.add(f);
                k.sample(rec.m_q61Depth, minutes(ev.time), SeriesDepth, f);
                if (rec.m_q61DepthMax.setMax(f))
                    tempRule();
                break;
            case ActQ61MainDepth:
                st.m_q61DepthStats.add(f);
                if (!rec.m_q61Depth.valid)
                    k.scratch.append(QPointF(0.0, f));
                k.scratch.append(QPointF(minutes(ev.time), f));
                rec.m_q61Depth.set(f);
                if (rec.m_q61DepthMax.setMax(f))
                    tempRule();
                break;
            case ActQ61Temperature:
                k.sample(rec.m_q61Temperature, minutes(ev.time), SeriesWaterTemperature, f);
                lastQ61Temp = f;
                break;
            case ActQ61WaterTemperature: lastQ61WaterTemp = f; break;
            case ActQ61Deco: k.sample(rec.m_q61DecoCeiling, minutes(ev.time), SeriesDecoCeiling, f); break;
            case ActQ61AlarmInput:
                if (value & 0x200)
                    ++st.m_alarmInputCount;
                break;
            case ActQ61Alarm:
                if ((value & 0x2) && !(rec.m_q61AlarmOutput.value & 0x2))
                    alarmPoint(minutes(ev.time));
                rec.m_q61AlarmOutput.set(value);
                break;
            case ActSetpoint:
                k.sample(rec.m_setpoint, minutes(ev.time), SeriesSetpoint, f);
                raisePo2(f);
                break;
            case ActPo2Sensor1:
                k.sample(rec.m_po2Sensor1, minutes(ev.time), SeriesPo2Sensor1, f);
                raisePo2(f);
                break;
            case ActPo2Sensor2:
                k.sample(rec.m_po2Sensor2, minutes(ev.time), SeriesPo2Sensor2, f);
                raisePo2(f);
                break;
            case ActHpDil:
                st.m_hpDilStats.add(f);
                k.sample(rec.m_hpDil, minutes(ev.time), SeriesHpDil, f);
                break;
            case ActHpO2:
                st.m_hpO2Stats.add(f);
                k.sample(rec.m_hpO2, minutes(ev.time), SeriesHpO2, f);
                break;
            case ActTemperature:
                k.sample(rec.m_waterTemperature, minutes(ev.time), SeriesWaterTemperature, f);
                lastTemp = f;
                break;
            case ActOtu: st.m_otuStats.add(f); break;
            case ActSnib0:
                if (!ss0) {
                    k.sample(rec.m_snib0Po2, minutes(ev.time), SeriesSnib0Po2, f);
                    raisePo2(f);
                }
                break;
            case ActSnib1:
                if (!ss1) {
                    k.sample(rec.m_snib1Po2, minutes(ev.time), SeriesSnib1Po2, f);
                    raisePo2(f);
                }
                break;
            case ActSnib0Ss: snibSs(false, ev.time, f); break;
            case ActSnib1Ss: snibSs(true, ev.time, f); break;
            default: break;
            }
        }
    }
    if (!r.stopped)
        r.next = i;
    r.q61 = q61;
    r.ss0 = ss0;
    r.ss1 = ss1;
    r.mainClock = mainClock;
    r.q61Clock = q61Clock;
    r.lastTime = lastTime;
    r.x = x;
    r.highestPo2 = highestPo2;
}

DiveGraphWalk DiveGraphWalker::finish(const EventRecord *e, int count)
{
    walk(e, count);
    Run &r = *d;
    DiveGraphWalk &w = r.w;
    DiveGraphStats &st = w.stats;
    DiveSummaryRecord &rec = r.rec;
    Walker &k = r.k;
    st.m_endIndex = r.stopped ? r.next : count;
    if (r.started) {
        const int last = r.stopped ? r.next : std::min(r.limit, count) - 1;
        const qint64 time = e[last].time;
        w.lastX = time == r.lastTime ? r.x : r.minutesOf(time);
        w.highestPo2 = r.highestPo2;
    }
    if (st.m_endIndex < st.m_firstIndex)
        st.m_endIndex = st.m_firstIndex;
    const double mainMax = rec.m_depthMax.valid ? finiteOr(rec.m_depthMax.value, 0.0) : 0.0;
    const double q61Max = rec.m_q61DepthMax.valid ? finiteOr(rec.m_q61DepthMax.value, 0.0) : 0.0;
    st.m_maxDepth = float(std::max(mainMax, q61Max));
    if (r.q61 && k.run[SeriesDepth].used < 2 && !k.scratch.isEmpty()) {
        k.clear(SeriesDepth);
        for (const QPointF &p : qAsConst(k.scratch))
            k.add(SeriesDepth, p.x(), p.y());
    }
    st.m_avgDepth = k.run[SeriesDepth].used == 0
                        ? 0.0f
                        : float(seriesAverage(k.run[SeriesDepth].out, k.run[SeriesDepth].used));

    w.depthTop = std::clamp(std::ceil(double(st.m_maxDepth)), 20.0, kDepthScaleLimit);
    st.m_duration = float(w.lastX);
    w.end = std::max(std::ceil(60.0 * w.lastX) / 60.0, 0.5);

    auto close = [&](const m_float &v, int s) { if (v.valid) k.add(s, w.end, v.value); };
    close(rec.m_depth, SeriesDepth);
    close(rec.m_setpoint, SeriesSetpoint);
    close(rec.m_po2Sensor1, SeriesPo2Sensor1);
    close(rec.m_po2Sensor2, SeriesPo2Sensor2);
    close(rec.m_hpDil, SeriesHpDil);
    close(rec.m_hpO2, SeriesHpO2);
    close(rec.m_waterTemperature, SeriesWaterTemperature);
    close(rec.m_decoCeiling, SeriesDecoCeiling);
    close(r.ss0 ? rec.m_snib0SsPo2 : rec.m_snib0Po2, SeriesSnib0Po2);
    close(r.ss1 ? rec.m_snib1SsPo2 : rec.m_snib1Po2, SeriesSnib1Po2);

    k.finish();
    if (m_buffers)
        for (int s = 0; s < DiveSeriesCount; ++s)
            m_buffers->points[s] = w.points[s];
    st.m_startRtc = int(r.q61 && r.q61Clock != 0 ? r.q61Clock : r.mainClock);
    w.selected = w.alarmSeen ? SeriesAlarm : SeriesDepth;
    return std::move(w);
}

DiveGraphWalk walkDiveGraph(const QVector<EventRecord> *events, int from, int to, DiveSummaryRecord &rec,
                            DiveGraphBuffers *buffers)
{
    if (!events) {
        DiveGraphWalk w;
        w.stats.m_firstIndex = w.stats.m_endIndex = from;
        return w;
    }
    DiveGraphWalker walker(from, to, rec, buffers, events);
    return walker.finish(events->constData(), events->size());
}

double seriesAverage(const QVector<QPointF> &points) { return seriesAverage(points.constData(), points.size()); }

double seriesAverage(const QPointF *p, int count)
{
    if (count <= 0)
        return 0.0;
    const double span = p[count - 1].x() - p[0].x();
    if (!(span > 0))
        return 0.0;
    QPointF prev = p[0];
    double sum = 0.0;
    for (int i = 1; i < count; ++i) {
        if (p[i].x() > prev.x()) {
            sum += (prev.y() + p[i].y()) * 0.5 * (p[i].x() - prev.x()) * (1.0 / span);
            prev = p[i];
        }
    }
    return sum;
}

SeriesMask decodeSeriesMask(const QByteArray &mask)
{
    SeriesMask m;
    m.selected = 0;
    for (int i = 0; i < DiveSeriesCount; ++i) {
        if (i < mask.size()) {
            const quint8 b = quint8(mask.at(i));
            m.visible[i] = b & 0x01;
            if (b & 0x02)
                m.selected = i;
        } else {
            m.visible[i] = true;
        }
    }
    return m;
}
