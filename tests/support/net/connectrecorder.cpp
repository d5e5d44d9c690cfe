#include "support/net/connectrecorder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace testsupport {

ConnectRecorder::ConnectRecorder(const QString &workDir)
    : m_dir(workDir),
      m_tracePath(workDir + QStringLiteral("/connect.trace")),
      m_pidPath(workDir + QStringLiteral("/program.pid"))
{
}

ConnectRecorder::~ConnectRecorder()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool ConnectRecorder::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty();
}

bool ConnectRecorder::start(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                            bool privateNetwork)
{
    QFile::remove(m_tracePath);
    QFile::remove(m_pidPath);
    // The shell writes its pid and then becomes the program, so the pid is
    // the program's own.
    QStringList inner{QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("-qq"),
                      QStringLiteral("-e"),
                      QStringLiteral("trace=connect") + (m_also.isEmpty() ? QString() : QLatin1Char(',') + m_also),
                      QStringLiteral("-e"),
                      QStringLiteral("signal=none"), QStringLiteral("-o"), m_tracePath,
                      QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("echo $$ > \"$0\"; exec \"$@\""), m_pidPath, program};
    inner += args;
    QString launcher;
    QStringList launcherArgs;
    const bool canUnshare = privateNetwork && QProcess::execute(QStringLiteral("unshare"),
                                                                {QStringLiteral("-n"), QStringLiteral("true")}) == 0;
    if (canUnshare) {
        launcher = QStringLiteral("unshare");
        launcherArgs << QStringLiteral("-n") << QStringLiteral("sh") << QStringLiteral("-c")
                     << QStringLiteral("ip link set lo up 2>/dev/null; exec \"$@\"") << QStringLiteral("sh");
        launcherArgs += inner;
    } else {
        launcher = inner.takeFirst();
        launcherArgs = inner;
    }
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(m_dir);
    m_process.start(launcher, launcherArgs);
    return m_process.waitForStarted(10000);
}

qint64 ConnectRecorder::programPid(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QFile f(m_pidPath);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray text = f.readAll().trimmed();
            if (!text.isEmpty())
                return text.toLongLong();
        }
        QThread::msleep(20);
    }
    return 0;
}

bool ConnectRecorder::waitForFinished(int timeoutMs)
{
    return m_process.waitForFinished(timeoutMs);
}

QStringList ConnectRecorder::parseTrace(const QString &trace)
{
    static const QRegularExpression v4(QStringLiteral("connect\\(.*sin_addr=inet_addr\\(\"([^\"]+)\"\\)"));
    static const QRegularExpression v6(QStringLiteral("connect\\(.*inet_pton\\(AF_INET6, \"([^\"]+)\""));
    QStringList out;
    for (const QString &line : trace.split(QLatin1Char('\n'))) {
        QRegularExpressionMatch m = v4.match(line);
        if (m.hasMatch()) {
            out << QStringLiteral("AF_INET ") + m.captured(1);
            continue;
        }
        m = v6.match(line);
        if (m.hasMatch())
            out << QStringLiteral("AF_INET6 ") + m.captured(1);
    }
    return out;
}

QStringList ConnectRecorder::addresses() const
{
    QFile f(m_tracePath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parseTrace(QString::fromLatin1(f.readAll()));
}

bool ConnectRecorder::isLoopback(const QString &address)
{
    const QString host = address.section(QLatin1Char(' '), 1);
    QHostAddress a(host);
    bool v4ok = false;
    const quint32 v4 = a.toIPv4Address(&v4ok);  // also ::ffff:a.b.c.d
    if (v4ok)
        return (v4 >> 24) == 127;
    return a == QHostAddress(QHostAddress::LocalHostIPv6);
}

QStringList ConnectRecorder::nonLoopback() const
{
    QStringList out;
    for (const QString &a : addresses())
        if (!isLoopback(a))
            out << a;
    return out;
}

} // namespace testsupport
