#pragma once
#include "store/divelogtask.h"
#include "store/logdownloadplan.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class BtRedboxParser;

using BtLogEntry = DownloadLogEntry;

// Copies the logs of the unit on the Bluetooth link that the dive folder
// lacks (or holds shorter), through the link's redbox parser, which writes
// each log. One step per tick; the view re-arms its timer with the period
// each step returns and ends when the run is done.
class BtLogDownload : public QObject
{
    Q_OBJECT
public:
    using Timing = LogDownloadTiming;

    // serial: the unit's backpack-controller serial, asked once when the run
    // starts; folder: where the parser writes, asked when the scan starts.
    BtLogDownload(BtRedboxParser *parser, std::function<quint32()> serial, std::function<QString()> folder,
                  Timing timing = Timing(), QObject *parent = nullptr);
    // A log still on its way is dropped, so no partial file is left behind.
    ~BtLogDownload() override;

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
    quint32 serial() const { return m_serial; }

    enum State {
        Start = 0, Scan = 1, ScanWait = 2, AskRange = 3, RangeWait = 4, Merge = 5,
        Check = 6, SizeWait = 7, Read = 8, ReadWait = 9, Done = 10
    };

private:
    void failLog(const QString &text);
    void finish(const QString &reason = QString());
    // True when the unit sent nothing for the wait limit.
    bool silentTooLong();

    QPointer<BtRedboxParser> m_parser;
    std::function<quint32()> m_serialSource;
    std::function<QString()> m_folderSource;
    Timing m_timing;

    int m_state = Start;
    QString m_status;
    QString m_doneText;
    int m_progress = 0;
    QElapsedTimer m_overall;
    quint32 m_serial = 0;
    DiveLogTask m_task;
    QVector<DiveLogFileInfo> m_local;
    LogDownloadPlan m_plan;
    int m_position = 0;
    qint32 m_current = 0;

    QElapsedTimer m_waitClock;
    quint32 m_lastLines = 0;
    int m_failed = 0;
    QStringList m_errors;
    QStringList m_written;
};
