#include "web/getserverfile.h"

#include "core/fileio.h"
#include "formats/chunkfile.h"
#include "web/transferguard.h"
#include "web/xmlserverfile.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// A package must read back whole: header, then chunks that end exactly where
// the file does. Qt can report a chunked body that the peer's close cut short
// as complete, and such a package would stay in the folder for good (only
// missing files are fetched again), so the bytes themselves are the check.
bool packageReadsWhole(const QString &path)
{
    ChunkFile file;
    QVector<ChunkSpan> spans;
    if (file.scan(path, &spans) != 0 || spans.isEmpty())
        return false;
    return spans.last().offset + spans.last().size == QFileInfo(path).size();
}

bool isPackage(const QString &path)
{
    return path.endsWith(QLatin1String(".hvrb"), Qt::CaseInsensitive);
}

} // namespace

GetServerFile::GetServerFile(const NetworkConfig &network, QObject *parent)
    : QObject(parent), m_network(network)
{
    connect(&m_manager, &QNetworkAccessManager::finished, this, &GetServerFile::handleNetworkData);
}

// A download still running at exit is dropped with its temporary file.
GetServerFile::~GetServerFile() { drop(); }

void GetServerFile::drop()
{
    if (m_reply) {
        QNetworkReply *old = m_reply;
        m_reply = nullptr;
        disconnect(old, nullptr, this, nullptr);
        old->abort();
    }
    // Only once the reply has ended: its guard writes into the file to the last.
    m_guard = nullptr;
    m_file.reset();
}

qint64 GetServerFile::capFor(const QString &localPath)
{
    return localPath.endsWith(QLatin1String(".hvrm"), Qt::CaseInsensitive) ? replycaps::SystemImage
                                                                          : replycaps::FirmwarePackage;
}

void GetServerFile::get(const QString &url, const QString &localPath)
{
    if (url.isEmpty() || localPath.isEmpty())
        return;
    // The newer request wins; the older one ends without a word.
    drop();
    {
        QMutexLocker lock(&m_mutex);
        m_done = false;
        m_status = QLatin1String("");
        m_localPath = localPath;
    }
    const QUrl target(url, QUrl::TolerantMode);
    if (!serverfiles::isOnServer(m_network, target)) {
        // Answered like any failed download, from the event loop, so the
        // caller's follow-up (the folder scan) still runs once.
        const QString why = tr("Error, %1 is not on the configured server").arg(target.toDisplayString());
        QMetaObject::invokeMethod(this, [this, why] { finish(why); }, Qt::QueuedConnection);
        return;
    }
    m_file = std::make_unique<fileio::PendingFile>(localPath);
    if (!m_file->open()) {
        m_file.reset();
        const QString why = tr("Error open file %1 for writing").arg(localPath);
        QMetaObject::invokeMethod(this, [this, why] { finish(why); }, Qt::QueuedConnection);
        return;
    }
    m_reply = m_manager.get(QNetworkRequest(target));
    TransferGuard::Limits limits;
    limits.cap = m_maxBytes > 0 ? m_maxBytes : capFor(localPath);
    limits.stallMs = qMax(1, m_network.requestTimeoutMs);
    limits.graceMs = 2 * limits.stallMs;
    limits.minBytesPerSecond = m_network.minBytesPerSecond;
    m_guard = new TransferGuard(m_reply, limits, &m_file->device(), m_reply);
}

void GetServerFile::handleNetworkData(QNetworkReply *networkReply)
{
    if (!networkReply)
        return;
    networkReply->deleteLater();
    if (networkReply != m_reply || !m_guard)
        return;
    m_guard->settle();
    const TransferGuard::Outcome outcome = m_guard->outcome();
    const int http = networkReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString status;
    switch (outcome) {
    case TransferGuard::Outcome::Done:
        // Only the body of a plain success becomes the file; an error page or
        // a redirect's body is not firmware.
        if (http != 200)
            status = tr("Error, server answered HTTP status %1").arg(http);
        else if (m_guard->received() == 0)
            status = tr("Error, no bytes available");
        else if (isPackage(m_localPath) && (!m_file->device().flush() || !packageReadsWhole(m_file->temporaryPath())))
            status = tr("Error, %1 is not a whole firmware package").arg(m_localPath);
        else if (!m_file->commit())
            status = tr("Error writing file %1: %2").arg(m_localPath, m_file->device().errorString());
        else
            status = QStringLiteral("OK");
        break;
    case TransferGuard::Outcome::Failed:
        status = networkReply->errorString();
        break;
    case TransferGuard::Outcome::Cut:
        status = tr("Error, %1 of %2 bytes received").arg(m_guard->received()).arg(m_guard->announced());
        break;
    case TransferGuard::Outcome::SinkFailed:
        status = tr("Error writing file %1: %2").arg(m_localPath, m_file->device().errorString());
        break;
    default:
        status = tr("Error, %1").arg(m_guard->failureText());
        break;
    }
    m_reply = nullptr;
    m_guard = nullptr;
    m_file.reset(); // removes the temporary file unless it was committed
    finish(status);
}

void GetServerFile::finish(const QString &status)
{
    {
        QMutexLocker lock(&m_mutex);
        m_status = status;
        m_done = true;
    }
    // Emitted with the mutex free, so a receiver may ask isDone().
    emit fileDownloaded();
}

bool GetServerFile::isDone()
{
    QMutexLocker lock(&m_mutex);
    return m_done;
}

QString GetServerFile::status()
{
    QMutexLocker lock(&m_mutex);
    return m_status;
}

bool GetServerFile::waitDone(int milliseconds)
{
    // Sleeps in an event loop rather than spinning on processEvents, which
    // would take the processor from the transfer it waits for.
    QElapsedTimer timer;
    timer.start();
    while (!isDone()) {
        const qint64 left = milliseconds - timer.elapsed();
        if (left <= 0)
            return false;
        QEventLoop loop;
        connect(this, &GetServerFile::fileDownloaded, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(left), &loop, &QEventLoop::quit);
        if (!isDone())
            loop.exec();
    }
    return true;
}
