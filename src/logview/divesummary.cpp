#include "logview/divesummary.h"

#include "core/datetime2000.h"
#include "logview/logvocabulary.h"

#include <cmath>
#include <cstring>


DiveSummaryRecord::DiveSummaryRecord()
{
    for (m_float *f : {&m_loopPressure, &m_depth, &m_depthMax, &m_setpoint, &m_po2Sensor1, &m_po2Sensor2,
                       &m_hpDil, &m_hpO2, &m_waterTemperature, &m_decoCeiling, &m_otu, &m_q61Pressure,
                       &m_q61Depth, &m_q61DepthMax, &m_q61Temperature, &m_q61DecoCeiling, &m_q61Otu,
                       &m_snib0Po2, &m_snib0SsPo2, &m_snib1Po2, &m_snib1SsPo2, &m_snib2Po2, &m_snib2SsPo2,
                       &m_snib3Po2, &m_snib3SsPo2})
        f->clear();
    for (m_ulong *u : {&m_alarmInputs, &m_alarmOutputs, &m_q61AlarmInput0, &m_q61AlarmOutput})
        u->clear();
}

DiveSummaryRecord &DiveSummaryRecord::operator=(const DiveSummaryRecord &o)
{
    if (this == &o)
        return *this;
    const m_float loop = m_loopPressure;
    const m_float q61 = m_q61Pressure;
    std::memcpy(static_cast<void *>(this), &o, sizeof *this);
    m_loopPressure = loop;
    m_q61Pressure = q61;
    return *this;
}

bool DiveSummaryRecord::apply(quint16 id, quint32 value)
{
    const float f = logFloat(value);
    switch (id) {
    case 0x10D: m_loopPressure.set(f); break;
    case 0x129: m_depth.set(f); m_depthMax.setMax(f); break;
    case 0x128: m_setpoint.set(f); break;
    case 0x12B: m_po2Sensor1.set(f); break;
    case 0x12C: m_po2Sensor2.set(f); break;
    case 0x12E: m_hpDil.set(f); break;
    case 0x12D: m_hpO2.set(f); break;
    case 0x132: m_waterTemperature.set(f); break;
    case 0x14F:
    case 0x1FC: m_decoCeiling.set(f); break;
    case 0x108: m_alarmInputs.set(value); break;
    case 0x109: m_alarmOutputs.set(value); break;
    case 0x1E5: m_otu.set(f); break;
    case 0x8003: m_q61Pressure.set(f); break;
    case 0x8008: m_q61Depth.set(f); m_q61DepthMax.setMax(f); break;
    case 0x8004: m_q61Temperature.set(f); break;
    case 0x8019: m_q61DecoCeiling.set(f); break;
    case 0x803E: m_q61Otu.set(f); break;
    case 0x8084: m_q61AlarmInput0.set(value); break;
    case 0x8085: m_q61AlarmOutput.set(value); break;
    case 0x6000: m_snib0Po2.set(f); break;
    case 0x6038: m_snib0SsPo2.set(f); break;
    case 0x6001: m_snib1Po2.set(f); break;
    case 0x6039: m_snib1SsPo2.set(f); break;
    case 0x6002: m_snib2Po2.set(f); break;
    case 0x603A: m_snib2SsPo2.set(f); break;
    case 0x6003: m_snib3Po2.set(f); break;
    case 0x603B: m_snib3SsPo2.set(f); break;
    default: return false;
    }
    return true;
}

PreDiveHeader::PreDiveHeader()
{
    for (m_ulong *u : {&m_serial, &m_logIndex, &m_firmwareVersion, &m_powerUpRtc, &m_pdtResult, &m_serviceDate})
        u->clear();
}

quint32 powerUpSeconds(quint32 value, qint64 timeMs)
{
    // The unit logs the time as an unsigned 32-bit count.
    const quint32 ms = quint32(quint64(timeMs));
    const quint32 seconds = quint32(std::floor(double(ms) * 0.001 + 0.5));
    return value - seconds;
}

int walkPreDive(const QVector<EventRecord> &events, PreDiveHeader &header, DiveSummaryRecord &summary)
{
    PreDiveWalk w(header, summary);
    w.walk(events.constData(), events.size());
    return w.position();
}

bool PreDiveWalk::walk(const EventRecord *events, int count)
{
    for (; !m_stopped && m_next < count; ++m_next) {
        const EventRecord &e = events[m_next];
        const quint16 id = quint16(e.code);
        const quint32 value = quint32(e.value);
        m_summary.apply(id, value);
        if (id == 0x106 && ((value >> 8) & 0xFF) == 4)
            return m_stopped = true;
        if (m_prevId == 0x8000 && m_prevValue == 10 && id == 0x100)
            return m_stopped = true;
        switch (id) {
        case 0x800A:
            m_header.m_powerUpRtc.set(powerUpSeconds(value, e.time));
            return m_stopped = true;
        case 0x1B4: m_header.m_powerUpRtc.set(powerUpSeconds(value, e.time)); break;
        case 0x5002: m_header.m_serial.set(value); break;
        case 0x100: m_header.m_logIndex.set(value); break;
        case 0x5001: m_header.m_firmwareVersion.set(value); break;
        case 0x105: m_header.m_pdtResult.set(value); break;
        case 0x1B5: m_header.m_serviceDate.set(value); break;
        default: break;
        }
        m_prevId = id;
        m_prevValue = value;
    }
    return m_stopped;
}

int fillSummary(const QVector<EventRecord> *events, int from, int to, DiveSummaryRecord &record)
{
    if (from < 0)
        return -1;
    if (!events || from >= events->size())
        return from;
    const int end = (from < to && to <= events->size()) ? to : events->size();
    for (int i = from; i < end; ++i)
        record.apply(quint16(events->at(i).code), quint32(events->at(i).value));
    return end;
}

QString serialText(quint32 serial)
{
    return QString::asprintf("%lX", static_cast<unsigned long>(serial));
}

QString logIndexText(quint32 index)
{
    return QString::asprintf("%ld", static_cast<long>(index));
}

QString firmwareText(quint32 version)
{
    return QString::asprintf("%X.%02X", (version >> 8) & 0xFF, version & 0xFF);
}

QString serviceDateText(quint32 seconds)
{
    return DateTime2000(seconds).toLocalText();
}

QString powerUpText(quint32 seconds)
{
    // Clocks that were never set count from 2000; anything up to 2013 is one.
    if (seconds <= 410313600u)
        return QStringLiteral("--");
    return DateTime2000(seconds).toLocalText();
}

QString testErrorText(quint32 result)
{
    const quint32 step = result & 0xFFFF;
    const quint32 code = result >> 16;
    return QString::asprintf("t%d:%d - Test %s : %s", int(step), int(code), log_pdt_step_name(step),
                             log_pdt_result_text(code));
}

QString durationText(float minutes)
{
    if (!(minutes >= 0))
        return QString::asprintf("%dm %02ds", 0, 0);
    // Past 2^32 seconds the count would wrap; such a time is not a dive's.
    const double s = std::min(double(minutes) * 60.0 + 0.5, 4294967295.0);
    const quint32 secs = quint32(s);
    const quint32 h = secs / 3600, r = secs % 3600;
    if (h != 0)
        return QString::asprintf("%dh %02dm %02ds", int(h), int(r / 60), int(r % 60));
    return QString::asprintf("%dm %02ds", int(r / 60), int(r % 60));
}
