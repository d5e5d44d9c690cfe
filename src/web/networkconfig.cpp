#include "web/networkconfig.h"

#include <QHostAddress>
#include <QRegularExpression>

NetworkConfig::NetworkConfig() = default;

NetworkConfig NetworkConfig::fromEnvironment(const QProcessEnvironment &env)
{
    NetworkConfig c;
    const QString server = env.value(QString::fromLatin1(ServerUrlVariable)).trimmed();
    if (!server.isEmpty() && !parseServerUrl(server, &c.serverUrl)) {
        c.serverUrl = QUrl();
        c.problems << QStringLiteral("%1 ignored (malformed): no web service").arg(QString::fromLatin1(ServerUrlVariable));
        c.problemsGiven << QStringLiteral("%1=\"%2\"").arg(QString::fromLatin1(ServerUrlVariable), server);
    }
    const QString q44 = env.value(QString::fromLatin1(Q44AddressVariable)).trimmed();
    if (!q44.isEmpty() && !parseHostAddress(q44, &c.q44Address)) {
        c.q44Address = QString::fromLatin1(DefaultQ44Address);
        c.problems << QStringLiteral("%1 ignored (malformed): %2 used")
                          .arg(QString::fromLatin1(Q44AddressVariable), c.q44Address);
        c.problemsGiven << QStringLiteral("%1=\"%2\"").arg(QString::fromLatin1(Q44AddressVariable), q44);
    }
    return c;
}

bool NetworkConfig::parseServerUrl(const QString &text, QUrl *out)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    // A base only: the endpoints add their own absolute paths.
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return false;
    QUrl base;
    base.setScheme(scheme);
    base.setHost(url.host());
    base.setPort(url.port());
    *out = base;
    return true;
}

bool NetworkConfig::parseHostAddress(const QString &text, QString *out)
{
    // host, host:port, or [v6]:port; nothing that would turn into a path or a user.
    static const QRegularExpression re(QStringLiteral(
        "^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?))(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    if (!m.captured(1).isEmpty() && QHostAddress(m.captured(1)).protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    if (!m.captured(3).isEmpty()) {
        const int port = m.captured(3).toInt();
        if (port < 1 || port > 65535)
            return false;
    }
    *out = text;
    return true;
}

QString NetworkConfig::q44WebUrl() const
{
    return QStringLiteral("http://") + q44Address;
}

QUrl NetworkConfig::serverEndpoint(const QString &path) const
{
    if (!hasServer())
        return QUrl();
    QUrl url = serverUrl;
    url.setPath(path);
    return url;
}

QString NetworkConfig::homePageHost() const
{
    return QUrl(homePageUrl).host();
}
