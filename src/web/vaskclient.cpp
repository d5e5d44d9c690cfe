#include "web/vaskclient.h"

#include "core/cryptblock.h"
#include "core/crypttext.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
QByteArray utf8(const QString &s) { return s.toUtf8(); }
} // namespace

vask_url_simple::vask_url_simple(const QByteArray &userAgent, const NetworkConfig &network, QObject *parent)
    : QObject(parent), m_userAgent(userAgent), m_manager(new QNetworkAccessManager(this)), m_network(network)
{
}

vask_url_simple::~vask_url_simple()
{
    if (m_manager)
        m_manager->deleteLater();
    m_manager = nullptr;
}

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

QByteArray vask_url_simple::getRequest(const QUrl &url)
{
    return request(url, nullptr);
}

QByteArray vask_url_simple::request(const QUrl &url, const QByteArray *body)
{
    m_networkError = -1;
    m_httpStatus = 0;
    if (!m_manager)
        return QByteArrayLiteral("Error: no manager");
    // Nothing is sent anywhere unless a web service is configured.
    if (url.isEmpty() || !url.isValid())
        return QByteArrayLiteral("Error: no web service configured");

    QNetworkRequest req(url);
    req.setRawHeader("User-Agent", m_userAgent);
    req.setRawHeader("Content-Type", "text/plain");

    QEventLoop loop;
    {
        QMutexLocker lock(&m_abortMutex);
        if (m_aborted)
            return QByteArrayLiteral("Error: request cancelled");
        m_loop = &loop;
    }

    QNetworkReply *reply = body ? m_manager->post(req, *body) : m_manager->get(req);
    TransferGuard::Limits limits;
    limits.cap = MaxAnswerBytes;
    limits.stallMs = qMax(1, m_network.requestTimeoutMs);
    limits.graceMs = 2 * limits.stallMs;
    limits.minBytesPerSecond = m_network.minBytesPerSecond;
    limits.uploadBytes = body ? body->size() : 0;
    TransferGuard guard(reply, limits);
    connect(&guard, &TransferGuard::ended, &loop, &QEventLoop::quit);
    if (!guard.isEnded())
        loop.exec();
    {
        QMutexLocker lock(&m_abortMutex);
        m_loop = nullptr;
    }
    // Only an abort leaves the loop before the guard has ended the transfer.
    if (!guard.isEnded())
        guard.cancel();

    QByteArray result;
    switch (guard.outcome()) {
    case TransferGuard::Outcome::Done:
    case TransferGuard::Outcome::Failed:
        m_httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_networkError = reply->error();
        if (m_networkError != 0)
            result = utf8(reply->errorString());
        else if (m_httpStatus != 200)
            result = utf8(QStringLiteral("Error: HTTP status %1").arg(m_httpStatus));
        else
            result = guard.takeBody();
        break;
    case TransferGuard::Outcome::Cancelled:
        m_networkError = QNetworkReply::OperationCanceledError;
        result = QByteArrayLiteral("Error: request cancelled");
        break;
    case TransferGuard::Outcome::Stalled:
    case TransferGuard::Outcome::TooSlow:
        m_networkError = QNetworkReply::TimeoutError;
        result = utf8(QStringLiteral("Error: ") + guard.failureText());
        break;
    default:
        m_networkError = QNetworkReply::UnknownContentError;
        result = utf8(QStringLiteral("Error: ") + guard.failureText());
        break;
    }
    reply->deleteLater();
    return result;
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

QByteArray vask_upload::readFile(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(maxBytes + 1);
}

QByteArray vask_upload::uploadBody(const QString &fileName, const QByteArray &bytes)
{
    CryptBlockList list;
    list.addBlock(QStringLiteral("%1").arg(fileName).toUtf8());
    list.addBlock(bytes);
    return list.encoded().toLatin1();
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
    const QByteArray bytes = readFile(path);
    if (bytes.isEmpty())
        return utf8(QStringLiteral("File empty [%1]").arg(path));
    // The file may have grown since it was looked at.
    if (bytes.size() > MaxUploadBytes)
        return utf8(QStringLiteral("File too large [%1]").arg(path));
    const QByteArray answer = postRequest(endpoint(endpointPath), uploadBody(info.fileName(), bytes));
    if (!isOk())
        return answer;
    CryptText codec;
    codec.decode(QString::fromLatin1(answer));
    return codec.data();
}
