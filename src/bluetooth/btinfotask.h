#pragma once
#include "bluetooth/unitsettingsrecord.h"
#include "core/valuerecords.h"
#include "core/workerthread.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>

// Intervals of the polling conversation. The defaults are the unit's real
// ones; tests shrink them.
struct BtInfoTaskTimings {
    int watchdogMs = 10000;     // restart after this long in one state
    int slowPeriodMs = 5000;    // slow spacing lasts this long after a CAN line
    int spacingMs = 30;         // pause after the page groups and idle phases
    int slowSpacingMs = 200;    // the same while CAN frames pass through the link
    int answerPauseMs = 30;     // after a page's "SYS:" answer
    int stepPauseMs = 10;       // register and service steps
    int acceptedPauseMs = 100;  // from an accepted challenge to the first page
    int cyclePeriodMs = 1000;   // polling cycles begin about this far apart
    int minCyclePauseMs = 300;  // shortest pause after a cycle
    int longCyclePauseMs = 500; // pause after a cycle that took a whole period
    int stopWaitMs = 10000;     // how long the destructor waits for run to end
};

// Drives the conversation with a connected Kavri unit: version, challenge,
// then status pages about once a second, settings writes, full register
// reads, clear tissue and the service date. run is a state machine without
// an event loop; it sleeps on a wait condition between steps, every sleep
// bounded by the state watchdog. Lines to send leave through writeData.
//
// Locks: the task mutex guards flags, requests, the line queue and the
// service date; the record mutex guards the two records and their marks.
// Where both are held, the task mutex is taken first. The base's stop flag
// may be read under either; the base never holds its lock while taking them.
class BtInfoTask : public WorkerThread
{
    Q_OBJECT
public:
    // Received lines waiting for the task; older ones are dropped beyond it.
    static constexpr int MaxQueuedLines = 256;

    // What became of the last settings record handed to setUserSettings.
    // Pending: none of its lines has gone out yet; Sending: they are going
    // out. Completed: every line was answered and the store sent; the read
    // that follows then tells Confirmed (the unit holds the values) or
    // Refused. A restart (watchdog, new start) drops a write that has not
    // been read back: Dropped when none of its lines had gone out (nothing
    // was written), Unconfirmed when some had (whether the unit kept them is
    // not known).
    enum WriteStatus {
        WriteNone,
        WritePending,
        WriteSending,
        WriteCompleted,
        WriteDropped,
        WriteUnconfirmed,
        WriteConfirmed,
        WriteRefused
    };

    explicit BtInfoTask(const BtInfoTaskTimings &timings = BtInfoTaskTimings());
    ~BtInfoTask() override;

    void startPolling();
    void stopPolling();

    void getUserSettings(UnitSettingsRecord &out);
    void setUserSettings(UnitSettingsRecord record);
    bool isUserListValid();
    void requestReadAll();
    void resetRecords();
    m_uint getServiceDate();
    void sendRegisterCommitOverCan(uint8_t node);

    WriteStatus lastWriteStatus();
    bool lastWriteCompleted()
    {
        const WriteStatus s = lastWriteStatus();
        return s == WriteCompleted || s == WriteConfirmed || s == WriteRefused;
    }

    // Lines dropped because the queue was full, and lines waiting now.
    quint64 droppedLines() const { return m_droppedLines; }
    int queuedLines();

    const BtInfoTaskTimings &timings() const { return m_timings; }

    // "c" + the 64 hex digits of SHA-256(key, challenge little-endian) + "\n",
    // for the text after "C:" (a text that is no hex number counts as 0).
    static QByteArray challengeAnswer(const QByteArray &text);
    // Pause after a polling cycle that took elapsedMs.
    static int cyclePause(qint64 elapsedMs, const BtInfoTaskTimings &timings);

signals:
    void writeData(QByteArray data);
    void eventUpdateAll();
    void sig_userListUpdated();
    void sig_bootloader2_mode();
    void serviceDate(QString str);

public slots:
    void readData(QByteArray data);
    void connectionStateChanged(bool valid);
    void setSlowModePing();
    void sendClearTissue();
    void sendSetServiceDate();
    void sendTimeout();
    void slowModeTimeout();

protected:
    void run() override;
    void onStopRequested() override;

private:
    struct Step;
    void resetRecordsLocked(); // record mutex only
    void runState(Step &s, const QByteArray &line);
    void send(const QByteArray &line) { emit writeData(line); }

    const BtInfoTaskTimings m_timings;

    QMutex m_taskMutex;
    QWaitCondition m_wake;
    bool m_restart = false;
    bool m_slow = false;
    bool m_slowRequest = false;
    bool m_clearTissueRequest = false;
    bool m_serviceDateRequest = false;
    m_uint m_serviceDate{};
    QList<QByteArray> m_lines;
    bool m_running = false; // run executes or is about to
    std::atomic<quint64> m_droppedLines{0};

    QMutex m_recordMutex;
    bool m_readAllRequest = false;
    UnitSettingsRecord m_readRecord;
    bool m_writePending = false;
    bool m_writtenMark = false;
    // A line of the record handed over last has gone out.
    bool m_writeSent = false;
    UnitSettingsRecord m_writeRecord;
    // The record written last, until the read after its store checked it.
    UnitSettingsRecord m_verifyRecord;
    bool m_verifyPending = false;
    bool m_userListValid = false;
    WriteStatus m_writeStatus = WriteNone;
};
