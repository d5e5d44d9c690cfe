#include "fakeproxy.h"

#include "fakewebservice.h"
#include "support/testpaths.h"

#include <QFile>
#include <QJsonDocument>
#include <QSet>

namespace webtest {

FakeProxy::~FakeProxy()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Each proxy of a test program gets a port no earlier one had: the program
// remembers which proxy (its address and user) asked for Basic credentials,
// and a later proxy on a reused port would not be asked the same way.
bool FakeProxy::start(const QStringList &options)
{
    static QSet<int> used;
    for (int attempt = 0; attempt < 20; ++attempt) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(testsupport::python(),
                        QStringList{testsupport::supportDir() + QStringLiteral("/web/fake_proxy.py"),
                                    m_dir.filePath(QStringLiteral("requests.jsonl"))}
                            + options);
        if (!m_process.waitForStarted(10000))
            return false;
        m_port = reportedPort(m_process);
        if (m_port <= 0)
            return false;
        if (!used.contains(m_port)) {
            used.insert(m_port);
            return true;
        }
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    return false;
}

QByteArray FakeProxy::url(const QByteArray &userInfo, const QByteArray &scheme) const
{
    return scheme + "://" + (userInfo.isEmpty() ? QByteArray() : userInfo + '@') + "127.0.0.1:"
           + QByteArray::number(m_port);
}

QVector<QJsonObject> FakeProxy::requests() const
{
    QVector<QJsonObject> out;
    QFile f(m_dir.filePath(QStringLiteral("requests.jsonl")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    return out;
}

ProxyEnvironment::ProxyEnvironment(const QByteArray &httpProxy, const QByteArray &httpsProxy, const QByteArray &noProxy)
{
    const QPair<const char *, QByteArray> set[] = {{"http_proxy", httpProxy}, {"https_proxy", httpsProxy},
                                                   {"no_proxy", noProxy}};
    for (const auto &v : set) {
        m_saved.append({v.first, qgetenv(v.first)});
        if (v.second.isEmpty())
            qunsetenv(v.first);
        else
            qputenv(v.first, v.second);
    }
}

ProxyEnvironment::~ProxyEnvironment()
{
    for (const auto &v : m_saved) {
        if (v.second.isEmpty())
            qunsetenv(v.first.constData());
        else
            qputenv(v.first.constData(), v.second);
    }
}

} // namespace webtest
