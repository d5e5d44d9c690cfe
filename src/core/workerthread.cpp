#include "core/workerthread.h"

#include "core/datetime2000.h"

#include <QDebug>
#include <QMutexLocker>

WorkerThread::WorkerThread(QObject *parent) : QThread(parent)
{
    // Workers format dates (log lines, file names, stored rows). Qt 5 sets up
    // its calendar tables on the first formatting without a lock: done here,
    // on the creating thread, it is done before any worker runs.
    DateTime2000::prepareTextForms();
}

WorkerThread::~WorkerThread() { finish(); }

bool WorkerThread::start(QThread::Priority priority)
{
    QMutexLocker lock(&m_stopMutex);
    // Checked under the same lock as the clearing, so two starters cannot both
    // clear a stop meant for the run one of them began.
    if (isRunning())
        return false;
    m_stop = false;
    QThread::start(priority);
    return true;
}

void WorkerThread::stop()
{
    {
        QMutexLocker lock(&m_stopMutex);
        m_stop = true;
    }
    onStopRequested();
    // A worker that runs an event loop (exec()) leaves it; Qt keeps a quit that
    // comes before exec() for that run, so this too is not lost.
    quit();
}

bool WorkerThread::stopRequested() const
{
    QMutexLocker lock(&m_stopMutex);
    return m_stop;
}

bool WorkerThread::stopAndWait(unsigned long waitMs)
{
    stop();
    return wait(waitMs);
}

void WorkerThread::finish(unsigned long waitMs)
{
    if (stopAndWait(waitMs))
        return;
    qWarning() << "Worker thread" << objectName() << "did not stop within" << waitMs << "ms; still waiting";
    wait();
}
