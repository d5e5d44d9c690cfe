#pragma once
#include "store/divelogtask.h"

#include <QVector>
#include <QtGlobal>

// One log of the unit on the way through a download: its index, the unit's
// size answer in 8-byte events and the largest event count of a local copy.
struct DownloadLogEntry
{
    qint32 m_index = 0;
    quint32 m_unit_count = 0;  // 0 until the size answer arrives
    quint32 m_local_count = 0; // 0 when the folder holds no copy
    bool m_failed = false;     // its size could not be had: it is left out
};

// How long a download step waits without hearing from the unit (no answer,
// no new content, no line) before it gives up on what it waits for.
struct LogDownloadTiming
{
    int waitLimitMs = 30000;
};

// What a log download still has to size and read, shared by the CAN and the
// Bluetooth download: the unit's index range, the local copies merged in, and
// the pruning that leaves only missing or grown logs.
class LogDownloadPlan
{
public:
    // A unit can never hold more logs than this; a wider range is a unit
    // fault and is refused instead of listed.
    static constexpr quint32 MaxIndexes = 10000;

    // One entry per index from first to last, ascending; none when first >
    // last. False (and no entry) when the range holds more than MaxIndexes.
    bool setRange(quint32 first, quint32 last);
    // Local copies, by their backpack-controller or Q44 log number.
    void mergeLocal(const QVector<DiveLogFileInfo> &local, bool q44);
    // From position on, the next entry with a local copy: its place, with
    // position moved just past it; -1 when none is left (position at the end).
    int nextWithLocalCopy(int &position) const;
    // The size answer of one index; an index not in the list changes nothing.
    void setUnitSize(quint32 index, quint32 bytes);
    // Drops every entry whose unit count is known and not above the local one,
    // and every entry marked failed.
    void prune();

    int find(qint32 index) const;
    QVector<DownloadLogEntry> entries;
};

// Progress bar of the CAN download: phase 1 spans 10..20 and phase 2 20..100,
// to the nearest percent (halves up).
int canDownloadProgress(int phase, int position, int count);
// The Bluetooth download truncates instead, and shows 0 for an empty list.
int btDownloadProgress(int phase, int position, int count);
