#include "web/dbsendtovask.h"

#include "store/redboxtable.h"
#include "web/httpsession.h"
#include "web/vaskclient.h"

#include <QFile>
#include <QMutexLocker>
#include <QSet>
#include <QSqlDatabase>

DbSendToVask::DbSendToVask(const QByteArray &userAgent, const QString &dbFile, const NetworkConfig &network,
                           QObject *parent)
    : WorkerThread(parent), m_dbFile(dbFile), m_userAgent(userAgent.simplified().replace(' ', '_')), m_network(network)
{
}

DbSendToVask::~DbSendToVask() { finish(); }

void DbSendToVask::startSend()
{
    if (isRunning())
        return;
    if (!m_network.hasServer()) {
        // Nothing can be asked or sent, so no log is read or enciphered and
        // nothing is shown; only the end of the (empty) pass is told, as a
        // pass tells it, from the event loop.
        {
            QMutexLocker lock(&m_mutex);
            m_finished = true;
        }
        QMetaObject::invokeMethod(this, &DbSendToVask::sigSendDone, Qt::QueuedConnection);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_finished = false;
    }
    // The base clears the stop flag here, on the starting side.
    start(QThread::NormalPriority);
}

void DbSendToVask::stopSend() { stop(); }

void DbSendToVask::onStopRequested()
{
    QMutexLocker lock(&m_mutex);
    if (m_client)
        m_client->abortRequest();
}

bool DbSendToVask::passFinished() const
{
    QMutexLocker lock(&m_mutex);
    return m_finished;
}

void DbSendToVask::setClient(vask_upload *client)
{
    QMutexLocker lock(&m_mutex);
    m_client = client;
    // The flag is set before onStopRequested() takes m_mutex: a stop is seen
    // either here or there.
    if (client && stopRequested())
        client->abortRequest();
}

bool DbSendToVask::answerMatches(const QByteArray &answer, const QString &fileName, int *count)
{
    const QList<QByteArray> parts = answer.split(';');
    if (parts.size() < 2)
        return false;
    QByteArray name = parts.at(0);
    const int nameEnd = name.indexOf('\0');
    if (nameEnd >= 0)
        name.truncate(nameEnd);
    if (QString::fromUtf8(name) != fileName)
        return false;
    // The answer's plain data keeps the codec's zero fill behind the count.
    QByteArray number = parts.at(1);
    const int numberEnd = number.indexOf('\0');
    if (numberEnd >= 0)
        number.truncate(numberEnd);
    *count = number.toInt();
    return true;
}

void DbSendToVask::run()
{
    // Gone last, after the pass's client: the thread lets go of the HTTP and
    // TLS libraries before its owner stops waiting for it.
    const HttpSession::ThreadEnd threadEnd;
    const int n = walkRows();
    {
        QMutexLocker lock(&m_mutex);
        m_finished = true;
    }
    if (m_failed > 0)
        emit sigProgressInfo(QStringLiteral("Processed DB %1 files, %2 not sent: %3").arg(n).arg(m_failed).arg(m_failure),
                             true);
    else
        emit sigProgressInfo(QString::asprintf("Processed DB %d files", n), false);
    emit sigSendDone();
}

int DbSendToVask::walkRows()
{
    const QString connection = QString::fromLatin1(ConnectionName);
    int count = -1;
    m_failed = 0;
    m_failure.clear();
    {
        RedboxTable table(m_dbFile, connection);
        if (table.exists()) {
            vask_upload client(m_userAgent, m_network);
            setClient(&client);
            count = 0;
            // Rows are addressed by key: a scan deletes and inserts rows while
            // a pass runs, so positions move under it. Rows that come in
            // during the pass are taken up before it ends.
            QSet<int> done;
            int position = 0;
            bool stop = false;
            while (!stop) {
                QVector<int> pending;
                for (int key : table.keys())
                    if (!done.contains(key))
                        pending.append(key);
                if (pending.isEmpty())
                    break;
                const int total = done.size() + pending.size();
                for (int key : qAsConst(pending)) {
                    done.insert(key);
                    RedboxRecord row;
                    const bool have = table.selectById(key, row);
                    emit sigProgressInfo(QString::asprintf("Process DB (%d of %d)", ++position, total), false);
                    if (have)
                        processRow(client, row, &count);
                    if (m_askDbWrites.size() >= AskDbBatchRows
                        || (!m_askDbWrites.isEmpty() && m_askDbSince.elapsed() >= AskDbBatchMs))
                        flushAskDb(table);
                    if (stopRequested()) {
                        stop = true;
                        break;
                    }
                }
            }
            flushAskDb(table);
            setClient(nullptr);
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return count;
}

void DbSendToVask::flushAskDb(RedboxTable &table)
{
    if (m_askDbWrites.isEmpty())
        return;
    const bool batched = table.transaction();
    for (const AskDbWrite &w : qAsConst(m_askDbWrites))
        table.updateAskDb(w.key, w.path, w.askDB, w.modDate);
    if (batched && !table.commit()) {
        // Row by row then, as each would have been written on its own.
        table.rollback();
        for (const AskDbWrite &w : qAsConst(m_askDbWrites))
            table.updateAskDb(w.key, w.path, w.askDB, w.modDate);
    }
    m_askDbWrites.clear();
}

void DbSendToVask::processRow(vask_upload &client, const RedboxRecord &row, int *count)
{
    if (!QFile::exists(row.fileNamePath))
        return;
    const int asked = row.askDB.toInt();
    if (asked >= row.eventCount)
        return;
    // Only askDB and modDate change, and only while the row still holds this
    // file: a scan may have given the key to another file meanwhile.
    auto write = [&](int value) {
        if (m_askDbWrites.isEmpty())
            m_askDbSince.start();
        m_askDbWrites.append({row.fkRedbox, row.fileNamePath, QString::number(value), QDateTime::currentDateTimeUtc()});
    };

    int held = 0;
    const QByteArray query = client.command3(row.fileName);
    if (client.isOk() && answerMatches(query, row.fileName, &held)) {
        if (!row.askDB.isEmpty() && held == asked)
            return;
        if (held >= row.eventCount) {
            write(held);
            return;
        }
    }
    // Files the service never takes are tried twice, then only asked about.
    if (asked < -1)
        return;
    const QByteArray answer = client.upload(row.fileNamePath);
    if (!client.isOk()) {
        // An upload stopped by the program's end is no failure of the service.
        if (!stopRequested()) {
            ++m_failed;
            m_failure = QString::fromUtf8(answer);
            if (m_failure.startsWith(QLatin1String("Error: ")))
                m_failure.remove(0, 7);
        }
        return;
    }
    if (answerMatches(answer, row.fileName, &held)) {
        if (row.askDB.isEmpty())
            write(held);
    } else if (asked <= 0) {
        write(asked - 1);
    }
    ++*count;
}
