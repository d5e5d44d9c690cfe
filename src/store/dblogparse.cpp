// Log parsing of the dive-folder scan: one log file into Redbox fields and Dives rows.
#include "store/dbscanfilefoldertask.h"

#include "core/conversions.h"
#include "core/datetime2000.h"
#include "core/valuerecords.h"
#include "formats/eventcodes.h"
#include "formats/redboxlogfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

quint16 codeOf(const EventRecord &e) { return quint16(e.code); }
quint32 u32Of(const EventRecord &e) { return quint32(e.value); }

float floatOf(const EventRecord &e)
{
    const quint32 bits = u32Of(e);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Unit clock at the log's time zero, from a clock event.
double clockStart(const EventRecord &e) { return double(u32Of(e)) - double(e.time) * 0.001; }

QDateTime clockDate(double start)
{
    // Seconds before 2000 cannot be held by the unit clock; keep them at its zero.
    const double secs = std::trunc(start);
    const quint32 s = secs <= 0 ? 0u : (secs >= 4294967295.0 ? 0xFFFFFFFFu : quint32(secs));
    return DateTime2000(s).dateTime;
}

void takeFirst(m_ulong &r, const EventRecord &e)
{
    if (!r.valid)
        r.set(u32Of(e));
}

// Rounds as qRound does; a value no int holds (a NaN, an infinity or 1e30
// read from a damaged or hostile log) goes through the core's clamping
// conversion instead of an out-of-range cast.
int roundedValue(double x)
{
    constexpr double Safe = 2147483000.0;
    return x > -Safe && x < Safe ? qRound(x) : roundToInt32(x);
}

double durationMinutes(qint64 startMs, qint64 endMs)
{
    return endMs > startMs ? double(endMs - startMs) * 0.001 / 60.0 : 0.0;
}

// Per-dive values of the Q44 logs; only the first of each counts.
struct Q44DiveValues
{
    m_float depth{};
    m_float ceiling{};
    m_float surfP{};
    m_opt_int diveMode{};
    m_opt_int diveFlag{};
    m_opt_int decoEnable{};
    m_opt_int decoModel{};
    m_opt_int gfe{};
    m_float gfl{};
    m_float gfh{};

    void take(const EventRecord &e)
    {
        switch (codeOf(e)) {
        case EventCode::Depth:
        case EventCode::Q44Depth:
            depth.setMax(floatOf(e));
            break;
        case EventCode::Q44Ceiling:
            ceiling.setMax(floatOf(e));
            break;
        case EventCode::Q44SurfacePressure:
            if (!surfP.valid)
                surfP.set(floatOf(e));
            break;
        case EventCode::Q44DiveMode:
            if (!diveMode.valid)
                diveMode.set(e.value);
            break;
        case EventCode::Q44DiveFlag:
            if (!diveFlag.valid)
                diveFlag.set(e.value);
            break;
        case EventCode::Q44DecoEnable:
            if (!decoEnable.valid)
                decoEnable.set(e.value);
            break;
        case EventCode::Q44DecoModel:
            if (!decoModel.valid)
                decoModel.set(e.value);
            break;
        case EventCode::Q44Gfe:
            if (!gfe.valid)
                gfe.set(e.value);
            break;
        case EventCode::Q44Gfl:
            if (!gfl.valid)
                gfl.set(floatOf(e));
            break;
        case EventCode::Q44Gfh:
            if (!gfh.valid)
                gfh.set(floatOf(e));
            break;
        default:
            break;
        }
    }

    void fill(DiveRecord &d) const
    {
        d.maxDepth = roundedValue(double(depth.get()) + 0.5);
        d.maxCeiling = roundedValue(double(ceiling.get()));
        d.surfP = surfP.get();
        d.diveMode = diveMode.get();
        d.diveFlag = diveFlag.get();
        d.decoEnable = decoEnable.get();
        d.decoModel = decoModel.get();
        if (decoModel.valid && decoModel.value == 1) {
            d.GFE = gfe.get();
            d.GFL = gfl.get();
            d.GFH = gfh.get();
        }
    }
};

struct UnitWords
{
    m_ulong serial{};
    m_ulong firmware{};
    m_ulong id[4]{};

    void write(RedboxRecord &row, bool hexSerial) const
    {
        if (serial.valid)
            row.sn = hexSerial ? QString::asprintf("%lX", ulong(serial.value)) : QString::number(serial.value);
        if (id[0].valid && id[1].valid && id[2].valid && id[3].valid)
            row.uuid = QString::asprintf("%08lX-%08lX-%08lX-%08lX", ulong(id[0].value), ulong(id[1].value),
                                         ulong(id[2].value), ulong(id[3].value));
        if (firmware.valid)
            row.fwVer = QString::asprintf("0x%08lX", ulong(firmware.value));
    }
};

// What tells the two multi-dive log types apart: the codes of their unit
// facts and dive start, where their event walk begins, and how the serial reads.
struct UnitLogCodes
{
    quint16 serial;
    quint16 firmware;
    quint16 firstIdWord; // the four identifier words have consecutive codes
    quint16 primaryClock;
    quint16 diveMarker;
    qint32 diveStartValue;
    int firstIndex;
    bool hexSerial;
};

const UnitLogCodes kZvkCodes{EventCode::Serial,       EventCode::Firmware,  EventCode::IdWord1,
                             EventCode::PrimaryClock, EventCode::DiveState, EventCode::DiveStarts,
                             1,                       true};
const UnitLogCodes kQ44Codes{EventCode::Q44Serial, EventCode::Q44Firmware, EventCode::Q44IdWord1,
                             EventCode::Q44Clock,  EventCode::Q44Marker,   EventCode::Q44DiveStarts,
                             2,                    false};

// The log's clock: the preferred start when there is one, else the other.
void settleClock(RedboxRecord &row, const m_double &preferred, const m_double &other)
{
    if (preferred.valid)
        row.sysRTC = clockDate(preferred.value);
    else if (other.valid)
        row.sysRTC = clockDate(other.value);
}

// Walks a log for its unit facts and clocks and hands every dive start to
// addDive, which returns the index where that dive's walk stopped: the event
// after its end event. The walk goes on at that very event, since a unit
// that starts a new dive at once logs that start right after the end; a
// dropped dive (returned index at or before its start) goes on after its start.
template <class AddDive>
void walkUnitLog(RedboxRecord &row, const QVector<EventRecord> &ev, const UnitLogCodes &c, AddDive addDive)
{
    UnitWords words;
    m_double primary{}, secondary{};
    for (int i = c.firstIndex; i < ev.size(); ++i) {
        const EventRecord &e = ev.at(i);
        const quint16 code = codeOf(e);
        if (code == c.serial) {
            takeFirst(words.serial, e);
        } else if (code == c.firmware) {
            takeFirst(words.firmware, e);
        } else if (code >= c.firstIdWord && code < c.firstIdWord + 4) {
            takeFirst(words.id[code - c.firstIdWord], e);
        } else if (code == c.primaryClock || code == EventCode::SecondaryClock) {
            // Dives that start before the other clock is seen are timed from this one.
            m_double &start = code == EventCode::SecondaryClock ? secondary : primary;
            if (!start.valid) {
                start.set(clockStart(e));
                row.sysRTC = clockDate(start.value);
            }
        } else if (code == c.diveMarker && e.value == c.diveStartValue) {
            i = std::max(i, addDive(i) - 1);
            row.diveCount += 1;
        }
    }
    words.write(row, c.hexSerial);
    settleClock(row, secondary, primary);
}

} // namespace

namespace {

// Set while a worker walks a log ahead of the scan: the dives its walk
// finds are kept for the scan thread to insert, not written.
thread_local QVector<DiveRecord> *t_collectedDives = nullptr;

} // namespace

DbScanFileFolderTask::DiveCollector::DiveCollector(QVector<DiveRecord> &into) : m_previous(t_collectedDives)
{
    t_collectedDives = &into;
}

DbScanFileFolderTask::DiveCollector::~DiveCollector() { t_collectedDives = m_previous; }

bool DbScanFileFolderTask::insertDive(DivesTable &dives, const DiveRecord &d)
{
    if (t_collectedDives) {
        t_collectedDives->append(d);
        return true;
    }
    const bool ok = dives.insert(d);
    if (!ok)
        m_diveInsertFailed = true;
    return ok;
}

bool DbScanFileFolderTask::parseLogFile(RedboxRecord &row, DivesTable &dives)
{
    return parseLogFile(row, dives, nullptr, 0);
}

bool DbScanFileFolderTask::parseLogFile(RedboxRecord &row, DivesTable &dives, const RedboxLogFile *preRead,
                                        int preReadResult)
{
    if (row.fkRedbox == 0 || row.parseCount > 0 || row.DUP != 0)
        return false;
    RedboxLogFile own;
    const int rc = preRead ? preReadResult : own.readLogFile(row.fileNamePath, true);
    const RedboxLogFile &reader = preRead ? *preRead : own;
    bool result = false;
    if (rc > 0 && reader.kind() >= 1 && reader.kind() <= 4 && reader.loaded() && !reader.events().isEmpty()) {
        const EventRecord &first = reader.events().first();
        if (codeOf(first) == EventCode::LogNumber)
            result = parseZvkLog(row, dives, reader);
        else if (codeOf(first) == EventCode::Q44Marker && first.value == EventCode::Q44LogStart)
            result = parseQ44Log(row, dives, reader);
        else if (codeOf(first) == EventCode::Q44Marker && first.value == EventCode::Q44DiveStarts)
            result = parseQ44SingleDiveLog(row, dives, reader);
    }
    row.parseCount += 1;
    row.touchModDate();
    return result;
}

bool DbScanFileFolderTask::parseZvkLog(RedboxRecord &row, DivesTable &dives, const RedboxLogFile &reader)
{
    const QVector<EventRecord> &ev = reader.events();
    if (ev.isEmpty())
        return false;
    row.rType = 1;
    row.eventCount = ev.size();
    row.rNum = ev.at(0).value;
    walkUnitLog(row, ev, kZvkCodes, [&](int i) { return addZvkDive(row, dives, reader, i); });
    return true;
}

int DbScanFileFolderTask::addZvkDive(RedboxRecord &row, DivesTable &dives, const RedboxLogFile &reader, int start)
{
    const QVector<EventRecord> &ev = reader.events();
    const int n = ev.size();
    if (start < 0 || start >= n)
        return n;
    DiveRecord d;
    d.fkRedboxItem = row.fkRedbox;
    d.idxStart = start;
    const qint64 startMs = ev.at(start).time;
    d.sysRTC = row.sysRTC.addMSecs(startMs);
    d.diveMode = 2;
    // Each highest value is taken as m_float::setMax takes it (the first
    // sample, then any greater one), by selects rather than branches: depth
    // and ceiling samples interleave in no order a branch could learn, and
    // this walk passes every event of every new log.
    float depth = 0.0f, ceiling = 0.0f;
    bool anyDepth = false, anyCeiling = false;
    const EventRecord *events = ev.constData();
    int i = start;
    for (; i < n; ++i) {
        if (i > start && codeOf(events[i - 1]) == EventCode::DiveState
            && events[i - 1].value == EventCode::DiveEnded)
            break;
        const EventRecord &e = events[i];
        const float v = floatOf(e);
        const bool isDepth = codeOf(e) == EventCode::Depth;
        const bool isCeiling = codeOf(e) == EventCode::Ceiling;
        depth = isDepth & (!anyDepth | (v > depth)) ? v : depth;
        anyDepth |= isDepth;
        ceiling = isCeiling & (!anyCeiling | (v > ceiling)) ? v : ceiling;
        anyCeiling |= isCeiling;
    }
    const qint64 lastMs = i > start ? events[i - 1].time : startMs;
    d.idxEnd = i;
    d.duration = durationMinutes(startMs, lastMs);
    d.maxDepth = roundedValue(double(anyDepth ? depth : 0.0f) + 0.5);
    d.maxCeiling = roundedValue(double(anyCeiling ? ceiling : 0.0f));
    insertDive(dives, d);
    return i;
}

bool DbScanFileFolderTask::parseQ44Log(RedboxRecord &row, DivesTable &dives, const RedboxLogFile &reader)
{
    const QVector<EventRecord> &ev = reader.events();
    if (ev.isEmpty())
        return false;
    row.rType = 3;
    row.eventCount = ev.size();
    // A log cut short after its start event has no log number to read.
    if (ev.size() > 1 && codeOf(ev.at(1)) == EventCode::LogNumber)
        row.rNum = ev.at(1).value;
    walkUnitLog(row, ev, kQ44Codes, [&](int i) { return addQ44Dive(row, dives, reader, i); });
    return true;
}

int DbScanFileFolderTask::addQ44Dive(RedboxRecord &row, DivesTable &dives, const RedboxLogFile &reader, int start)
{
    const QVector<EventRecord> &ev = reader.events();
    const int n = ev.size();
    if (start < 0 || start >= n)
        return n;
    // A dive start without its dive number (also one cut off at the end of a
    // truncated log) is dropped, never read past the last event.
    if (start + 1 >= n || codeOf(ev.at(start + 1)) != EventCode::LogNumber)
        return start;
    DiveRecord d;
    d.fkRedboxItem = row.fkRedbox;
    d.idxStart = start;
    const qint64 startMs = ev.at(start).time;
    d.sysRTC = row.sysRTC.addMSecs(startMs);
    d.diveNumber = ev.at(start + 1).value;
    Q44DiveValues v;
    qint64 lastMs = ev.at(start + 1).time;
    int i = start + 2;
    for (; i < n; ++i) {
        if (codeOf(ev.at(i - 1)) == EventCode::Q44Marker && ev.at(i - 1).value == EventCode::Q44DiveEnded)
            break;
        v.take(ev.at(i));
        lastMs = ev.at(i).time;
    }
    d.idxEnd = i;
    d.duration = durationMinutes(startMs, lastMs);
    v.fill(d);
    insertDive(dives, d);
    return i;
}

bool DbScanFileFolderTask::parseQ44SingleDiveLog(RedboxRecord &row, DivesTable &dives, const RedboxLogFile &reader)
{
    const QVector<EventRecord> &ev = reader.events();
    if (ev.isEmpty())
        return false;
    row.eventCount = ev.size();
    row.rType = 4;
    // The dive number follows the start event; a log cut before it is no dive.
    if (ev.size() < 2 || codeOf(ev.at(1)) != EventCode::LogNumber)
        return false;
    DiveRecord d;
    d.fkRedboxItem = row.fkRedbox;
    d.diveNumber = ev.at(1).value;
    Q44DiveValues v;
    m_double clockA{}, clockD{};
    for (int i = 2; i < ev.size(); ++i) {
        const EventRecord &e = ev.at(i);
        v.take(e);
        if (codeOf(e) == EventCode::Q44DiveClock && !clockA.valid)
            clockA.set(clockStart(e));
        else if (codeOf(e) == EventCode::Q44Clock && !clockD.valid)
            clockD.set(clockStart(e));
    }
    row.diveCount += 1;
    settleClock(row, clockA, clockD);
    d.idxStart = 0;
    d.idxEnd = ev.size();
    d.sysRTC = row.sysRTC;
    d.duration = durationMinutes(0, ev.last().time);
    v.fill(d);
    insertDive(dives, d);
    return true;
}
