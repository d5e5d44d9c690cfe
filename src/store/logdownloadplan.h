#pragma once
#include "store/divelogtask.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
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

// What the CAN and the Bluetooth log download keep alike while a run goes:
// its step, the texts a view shows, the failures and the files written. The
// link-specific steps live in tick().
class LogDownloadRun
{
public:
    using Timing = LogDownloadTiming;

    enum State {
        Start = 0, Scan = 1, ScanWait = 2, AskRange = 3, RangeWait = 4, Merge = 5,
        Check = 6, SizeWait = 7, Read = 8, ReadWait = 9, Done = 10
    };

    virtual ~LogDownloadRun() = default;

    // One step; the period until the next, or -1 once the run is done (or
    // without a link, when nothing happens at all).
    virtual int tick() = 0;

    bool isDone() const { return m_state == Done; }
    int state() const { return m_state; }
    QString statusText() const { return m_status; }
    QString doneText() const { return m_doneText; }
    QString elapsedText() const;
    int progress() const { return m_progress; }
    int failedLogs() const { return m_failed; }
    QStringList errors() const { return m_errors; }
    QStringList writtenFiles() const { return m_written; }
    DiveLogTask &folderTask() { return m_task; }
    const LogDownloadPlan &plan() const { return m_plan; }

protected:
    explicit LogDownloadRun(Timing timing);

    void failLog(const QString &text);
    // The unit listed logs first to last: on to the merge, or done and
    // refused when the range is wider than a plan holds (then false).
    bool takeRange(quint32 first, quint32 last);
    // The unit never listed its logs: done.
    void failListing();
    // The merge step: local copies into the plan, then on to the checks.
    void mergeLocal(bool q44Names);
    // The unit told a log's size in bytes: back to the checks.
    void takeSize(quint32 index, quint32 bytes);
    // The unit did not tell the size of the log asked for: it fails, and the
    // run goes on with the checks.
    void failSize();
    // The next log of the plan is asked for: its index, now m_current.
    qint32 startRead();
    // Done, with reason as the closing text, or the run's time and failures
    // when no reason is given.
    void finish(const QString &reason = QString());

    Timing m_timing;
    int m_state = Start;
    QString m_status;
    QString m_doneText;
    int m_progress = 0;
    QElapsedTimer m_overall;
    DiveLogTask m_task;
    QVector<DiveLogFileInfo> m_local;
    LogDownloadPlan m_plan;
    int m_position = 0;
    qint32 m_current = 0; // the index asked for last
    QElapsedTimer m_waitClock;
    int m_failed = 0;
    QStringList m_errors;
    QStringList m_written;
};

// Progress bar of the CAN download: phase 1 spans 10..20 and phase 2 20..100,
// to the nearest percent (halves up).
int canDownloadProgress(int phase, int position, int count);
// The Bluetooth download truncates instead, and shows 0 for an empty list.
int btDownloadProgress(int phase, int position, int count);
