#include "testpaths.h"

#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/resource.h>

namespace testsupport {

QString supportDir()
{
    return QStringLiteral(DORVANIK_TEST_SUPPORT_DIR);
}

QString python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

int runProcess(const QString &program, const QStringList &args, QByteArray *out,
               QByteArray *err, const QByteArray &input, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs))
        return -1;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int runPython(const QString &script, const QStringList &args, QByteArray *out,
              QByteArray *err, const QByteArray &input, int timeoutMs)
{
    return runProcess(python(),
                      QStringList{supportDir() + QLatin1Char('/') + script} + args, out, err,
                      input, timeoutMs);
}

bool withFileSizeLimit(qint64 maxBytes, const std::function<void()> &body)
{
    struct rlimit saved;
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return false;
    struct rlimit tight = saved;
    tight.rlim_cur = rlim_t(maxBytes);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &tight) != 0) {
        std::signal(SIGXFSZ, oldHandler);
        return false;
    }
    body();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    return true;
}

} // namespace testsupport
