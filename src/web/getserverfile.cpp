#include "web/getserverfile.h"

#include "core/fileio.h"
#include "formats/chunkfile.h"
#include "web/httpexchange.h"
#include "web/xmlserverfile.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMutexLocker>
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

// The temporary file a download goes into, and what makes it the local
// file: a plain success's body, a package that reads back whole.
class ServerFileSink : public HttpFileSink
{
public:
    ServerFileSink(const QString &localPath, std::function<void()> beforeStore)
        : m_localPath(localPath), m_file(localPath), m_beforeStore(std::move(beforeStore))
    {
    }
    bool open() { return m_file.open(); }
    QIODevice &device() override { return m_file.device(); }
    QString prepare(const HttpTransferResult &result) override
    {
        if (m_beforeStore)
            m_beforeStore();
        // Only the body of a plain success becomes the file; an error page or
        // a redirect's body is not firmware.
        if (result.status != 200)
            return GetServerFile::tr("Error, server answered HTTP status %1").arg(result.status);
        if (result.received == 0)
            return GetServerFile::tr("Error, no bytes available");
        if (isPackage(m_localPath) && !packageReadsWhole(m_file.temporaryPath()))
            return GetServerFile::tr("Error, %1 is not a whole firmware package").arg(m_localPath);
        if (!m_file.sync())
            return writeError();
        return QString();
    }
    QString commit() override { return m_file.commit() ? QString() : writeError(); }

private:
    QString writeError()
    {
        return GetServerFile::tr("Error writing file %1: %2").arg(m_localPath, m_file.device().errorString());
    }

    QString m_localPath;
    fileio::PendingFile m_file;
    std::function<void()> m_beforeStore;
};

} // namespace

GetServerFile::GetServerFile(const NetworkConfig &network, QObject *parent)
    : QObject(parent), m_network(network)
{
}

// A download still running at exit is dropped with its temporary file.
GetServerFile::~GetServerFile() { drop(); }

void GetServerFile::drop()
{
    if (m_exchange) {
        // Its connection is closed here and now: not a byte more is read
        // into the file, which goes next.
        HttpExchange *old = m_exchange;
        m_exchange = nullptr;
        old->disconnect(this);
        old->cancel();
        delete old;
    }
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
    auto file = std::make_unique<ServerFileSink>(localPath, m_beforeStore);
    if (!file->open()) {
        const QString why = tr("Error open file %1 for writing").arg(localPath);
        QMetaObject::invokeMethod(this, [this, why] { finish(why); }, Qt::QueuedConnection);
        return;
    }
    HttpRequest request;
    request.url = target;
    request.systemProxy = true;
    request.session = m_session;
    TransferGuard::Limits limits;
    limits.cap = m_maxBytes > 0 ? m_maxBytes : capFor(localPath);
    limits.stallMs = qMax(1, m_network.requestTimeoutMs);
    limits.graceMs = 2 * limits.stallMs;
    limits.minBytesPerSecond = m_network.minBytesPerSecond;
    m_exchange = new HttpExchange(request, limits, std::move(file), this);
    connect(m_exchange, &HttpExchange::ended, this, &GetServerFile::handleNetworkData);
    m_exchange->start();
}

void GetServerFile::handleNetworkData()
{
    HttpExchange *exchange = m_exchange;
    if (!exchange || !exchange->isEnded())
        return;
    m_exchange = nullptr;
    // Told from inside the exchange: it goes once that has returned.
    exchange->deleteLater();
    QString status;
    switch (exchange->outcome()) {
    case TransferGuard::Outcome::Done:
        status = exchange->stored() ? QStringLiteral("OK") : exchange->storeText();
        break;
    case TransferGuard::Outcome::Failed:
        status = exchange->failureText();
        break;
    case TransferGuard::Outcome::Cut:
        status = tr("Error, %1").arg(exchange->failureText());
        break;
    case TransferGuard::Outcome::SinkFailed:
        status = tr("Error writing file %1: %2").arg(m_localPath, exchange->storeText());
        break;
    default:
        status = tr("Error, %1").arg(exchange->failureText());
        break;
    }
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
