#include "web/vaskclient.h"

#include "core/crypttext.h"
#include "web/httpexchange.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QNetworkReply>

#include <cstring>
#include <optional>

namespace {
QByteArray utf8(const QString &s) { return s.toUtf8(); }

// A body lent for one request: read out of the caller's bytes, which outlive
// the exchange. The library copies a body into its send buffer either way,
// so reading it from here costs no copy more than handing it the bytes.
class LentBody : public HttpBodySource
{
public:
    explicit LentBody(const QByteArray &bytes) : m_data(bytes.constData()), m_size(bytes.size()) {}
    qint64 size() const override { return m_size; }
    qint64 read(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, m_size - m_at);
        std::memcpy(data, m_data + m_at, size_t(n));
        m_at += n;
        return n;
    }
    bool rewind() override
    {
        m_at = 0;
        return true;
    }

private:
    const char *const m_data;
    const qint64 m_size;
    qint64 m_at = 0;
};
} // namespace

vask_url_simple::vask_url_simple(const QByteArray &userAgent, const NetworkConfig &network, QObject *parent)
    : QObject(parent), m_userAgent(userAgent), m_network(network)
{
}

vask_url_simple::~vask_url_simple() = default;

void vask_url_simple::clearStatus()
{
    m_networkError = -1;
    m_httpStatus = 0;
}

void vask_url_simple::abortRequest()
{
    QMutexLocker lock(&m_abortMutex);
    m_aborted = true;
    // The loop lives in the client's thread: ask it to return there.
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
}

bool vask_url_simple::isAborted() const
{
    QMutexLocker lock(&m_abortMutex);
    return m_aborted;
}

QByteArray vask_url_simple::postRequest(const QUrl &url, const QByteArray &body)
{
    return request(url, &body);
}

QByteArray vask_url_simple::postLent(const QUrl &url, const QByteArray &body)
{
    return request(url, &body, true);
}

QByteArray vask_url_simple::getRequest(const QUrl &url)
{
    return request(url, nullptr);
}

namespace {

// The error code an HTTP error status stands for.
int statusError(int status)
{
    switch (status) {
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 500:
        return QNetworkReply::InternalServerError;
    default:
        return status >= 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

} // namespace

QByteArray vask_url_simple::request(const QUrl &url, const QByteArray *body, bool lent)
{
    m_networkError = -1;
    m_httpStatus = 0;
    // Nothing is sent anywhere unless a web service is configured.
    if (url.isEmpty() || !url.isValid())
        return QByteArrayLiteral("Error: no web service configured");

    HttpRequest req;
    req.method = body ? "POST" : "GET";
    req.url = url;
    req.fields = {{"User-Agent", m_userAgent}, {"Content-Type", "text/plain"}};
    // Made before the exchange, which reads it until it ends.
    std::optional<LentBody> source;
    if (body && lent)
        req.source = &source.emplace(*body);
    else if (body)
        req.body = *body;
    req.systemProxy = true;
    req.session = m_session;
    TransferGuard::Limits limits;
    limits.cap = MaxAnswerBytes;
    limits.stallMs = qMax(1, m_network.requestTimeoutMs);
    limits.graceMs = 2 * limits.stallMs;
    limits.minBytesPerSecond = m_network.minBytesPerSecond;
    limits.uploadBytes = body ? body->size() : 0;

    QEventLoop loop;
    {
        QMutexLocker lock(&m_abortMutex);
        if (m_aborted)
            return QByteArrayLiteral("Error: request cancelled");
        m_loop = &loop;
    }
    HttpExchange exchange(req, limits);
    connect(&exchange, &HttpExchange::ended, &loop, &QEventLoop::quit);
    exchange.start();
    if (!exchange.isEnded())
        loop.exec();
    {
        QMutexLocker lock(&m_abortMutex);
        m_loop = nullptr;
    }
    // Only an abort leaves the loop before the exchange has ended.
    if (!exchange.isEnded())
        exchange.cancel();

    switch (exchange.outcome()) {
    case TransferGuard::Outcome::Done:
        m_httpStatus = exchange.status();
        m_networkError = m_httpStatus >= 400 ? statusError(m_httpStatus) : 0;
        if (m_httpStatus >= 400)
            return utf8(QStringLiteral("Error: server replied %1 %2")
                            .arg(m_httpStatus)
                            .arg(QString::fromLatin1(exchange.reason())));
        if (m_httpStatus != 200)
            return utf8(QStringLiteral("Error: HTTP status %1").arg(m_httpStatus));
        return exchange.takeBody();
    case TransferGuard::Outcome::Failed:
        m_networkError = exchange.closedBeforeAnswer() ? QNetworkReply::RemoteHostClosedError
                                                       : QNetworkReply::UnknownNetworkError;
        return utf8(exchange.failureText());
    case TransferGuard::Outcome::Cancelled:
        m_networkError = QNetworkReply::OperationCanceledError;
        return QByteArrayLiteral("Error: request cancelled");
    case TransferGuard::Outcome::Stalled:
    case TransferGuard::Outcome::TooSlow:
        m_networkError = QNetworkReply::TimeoutError;
        return utf8(QStringLiteral("Error: ") + exchange.failureText());
    default:
        m_networkError = QNetworkReply::UnknownContentError;
        return utf8(QStringLiteral("Error: ") + exchange.failureText());
    }
}

// ---- commands

vask_url::vask_url(const QByteArray &userAgent, const NetworkConfig &network, QObject *parent)
    : vask_url_simple(userAgent, network, parent)
{
}

QString vask_url::dateText(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString vask_url::fileText(const QString &path)
{
    return QFileInfo(path).fileName().trimmed();
}

QByteArray vask_url::performCommand(const QByteArray &command)
{
    clearStatus();
    if (command.isEmpty())
        return QByteArrayLiteral("Empty command");
    const QByteArray answer = postRequest(endpoint(CommandPath), command);
    if (!isOk())
        return answer;
    CryptText codec;
    codec.decode(QString::fromLatin1(answer));
    return codec.text().toUtf8();
}

QByteArray vask_url::command1(const QDateTime &a, const QDateTime &b)
{
    return performCommand(utf8(QStringLiteral("1;%1;%2;1").arg(dateText(a), dateText(b))));
}

QByteArray vask_url::command2(const QDateTime &a, const QDateTime &b, int n, int m)
{
    return performCommand(utf8(QStringLiteral("2;%1;%2;1;1;%3;%4").arg(dateText(a), dateText(b)).arg(n).arg(m)));
}

QByteArray vask_url::command3(const QString &path)
{
    return performCommand(utf8(QStringLiteral("3;%1").arg(fileText(path))));
}

QByteArray vask_url::command4(const QString &path)
{
    return performCommand(utf8(QStringLiteral("4;%1").arg(fileText(path))));
}

QByteArray vask_url::command5(const QString &text, const QDateTime &a, const QDateTime &b)
{
    return performCommand(utf8(QStringLiteral("5;%1;%2;%3;1").arg(text.trimmed(), dateText(a), dateText(b))));
}

QByteArray vask_url::command6(const QString &text, int n)
{
    return performCommand(utf8(QStringLiteral("6;%1;%2").arg(text.trimmed()).arg(n)));
}

QByteArray vask_url::command7(const QString &text, int n)
{
    return performCommand(utf8(QStringLiteral("7;%1;%2").arg(text.trimmed()).arg(n)));
}

QByteArray vask_url::command8(int n, const QString &text, int m)
{
    return performCommand(utf8(QStringLiteral("8;%1;%2;%3").arg(n).arg(text.trimmed()).arg(m)));
}

// ---- uploads

vask_upload::vask_upload(const QByteArray &userAgent, const NetworkConfig &network, QObject *parent)
    : vask_url(userAgent, network, parent)
{
}

QByteArray vask_upload::uploadBody(const QString &fileName, const QByteArray &bytes)
{
    UploadBodyWriter writer;
    return writer.build(fileName, bytes);
}

QByteArray vask_upload::uploadFile(const QString &path)
{
    return uploadTo(UploadPath, path);
}

QByteArray vask_upload::uploadQ44(const QString &path)
{
    return uploadTo(UploadQ44Path, path);
}

QByteArray vask_upload::uploadTo(const char *endpointPath, const QString &path)
{
    clearStatus();
    if (path.isEmpty())
        return QByteArrayLiteral("File name missing");
    const QFileInfo info(path);
    if (!info.exists())
        return utf8(QStringLiteral("File do not exsist [%1]").arg(path));
    if (info.size() > MaxUploadBytes)
        return utf8(QStringLiteral("File too large [%1]").arg(path));
    const qint64 read = m_bodyWriter.buildFromFile(info.fileName(), path, MaxUploadBytes);
    if (read <= 0)
        return utf8(QStringLiteral("File empty [%1]").arg(path));
    // The file may have grown since it was looked at.
    if (read > MaxUploadBytes)
        return utf8(QStringLiteral("File too large [%1]").arg(path));
    // Lent, not shared: the writer builds the next body in the same buffer.
    const QByteArray answer = postLent(endpoint(endpointPath), m_bodyWriter.body());
    if (!isOk())
        return answer;
    CryptText codec;
    codec.decode(QString::fromLatin1(answer));
    return codec.data();
}
