#include "fakewebservice.h"

#include "core/cryptkeys.h"
#include "support/testpaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace webtest {

FakeWebService::FakeWebService() = default;

FakeWebService::~FakeWebService()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool FakeWebService::startTls(const QString &certFile, const QString &keyFile)
{
    m_scheme = QStringLiteral("https");
    m_tlsFiles = QStringList{certFile, keyFile};
    return start();
}

bool FakeWebService::start(const QString &host, int port)
{
    m_host = host;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(testsupport::python(), QStringList{testsupport::supportDir() + QStringLiteral("/web/fake_webservice.py"),
                                                       m_dir.filePath(QStringLiteral("requests.jsonl")),
                                                       port > 0 ? host + QLatin1Char(':') + QString::number(port) : host}
                                               + m_tlsFiles);
    if (!m_process.waitForStarted(10000))
        return false;
    QJsonObject keys;
    keys[QStringLiteral("blockKey")] = QString::fromLatin1(CryptKeys::blockDefaultKey().toHex());
    keys[QStringLiteral("textKey")] = QString::fromLatin1(CryptKeys::textDefaultKey().toHex());
    keys[QStringLiteral("iv")] = QString::fromLatin1(CryptKeys::codecIv().toHex());
    send(keys, false);
    m_port = reportedPort(m_process);
    return m_port > 0;
}

int reportedPort(QProcess &process)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(20000))
            return 0;
    }
    const QByteArray line = process.readLine().trimmed();
    return line.startsWith("port ") ? line.mid(5).toInt() : 0;
}

QUrl FakeWebService::baseUrl() const
{
    return QUrl(QStringLiteral("%1://%2:%3").arg(m_scheme, m_host).arg(m_port));
}

NetworkConfig FakeWebService::config(int timeoutMs) const
{
    NetworkConfig c;
    c.serverUrl = baseUrl();
    c.requestTimeoutMs = timeoutMs;
    return c;
}

QByteArray FakeWebService::send(const QJsonObject &command, bool awaitOk)
{
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    m_process.waitForBytesWritten(5000);
    // A rule must be in force before the request it is meant for.
    while (awaitOk && !m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(20000))
            return QByteArray();
    }
    return awaitOk ? m_process.readLine().trimmed() : QByteArray();
}

void FakeWebService::setRule(const QString &fileName, const QJsonObject &rule)
{
    send(QJsonObject{{QStringLiteral("rules"), QJsonObject{{fileName, rule}}}});
}

void FakeWebService::serve(const QString &path, const QString &text)
{
    send(QJsonObject{{QStringLiteral("serve"), QJsonObject{{path, text}}}});
}

void FakeWebService::route(const QString &path, const QJsonObject &route)
{
    send(QJsonObject{{QStringLiteral("routes"), QJsonObject{{path, route}}}});
}

QString FakeWebService::cdataFor(const QString &text)
{
    const QByteArray line = send(QJsonObject{{QStringLiteral("cdata"), text}});
    return line.startsWith("ok ") ? QString::fromLatin1(line.mid(3)) : QString();
}

void FakeWebService::release()
{
    send(QJsonObject{{QStringLiteral("release"), true}});
}

void FakeWebService::setUploadReadRate(int bytesPerSecond)
{
    send(QJsonObject{{QStringLiteral("uploadReadRate"), bytesPerSecond}});
}

void FakeWebService::setCookie(const QString &text)
{
    send(QJsonObject{{QStringLiteral("setCookie"), text}});
}

int FakeWebService::openStreams()
{
    const QByteArray line = send(QJsonObject{{QStringLiteral("streams"), true}});
    return line.startsWith("ok ") ? line.mid(3).toInt() : -1;
}

QVector<QJsonObject> FakeWebService::requests() const
{
    QVector<QJsonObject> out;
    QFile f(m_dir.filePath(QStringLiteral("requests.jsonl")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    }
    return out;
}

QVector<QJsonObject> FakeWebService::requestsTo(const QString &path) const
{
    QVector<QJsonObject> out;
    for (const QJsonObject &r : requests())
        if (r.value(QStringLiteral("path")).toString() == path)
            out.append(r);
    return out;
}

QStringList FakeWebService::commands(int from) const
{
    QStringList out;
    for (const QJsonObject &r : requests().mid(from))
        if (r.contains(QStringLiteral("command")))
            out << r.value(QStringLiteral("command")).toString();
    return out;
}

QStringList FakeWebService::uploads(int from) const
{
    QStringList out;
    for (const QJsonObject &r : requests().mid(from))
        if (r.contains(QStringLiteral("upload")))
            out << r.value(QStringLiteral("upload")).toObject().value(QStringLiteral("name")).toString();
    return out;
}

} // namespace webtest
