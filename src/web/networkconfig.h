#pragma once
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

// Every address the program may contact or open, in one place. Each comes
// from the environment and falls back to its default; a value that cannot be
// used counts as unset and is listed in problems for the status bar.
class NetworkConfig
{
public:
    static constexpr const char *ServerUrlVariable = "DORVANIK_SERVER_URL";
    static constexpr const char *Q44AddressVariable = "DORVANIK_Q44_ADDRESS";
    // The unit's own address on its Wi-Fi access point.
    static constexpr const char *DefaultQ44Address = "192.168.7.1";
    static constexpr int RequestTimeoutMs = 30000;
    // The slowest whole transfer taken for a healthy link (128 kbit/s): a
    // transfer may take the request time-out plus its size at this rate.
    static constexpr qint64 MinBytesPerSecond = 16 * 1024;

    // Defaults only: no web service, the unit's own address.
    NetworkConfig();
    static NetworkConfig fromEnvironment(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

    // Base of the maker's web service (scheme, host, optional port); empty:
    // nothing is requested from or uploaded to it.
    QUrl serverUrl;
    // Host or host:port of the Q44 unit.
    QString q44Address = QString::fromLatin1(DefaultQ44Address);
    // Opened for the user only on a click.
    QString homePageUrl = QStringLiteral("https://www.halvoryn.invalid");
    QString supportMail = QStringLiteral("support@halvoryn.invalid");
    // The longest silence a request to the web service may keep: no byte
    // sent or received for this long fails it.
    int requestTimeoutMs = RequestTimeoutMs;
    qint64 minBytesPerSecond = MinBytesPerSecond;
    // One short note for each malformed variable, read whole in the status
    // bar beside its texts: which variable, that it was ignored and why, what
    // is used instead. What was given, NAME="value" at the same index, is in
    // problemsGiven: a value may be of any length.
    QStringList problems;
    QStringList problemsGiven;

    bool hasServer() const { return serverUrl.isValid() && !serverUrl.isEmpty(); }
    // "http://" and the unit's address: its own web page.
    QString q44WebUrl() const;
    // The server base joined with an absolute path such as "/hvr/hvr_config.xml";
    // empty without a server.
    QUrl serverEndpoint(const QString &path) const;
    QString homePageHost() const;

    static bool parseServerUrl(const QString &text, QUrl *out);
    static bool parseHostAddress(const QString &text, QString *out);
};
