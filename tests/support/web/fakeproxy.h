#pragma once
// The proxy stand-in (fake_proxy.py) run as a child process on 127.0.0.1:0,
// with its log of request heads read back as JSON objects.
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

namespace webtest {

class FakeProxy
{
public:
    FakeProxy() = default;
    ~FakeProxy();

    // Starts it with the script's options ("--upstream", "127.0.0.1:N",
    // "--auth", "user:password", "--mute", "--socks5"...); false when it did not report
    // its port.
    bool start(const QStringList &options = {});
    int port() const { return m_port; }
    // "http://127.0.0.1:N", with user:password@ when given; "socks5://..."
    // or "socks5h://..." for one started with "--socks5".
    QByteArray url(const QByteArray &userInfo = QByteArray(), const QByteArray &scheme = "http") const;

    // Every request head the proxy took, in arrival order.
    QVector<QJsonObject> requests() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// The proxy variables of the environment as a test sets them, and as they
// were again when it ends.
class ProxyEnvironment
{
public:
    ProxyEnvironment(const QByteArray &httpProxy, const QByteArray &httpsProxy, const QByteArray &noProxy);
    ~ProxyEnvironment();

private:
    QVector<QPair<QByteArray, QByteArray>> m_saved;
};

} // namespace webtest
