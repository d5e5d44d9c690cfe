#include "logview/divegraphwalk.h"

#include "core/uninitializedvector.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <cstring>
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

// The points of one series, written through a pointer into storage sized
// once from the count of events that can add one, so a long dive does not
// regrow its lists: a list kept from an earlier walk when no graph shares it
// any more, written over as it stands (take() cuts it to the points of this
// walk), else fresh storage that is not zeroed first, as the walk writes
// every point it keeps.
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
            if (v.size() < n)
                v.resize(n);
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
    Q_ALWAYS_INLINE void push(double x, double y)
    {
        if (Q_UNLIKELY(used == cap))
            grow();
        out[used++] = QPointF(x, y);
    }
    Q_NEVER_INLINE void grow() { reserve(std::max(16, cap * 2), nullptr); }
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

struct Walker
{
    DiveGraphWalk &w;
    DiveSummaryRecord &rec;
    QVector<QPointF> scratch;
    PointRun run[DiveSeriesCount];

    Q_ALWAYS_INLINE void add(int s, double x, double y) { run[s].push(x, y); }
    void clear(int s) { run[s].used = 0; }
    // Room for what the walk can add: the counted events, the start point a
    // first sample or the SS switch adds, and the closing point.
    void reserve(const int *count, DiveGraphBuffers *spare)
    {
        for (int s = 0; s < DiveSeriesCount; ++s)
            run[s].reserve(run[s].used + count[s] + 4, spare ? &spare->points[s] : nullptr);
    }
    // Lists kept from the dive shown before are written over as they are,
    // without a pass over the events to count this dive's points first: a
    // series longer than the last one grows its list by doubling.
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
    Q_ALWAYS_INLINE void sample(m_float &r, double x, int s, float v)
    {
        if (s >= 0) {
            if (!r.valid)
                add(s, 0.0, v);
            add(s, x, v);
        }
        r.set(v);
    }
    void raisePo2(float v)
    {
        if (std::isfinite(v) && v > w.highestPo2)
            w.highestPo2 = v;
    }
};

// Which series an event id can add points to, looked up by the id's high
// byte (0x01, 0x60, 0x80) and then its low byte; slot 0 is "none".
struct PlottedIds
{
    quint8 page[256] = {};
    quint8 slot[4][256] = {};
    PlottedIds()
    {
        const struct { quint16 id; int series; } ids[] = {
            {0x129, SeriesDepth}, {0x8008, SeriesDepth}, {0x128, SeriesSetpoint},
            {0x12B, SeriesPo2Sensor1}, {0x12C, SeriesPo2Sensor2}, {0x12E, SeriesHpDil},
            {0x12D, SeriesHpO2}, {0x132, SeriesWaterTemperature}, {0x8004, SeriesWaterTemperature},
            {0x14F, SeriesDecoCeiling}, {0x1FC, SeriesDecoCeiling}, {0x8019, SeriesDecoCeiling},
            {0x6000, SeriesSnib0Po2}, {0x6038, SeriesSnib0Po2}, {0x6001, SeriesSnib1Po2},
            {0x6039, SeriesSnib1Po2}, {0x109, SeriesAlarm}, {0x8085, SeriesAlarm}};
        page[0x01] = 1;
        page[0x60] = 2;
        page[0x80] = 3;
        for (const auto &i : ids)
            slot[page[i.id >> 8]][i.id & 0xFF] = quint8(i.series + 1);
    }
};

// How many events of [from, end) can add a point to each series, so a long
// dive sizes its lists once instead of regrowing and copying them.
void countPlotted(const QVector<EventRecord> &events, int from, int end, int *count)
{
    static const PlottedIds lookup;
    int tally[DiveSeriesCount + 1] = {};
    const EventRecord *e = events.constData();
    for (int i = from; i < end; ++i) {
        const quint16 id = quint16(e[i].code);
        ++tally[lookup.slot[lookup.page[id >> 8]][id & 0xFF]];
    }
    for (int s = 0; s < DiveSeriesCount; ++s)
        count[s] = tally[s + 1];
}

} // namespace

DiveGraphWalk walkDiveGraph(const QVector<EventRecord> *events, int from, int to, DiveSummaryRecord &rec,
                            DiveGraphBuffers *buffers)
{
    DiveGraphWalk w;
    DiveGraphStats &st = w.stats;
    st.m_firstIndex = st.m_endIndex = from;
    if (!events)
        return w;
    w.hasEvents = true;
    const int count = events->size();
    st.m_endIndex = count;
    rec.m_depthMax = rec.m_depth;
    rec.m_q61DepthMax = rec.m_q61Depth;

    Walker k{w, rec, {}, {}};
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

    // A negative from (a damaged database row) walks nothing, like one past the end.
    int end = -1;
    if (from >= 0 && from < to && to <= count)
        end = to;
    else if (from >= 0 && from < count)
        end = count;

    bool q61 = false, ss0 = false, ss1 = false;
    quint32 mainClock = 0, q61Clock = 0;
    if (end >= 0) {
        w.walked = true;
        if (!k.reuse(buffers)) {
            int plotted[DiveSeriesCount] = {};
            countPlotted(*events, from, end, plotted);
            k.reserve(plotted, buffers);
        }
        const double t0 = double(events->at(from).time);
        const quint32 base = clampedSeconds(t0);
        float lastTemp = 100.0f, lastQ61Temp = 100.0f, lastQ61WaterTemp = 100.0f;
        auto tempRule = [&] {
            st.m_tempAtNewMaxDepth = std::min({st.m_tempAtNewMaxDepth, lastTemp, lastQ61Temp, lastQ61WaterTemp});
        };
        auto alarmPoint = [&](double x) {
            const float depth = st.m_q61DepthStats.valid ? st.m_q61DepthStats.last
                                : st.m_depthStats.valid  ? st.m_depthStats.last
                                                         : 0.0f;
            k.add(SeriesAlarm, x, depth);
            w.alarmSeen = true;
        };
        double x = 0.0;
        // Events of one moment share their time: its minutes are worked out
        // once per moment, not once per event.
        qint64 lastTime = 0;
        bool haveTime = false;
        for (int i = from; i < end; ++i) {
            const EventRecord &e = events->at(i);
            const quint16 id = quint16(e.code);
            const quint32 value = quint32(e.value);
            const float f = logFloat(value);
            const double t = double(e.time);
            if (!haveTime || e.time != lastTime) {
                x = (t / 1000.0) / 60.0 - (t0 / 1000.0) / 60.0;
                lastTime = e.time;
                haveTime = true;
            }
            // Only the clock events need their time in whole seconds.
            auto clock = [&] { return base + value - clampedSeconds(t); };
            if (id == 0x8000) {
                q61 = true;
                continue;
            }
            bool stop = false;
            if (!q61) {
                switch (id) {
                case 0x1E8: mainClock = clock(); break;
                case 0x106: stop = ((value >> 8) & 0xFF) != 4; break;
                case 0x10D: rec.m_loopPressure.set(f); break;
                case 0x129:
                    st.m_depthStats.add(f);
                    k.sample(rec.m_depth, x, SeriesDepth, f);
                    if (rec.m_depthMax.setMax(f))
                        tempRule();
                    break;
                case 0x14F:
                case 0x1FC: k.sample(rec.m_decoCeiling, x, SeriesDecoCeiling, f); break;
                case 0x109:
                    if ((value & 0x1000) && !(rec.m_alarmOutputs.value & 0x1000))
                        alarmPoint(x);
                    rec.m_alarmOutputs.set(value);
                    break;
                default: break;
                }
            } else {
                switch (id) {
                case 0x800D:
                case 0x800A: q61Clock = clock(); break;
                case 0x800B: stop = true; break;
                case 0x8003: rec.m_q61Pressure.set(f); break;
                case 0x8008:
                    st.m_q61DepthStats.add(f);
                    k.sample(rec.m_q61Depth, x, SeriesDepth, f);
                    if (rec.m_q61DepthMax.setMax(f))
                        tempRule();
                    break;
                case 0x129:
                    st.m_q61DepthStats.add(f);
                    if (!rec.m_q61Depth.valid)
                        k.scratch.append(QPointF(0.0, f));
                    k.scratch.append(QPointF(x, f));
                    rec.m_q61Depth.set(f);
                    if (rec.m_q61DepthMax.setMax(f))
                        tempRule();
                    break;
                case 0x8004:
                    k.sample(rec.m_q61Temperature, x, SeriesWaterTemperature, f);
                    lastQ61Temp = f;
                    break;
                case 0x8070: lastQ61WaterTemp = f; break;
                case 0x8019: k.sample(rec.m_q61DecoCeiling, x, SeriesDecoCeiling, f); break;
                case 0x8084:
                    if (value & 0x200)
                        ++st.m_alarmInputCount;
                    break;
                case 0x8085:
                    if ((value & 0x2) && !(rec.m_q61AlarmOutput.value & 0x2))
                        alarmPoint(x);
                    rec.m_q61AlarmOutput.set(value);
                    break;
                default: break;
                }
            }
            if (stop) {
                st.m_endIndex = i;
                break;
            }
            switch (id) {
            case 0x128: k.sample(rec.m_setpoint, x, SeriesSetpoint, f); k.raisePo2(f); break;
            case 0x12B: k.sample(rec.m_po2Sensor1, x, SeriesPo2Sensor1, f); k.raisePo2(f); break;
            case 0x12C: k.sample(rec.m_po2Sensor2, x, SeriesPo2Sensor2, f); k.raisePo2(f); break;
            case 0x12E: st.m_hpDilStats.add(f); k.sample(rec.m_hpDil, x, SeriesHpDil, f); break;
            case 0x12D: st.m_hpO2Stats.add(f); k.sample(rec.m_hpO2, x, SeriesHpO2, f); break;
            case 0x132:
                k.sample(rec.m_waterTemperature, x, SeriesWaterTemperature, f);
                lastTemp = f;
                break;
            case 0x1E5: st.m_otuStats.add(f); break;
            case 0x6000:
            case 0x6001: {
                const bool pod1 = id == 0x6001;
                if (!(pod1 ? ss1 : ss0)) {
                    k.sample(pod1 ? rec.m_snib1Po2 : rec.m_snib0Po2, x, pod1 ? SeriesSnib1Po2 : SeriesSnib0Po2, f);
                    k.raisePo2(f);
                }
                break;
            }
            case 0x6038:
            case 0x6039: {
                const bool pod1 = id == 0x6039;
                const int s = pod1 ? SeriesSnib1Po2 : SeriesSnib0Po2;
                m_float &r = pod1 ? rec.m_snib1SsPo2 : rec.m_snib0SsPo2;
                bool &flag = pod1 ? ss1 : ss0;
                if (!flag) {
                    // The switch-over value replaces the plain readings drawn so far.
                    k.clear(s);
                    if (r.valid)
                        k.add(s, 0.0, r.value);
                }
                k.sample(r, x, s, f);
                k.raisePo2(f);
                flag = true;
                break;
            }
            default: break;
            }
        }
        w.lastX = x;
    }

    if (st.m_endIndex < st.m_firstIndex)
        st.m_endIndex = st.m_firstIndex;
    const double mainMax = rec.m_depthMax.valid ? finiteOr(rec.m_depthMax.value, 0.0) : 0.0;
    const double q61Max = rec.m_q61DepthMax.valid ? finiteOr(rec.m_q61DepthMax.value, 0.0) : 0.0;
    st.m_maxDepth = float(std::max(mainMax, q61Max));
    if (q61 && k.run[SeriesDepth].used < 2 && !k.scratch.isEmpty()) {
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

    auto close = [&](const m_float &r, int s) { if (r.valid) k.add(s, w.end, r.value); };
    close(rec.m_depth, SeriesDepth);
    close(rec.m_setpoint, SeriesSetpoint);
    close(rec.m_po2Sensor1, SeriesPo2Sensor1);
    close(rec.m_po2Sensor2, SeriesPo2Sensor2);
    close(rec.m_hpDil, SeriesHpDil);
    close(rec.m_hpO2, SeriesHpO2);
    close(rec.m_waterTemperature, SeriesWaterTemperature);
    close(rec.m_decoCeiling, SeriesDecoCeiling);
    close(ss0 ? rec.m_snib0SsPo2 : rec.m_snib0Po2, SeriesSnib0Po2);
    close(ss1 ? rec.m_snib1SsPo2 : rec.m_snib1Po2, SeriesSnib1Po2);

    k.finish();
    if (buffers)
        for (int s = 0; s < DiveSeriesCount; ++s)
            buffers->points[s] = w.points[s];
    st.m_startRtc = int(q61 && q61Clock != 0 ? q61Clock : mainClock);
    w.selected = w.alarmSeen ? SeriesAlarm : SeriesDepth;
    return w;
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
