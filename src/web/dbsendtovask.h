#pragma once
#include "core/workerthread.h"
#include "web/networkconfig.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QVector>

class RedboxTable;
struct RedboxRecord;
class vask_upload;

// Brings the web service up to date with the indexed log files: asks it how
// many events it holds of each file (command 3), uploads the files it holds
// fewer of, and keeps its answer in the row's askDB column. A pass whose
// uploads failed says how many, and why the last one did.
class DbSendToVask : public WorkerThread
{
    Q_OBJECT

public:
    static constexpr const char *ConnectionName = "DbSendToVask";
    // Each commit on its own costs the disk several syncs, more than the
    // request it records, so answers are written together: this many, or
    // after this long, and always before the pass ends. An answer lost to a
    // crash only costs the next pass one more query.
    static constexpr int AskDbBatchRows = 64;
    static constexpr int AskDbBatchMs = 1000;

    DbSendToVask(const QByteArray &userAgent, const QString &dbFile, const NetworkConfig &network,
                 QObject *parent = nullptr);
    // Stops a pass (aborting its request) and waits for it.
    ~DbSendToVask() override;

    // Starts a pass unless one runs; a stop asked before is forgotten.
    // Without a web service there is no pass: only sigSendDone follows.
    void startSend();
    // Ends the pass after the current row; a request in flight is aborted.
    void stopSend();
    // The last pass has ended.
    bool passFinished() const;

    QByteArray userAgent() const { return m_userAgent; }

    // An answer "name;count" for this file name: true and the count, or false.
    static bool answerMatches(const QByteArray &answer, const QString &fileName, int *count);

signals:
    // failed: the pass's last text, when a file was not sent.
    void sigProgressInfo(QString txt, bool failed);
    void sigSendDone();

protected:
    void run() override;
    void onStopRequested() override;

private:
    int walkRows();
    void processRow(vask_upload &client, const RedboxRecord &row, int *count);
    // Writes the askDB answers gathered so far in one transaction.
    void flushAskDb(RedboxTable &table);
    void setClient(vask_upload *client);

    mutable QMutex m_mutex;
    bool m_finished = false;
    QString m_dbFile;
    QByteArray m_userAgent;
    NetworkConfig m_network;
    vask_upload *m_client = nullptr; // the running pass's client, under m_mutex

    // askDB answers not yet written; only the pass's own thread touches them.
    struct AskDbWrite
    {
        int key;
        QString path;
        QString askDB;
        QDateTime modDate;
    };
    QVector<AskDbWrite> m_askDbWrites;
    QElapsedTimer m_askDbSince;
    // Of the running pass: files whose upload failed, and the last reason.
    int m_failed = 0;
    QString m_failure;
};
