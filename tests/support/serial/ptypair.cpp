#include "ptypair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

PtyPair::PtyPair(const QString &dir) : m_dir(dir)
{
    QDir().mkpath(dir);
}

PtyPair::~PtyPair()
{
    stop();
}

bool PtyPair::start(int timeoutMs)
{
    stop();
    QFile::remove(adapterPath());
    QFile::remove(unitPath());
    m_socat.start(QStringLiteral("socat"),
                  {QStringLiteral("pty,raw,echo=0,link=") + adapterPath(),
                   QStringLiteral("pty,raw,echo=0,link=") + unitPath()});
    if (!m_socat.waitForStarted(timeoutMs))
        return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (QFileInfo::exists(adapterPath()) && QFileInfo::exists(unitPath()))
            return true;
        if (m_socat.state() != QProcess::Running)
            return false;
        QThread::msleep(5); // socat creates the links within a few milliseconds
    }
    return false;
}

void PtyPair::stop()
{
    if (m_socat.state() != QProcess::NotRunning) {
        m_socat.terminate();
        if (!m_socat.waitForFinished(3000)) {
            m_socat.kill();
            m_socat.waitForFinished(3000);
        }
    }
}

bool PtyPair::running() const
{
    return m_socat.state() == QProcess::Running;
}
