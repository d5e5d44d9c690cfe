#pragma once
#include "store/divelogtask.h"
#include "store/logdownloadplan.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class CanHandler;

using CanLogEntry = DownloadLogEntry;

// Copies the logs of one unit that the dive folder lacks (or holds shorter)
// over the CAN log-file service. One step per tick; the view re-arms its
// timer with the period each step returns and ends when the run is done.
class CanLogDownload : public QObject
{
    Q_OBJECT
public:
    using Timing = LogDownloadTiming;

    CanLogDownload(CanHandler *can, bool q44, quint32 serial, quint8 node, const QString &folder,
                   Timing timing = Timing(), QObject *parent = nullptr);
    ~CanLogDownload() override;

    // One step; the period until the next, or -1 once the run is done (or
    // without a CAN object, when nothing happens at all).
    int tick();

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

    // The two writers: 0 and the file in *path, or a negative result (the
    // content did not decipher, the file could not be saved).
    int writeZvkLog(const QString &folder, quint32 index, const QByteArray &content, int length,
                    QString *path = nullptr, QString *error = nullptr);
    int writeQ44Log(const QString &folder, quint32 index, const QByteArray &content, int length,
                    QString *path = nullptr, QString *error = nullptr);

    quint32 serial() const { return m_serial; }

    enum State {
        Start = 0, Scan = 1, ScanWait = 2, AskRange = 3, RangeWait = 4, Merge = 5,
        Check = 6, SizeWait = 7, Read = 8, ReadWait = 9, Done = 10
    };

private:
    int writeLog(bool q44, const QString &folder, quint32 index, const QByteArray &content, int length,
                 QString *path, QString *error);
    // True when a request may go out now: the transport is idle, or our own
    // abandoned request is what keeps it busy, or it stayed busy too long.
    bool readyToSend();
    bool transportQuiet() const;
    void failLog(const QString &text);
    void finish(const QString &reason = QString());
    bool waitedTooLong() const { return m_waitClock.elapsed() > m_timing.waitLimitMs; }
    void restartWait() { m_waitClock.restart(); }

    CanHandler *m_can;
    bool m_q44;
    quint32 m_serial;
    quint8 m_node;
    QString m_folder;
    Timing m_timing;

    int m_state = Start;
    QString m_status;
    QString m_doneText;
    int m_progress = 0;
    QElapsedTimer m_overall;
    DiveLogTask m_task;
    QVector<DiveLogFileInfo> m_local;
    quint32 m_first = 0;
    quint32 m_last = 0;
    LogDownloadPlan m_plan;
    int m_position = 0;
    qint32 m_current = 0; // the index asked for last

    QElapsedTimer m_waitClock;
    int m_lastReceived = 0;
    bool m_abandoned = false;
    int m_failed = 0;
    QStringList m_errors;
    QStringList m_written;
};
