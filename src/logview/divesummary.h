#pragma once

#include "core/valuerecords.h"
#include "formats/eventrecord.h"

#include <QString>
#include <QVector>
#include <cstdint>
#include <cstring>

// The sample values a log holds before its dive starts (the last of each id,
// the largest for the two maximum depths); the dive graph starts its curves
// from them and keeps the running values up to date.
struct DiveSummaryRecord
{
    DiveSummaryRecord();
    DiveSummaryRecord(const DiveSummaryRecord &) = default;
    // Copies everything but the two pressures, which belong to the record's
    // own moment.
    DiveSummaryRecord &operator=(const DiveSummaryRecord &other);

    m_float m_loopPressure;
    m_float m_depth;
    m_float m_depthMax;
    m_float m_setpoint;
    m_float m_po2Sensor1;
    m_float m_po2Sensor2;
    m_float m_hpDil;
    m_float m_hpO2;
    m_float m_waterTemperature;
    m_float m_decoCeiling;
    m_ulong m_alarmInputs;
    m_ulong m_alarmOutputs;
    m_float m_otu;
    m_float m_q61Pressure;
    m_float m_q61Depth;
    m_float m_q61DepthMax;
    m_float m_q61Temperature;
    m_float m_q61DecoCeiling;
    m_float m_q61Otu;
    m_ulong m_q61AlarmInput0;
    m_ulong m_q61AlarmOutput;
    m_float m_snib0Po2;
    m_float m_snib0SsPo2;
    m_float m_snib1Po2;
    m_float m_snib1SsPo2;
    m_float m_snib2Po2;
    m_float m_snib2SsPo2;
    m_float m_snib3Po2;
    m_float m_snib3SsPo2;

    // Stores an event's value into the member of its id; false for ids the
    // record does not hold.
    bool apply(quint16 id, quint32 value);
};

// Header facts of the unit read from the events before the dive.
struct PreDiveHeader
{
    PreDiveHeader();
    m_ulong m_serial;
    m_ulong m_logIndex;
    m_ulong m_firmwareVersion;
    m_ulong m_powerUpRtc; // seconds since 2000-01-01 UTC
    m_ulong m_pdtResult;  // bits 0..15 step, 16..31 result
    m_ulong m_serviceDate;
};

// The float a log value carries as its bit pattern.
inline float logFloat(quint32 bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Walks the events up to the dive start (a change to the dive state, or the
// Q44 header's log start, or its dive start) into the header and the record.
// Returns the index of the event that stopped the walk, or the event count.
int walkPreDive(const QVector<EventRecord> &events, PreDiveHeader &header, DiveSummaryRecord &summary);

// The same walk handed the events a stretch at a time, as a reader makes
// them final: however the list is cut into stretches, it stops on the same
// event with the same header and record as one walk over the whole list.
class PreDiveWalk
{
public:
    PreDiveWalk(PreDiveHeader &header, DiveSummaryRecord &summary) : m_header(header), m_summary(summary) {}
    // Walks on through the first count events of the list at events; true
    // once the walk has stopped at the dive start.
    bool walk(const EventRecord *events, int count);
    bool stopped() const { return m_stopped; }
    // The event the walk stopped on, else the count walked so far.
    int position() const { return m_next; }

private:
    PreDiveHeader &m_header;
    DiveSummaryRecord &m_summary;
    quint16 m_prevId = 0xFFFF;
    quint32 m_prevValue = 0;
    int m_next = 0;
    bool m_stopped = false;
};

// Stores every event of [from, to) (or [from, count) when to is not a proper
// end) into the record, without stopping at the dive start. Returns -1 for a
// negative from, from itself when from is not below the count, else the index
// after the last event walked.
int fillSummary(const QVector<EventRecord> *events, int from, int to, DiveSummaryRecord &record);

// Unit clock (seconds since 2000) at power-up: value minus the event time in
// whole seconds, halves up, in unsigned 32-bit arithmetic.
quint32 powerUpSeconds(quint32 value, qint64 timeMs);

// Texts of the header facts, as the pre-dive test widget shows them.
QString serialText(quint32 serial);
QString logIndexText(quint32 index);
QString firmwareText(quint32 version);
QString powerUpText(quint32 seconds);
QString serviceDateText(quint32 seconds);
QString testErrorText(quint32 result);
QString durationText(float minutes);
