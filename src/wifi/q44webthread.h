#pragma once
#include "core/workerthread.h"
#include "web/networkconfig.h"

#include <QAtomicInt>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

class Q44WebFileHandling;

struct LogIndexEntry {
    quint32 index = 0;
    quint32 size = 0;
};
inline bool operator==(const LogIndexEntry &a, const LogIndexEntry &b)
{
    return a.index == b.index && a.size == b.size;
}
inline bool indexLess(const LogIndexEntry &a, const LogIndexEntry &b)
{
    return a.index < b.index;
}

// Brings the dive folder up to date with a Q44 unit's redbox logs over its
// Wi-Fi: waits for the unit, lists the logs already in the folder, asks the
// unit for its list and fetches every log that is missing or has grown.
class Q44WebThread : public WorkerThread
{
    Q_OBJECT
public:
    explicit Q44WebThread(QObject *parent = nullptr);
    ~Q44WebThread() override;

    // Starts a synchronisation, or makes a running one start over with these
    // paths. The base's stop() ends it, aborting the download in flight.
    void startSync(const QString &folder, const QString &databasePath);

    static quint32 serialFromSystemInfo(const QString &systemInfo);
    // The logs of unit serial found readable in folder, sorted by index.
    static QList<LogIndexEntry> scanLocalLogs(const QString &folder, quint32 serial);
    static QList<LogIndexEntry> parseRemoteList(const QString &list);
    // The log indexes to fetch, in the remote list's order; both lists sorted.
    static QList<int> buildDownloadList(const QList<LogIndexEntry> &local, const QList<LogIndexEntry> &remote);

    // Downloads that failed in the last pass (their logs stay missing and are
    // chosen again by the next synchronisation).
    int failedCount() const { return m_failed.loadAcquire(); }
    // How the last pass ended, once done() came: its last step text ("Done",
    // or what failed), and whether everything the unit listed is in the folder.
    QString resultText() const;
    bool succeeded() const;

    // Protocol pauses, shrunk by tests.
    struct Timing {
        int unitPollMs = 500;
        int downloadTimeoutSeconds = 60;
    };
    void setTiming(const Timing &t) { m_timing = t; }
    void setNetworkConfig(const NetworkConfig &config);

signals:
    void s_progressText(QString str);
    void s_progressData(qlonglong bytesReceived, qlonglong bytesTotal);
    void progress(int curr, int tot);
    void done();

protected:
    void run() override;
    void onStopRequested() override;

private:
    enum class Pass { Finished, Restart };
    Pass runPass(Q44WebFileHandling &client);
    void finishPass(const QString &text);
    bool checkpoint(Pass *outcome) const;

    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QAtomicInt m_restart{0};
    QAtomicInt m_failed{0};
    QAtomicInt m_listFailed{0};
    QString m_resultText; // under m_mutex
    QString m_folder;
    QString m_databasePath;
    NetworkConfig m_config;
    Timing m_timing;
    QList<LogIndexEntry> m_localList;
    QList<LogIndexEntry> m_remoteList;
    QList<int> m_downloadList;
    Q44WebFileHandling *m_client = nullptr; // under m_mutex; lives on run()'s stack
};
