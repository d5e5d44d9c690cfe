#include "wifi/q44webthread.h"

#include "web/httpsession.h"
#include "wifi/q44webfilehandling.h"

#include <QDir>
#include <QMutexLocker>

#include <algorithm>
#include <limits>

Q44WebThread::Q44WebThread(QObject *parent)
    : WorkerThread(parent)
    , m_config(NetworkConfig::fromEnvironment())
{
}

Q44WebThread::~Q44WebThread() { finish(); }

void Q44WebThread::setNetworkConfig(const NetworkConfig &config)
{
    QMutexLocker lock(&m_mutex);
    m_config = config;
}

void Q44WebThread::startSync(const QString &folder, const QString &databasePath)
{
    QMutexLocker lock(&m_mutex);
    m_folder = folder;
    m_databasePath = databasePath;
    if (isRunning()) {
        m_restart.storeRelease(1);
        m_wake.wakeAll();
    } else {
        // The base clears the stop flag here, on the starting side.
        start(QThread::LowPriority);
    }
}

void Q44WebThread::onStopRequested()
{
    // The flag is already set: run(), which checks it under m_mutex before
    // sleeping, either sees it or is asleep when this wakes it.
    QMutexLocker lock(&m_mutex);
    m_wake.wakeAll();
    // Ends the request in flight at once instead of after its time-out.
    if (m_client)
        emit m_client->externalStopDownload();
}

quint32 Q44WebThread::serialFromSystemInfo(const QString &systemInfo)
{
    for (const QString &line : systemInfo.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("SN:")))
            continue;
        const QStringList parts = line.split(QLatin1Char('-'));
        if (parts.size() < 2)
            continue;
        bool ok = false;
        const quint32 serial = parts.at(1).toUInt(&ok, 10);
        return ok ? serial : 0;
    }
    return 0;
}

QList<LogIndexEntry> Q44WebThread::scanLocalLogs(const QString &folder, quint32 serial)
{
    QList<LogIndexEntry> out;
    if (folder.isEmpty())
        return out;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("q44-%1_*.hvrb").arg(serial)},
                                            QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (!name.startsWith(QLatin1String("q44-")))
            continue;
        QString rest = name;
        rest.remove(QStringLiteral(".hvrb"));
        const QStringList parts = rest.mid(4).split(QLatin1Char('_'));
        if (parts.size() < 2)
            continue;
        bool ok = false;
        const quint32 fileSerial = parts.at(0).toUInt(&ok, 10);
        if ((ok ? fileSerial : 0) != serial)
            continue;
        const quint32 index = parts.at(1).toUInt(&ok, 10);
        if (!ok)
            continue;
        // Counted as a download keeps it, so a log kept once is not fetched
        // again on every synchronisation.
        const int events = Q44WebFileHandling::logEvents(dir.absoluteFilePath(name));
        if (events < 0)
            continue;
        out.append({index, quint32(events)});
    }
    std::stable_sort(out.begin(), out.end(), indexLess);
    return out;
}

QList<LogIndexEntry> Q44WebThread::parseRemoteList(const QString &list)
{
    QList<LogIndexEntry> out;
    for (const QString &line : list.split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char(':'));
        if (parts.size() < 2)
            continue;
        bool ok = false;
        const quint32 index = parts.at(0).toUInt(&ok, 10);
        const quint32 idx = ok ? index : 0;
        const quint32 size = parts.at(1).toUInt(&ok, 10);
        out.append({idx, ok ? size : 0});
    }
    std::stable_sort(out.begin(), out.end(), indexLess);
    return out;
}

QList<int> Q44WebThread::buildDownloadList(const QList<LogIndexEntry> &local, const QList<LogIndexEntry> &remote)
{
    QList<int> out;
    int cursor = 0;
    for (const LogIndexEntry &r : remote) {
        // The request takes an int: a larger index from the unit would ask
        // for some other log, so it is passed over.
        if (r.index > quint32(std::numeric_limits<int>::max()))
            continue;
        while (cursor < local.size() && local.at(cursor).index < r.index)
            ++cursor;
        if (cursor < local.size() && local.at(cursor).index == r.index) {
            if (local.at(cursor).size < r.size)
                out.append(int(r.index));
            ++cursor;
        } else {
            out.append(int(r.index));
        }
    }
    return out;
}

QString Q44WebThread::resultText() const
{
    QMutexLocker lock(&m_mutex);
    return m_resultText;
}

bool Q44WebThread::succeeded() const
{
    return m_failed.loadAcquire() == 0 && m_listFailed.loadAcquire() == 0;
}

void Q44WebThread::finishPass(const QString &text)
{
    {
        QMutexLocker lock(&m_mutex);
        m_resultText = text;
    }
    emit s_progressText(text);
    emit done();
}

bool Q44WebThread::checkpoint(Pass *outcome) const
{
    if (m_restart.loadAcquire()) {
        *outcome = Pass::Restart;
        return true;
    }
    if (stopRequested()) {
        *outcome = Pass::Finished;
        return true;
    }
    return false;
}

Q44WebThread::Pass Q44WebThread::runPass(Q44WebFileHandling &client)
{
    QString folder;
    Timing timing;
    {
        QMutexLocker lock(&m_mutex);
        folder = m_folder;
        timing = m_timing;
    }
    m_failed.storeRelease(0);
    m_listFailed.storeRelease(0);
    {
        QMutexLocker lock(&m_mutex);
        m_resultText.clear();
    }
    Pass outcome = Pass::Finished;
    QString info;

    if (checkpoint(&outcome))
        return outcome;
    emit progress(1, 107);
    emit s_progressText(QStringLiteral("Connect PC-WIFI to Q44 network\nWait until WIFI is connected..."));
    while (info.isEmpty()) {
        {
            QMutexLocker lock(&m_mutex);
            if (!stopRequested() && !m_restart.loadAcquire())
                m_wake.wait(&m_mutex, unsigned(timing.unitPollMs));
        }
        if (stopRequested())
            return Pass::Finished;
        if (m_restart.loadAcquire())
            return Pass::Restart;
        info = client.getSystemInfo();
        if (stopRequested())
            return Pass::Finished;
    }
    const quint32 serial = serialFromSystemInfo(info);

    if (checkpoint(&outcome))
        return outcome;
    emit progress(2, 107);
    emit s_progressText(QStringLiteral("Scan folder for Q44-%1 files...").arg(serial));
    m_localList = scanLocalLogs(folder, serial);

    if (checkpoint(&outcome))
        return outcome;
    emit progress(3, 107);
    emit s_progressText(QStringLiteral("Get file info"));
    client.getRedboxInfo();

    if (checkpoint(&outcome))
        return outcome;
    emit progress(4, 107);
    emit s_progressText(QStringLiteral("Get file list"));
    bool listed = false;
    m_remoteList = parseRemoteList(client.getRedboxList(&listed));
    if (checkpoint(&outcome))
        return outcome;
    if (!listed) {
        // A list that did not come whole says nothing about what the unit
        // holds: ending as "Done" would pass a unit whose logs were never
        // looked at for one that has nothing new.
        m_remoteList.clear();
        m_localList.clear();
        m_listFailed.storeRelease(1);
        finishPass(QStringLiteral("Failed: the log list could not be read from the Q44 unit"));
        return Pass::Finished;
    }

    if (checkpoint(&outcome))
        return outcome;
    emit progress(5, 107);
    emit s_progressText(QStringLiteral("Analyze file list"));
    m_downloadList = buildDownloadList(m_localList, m_remoteList);
    m_localList.clear();
    m_remoteList.clear();

    if (checkpoint(&outcome))
        return outcome;
    emit progress(6, 107);
    const int n = m_downloadList.size();
    int failed = 0;
    for (int k = 0; k < n; ++k) {
        // The unit is asked for a log by its own index, the number of its
        // list line and of the local file names; a position in the list
        // would fetch the wrong log as soon as the unit's numbering has a gap.
        const int id = m_downloadList.at(k);
        emit progress(k + 6, n + 7);
        emit s_progressText(QStringLiteral("Get log idx %1 (%2 of %3)").arg(id).arg(k + 1).arg(n));
        if (client.getRedboxFile(id, folder, timing.downloadTimeoutSeconds, false, serial) <= 0)
            ++failed;
        if (stopRequested())
            return Pass::Finished;
    }
    m_failed.storeRelease(failed);

    if (checkpoint(&outcome))
        return outcome;
    if (n >= 1)
        emit progress(n + 6, n + 7);
    else
        emit progress(7, 107);
    finishPass(failed == 0 ? QStringLiteral("Done")
                           : QStringLiteral("Done, %1 of %2 logs could not be downloaded").arg(failed).arg(n));
    return Pass::Finished;
}

void Q44WebThread::run()
{
    // Gone last, after the client: the thread lets go of the HTTP and TLS
    // libraries before its owner stops waiting for it.
    const HttpSession::ThreadEnd threadEnd;
    NetworkConfig config;
    {
        QMutexLocker lock(&m_mutex);
        config = m_config;
    }
    Q44WebFileHandling client(config);
    client.setStopCheck([this] { return stopRequested(); });
    {
        QMutexLocker lock(&m_mutex);
        m_client = &client;
    }
    for (;;) {
        const Pass outcome = runPass(client);
        if (outcome == Pass::Finished)
            break;
        QMutexLocker lock(&m_mutex);
        if (!m_restart.loadAcquire() && !stopRequested())
            m_wake.wait(&m_mutex);
        m_restart.storeRelease(0);
        if (stopRequested())
            break;
    }
    QMutexLocker lock(&m_mutex);
    m_client = nullptr;
}
