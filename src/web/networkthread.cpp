#include "web/networkthread.h"

#include "web/httpsession.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QThread>

namespace {

// The program waits this long at exit for the transfers still running to
// close their connections; a call into the library ends well before.
constexpr unsigned long StopWaitMs = 10000;

QMutex mutex;
QThread *running = nullptr;
QObject *context = nullptr; // lives in the thread: what is posted runs there
bool gone = false;

} // namespace

namespace networkthread {

void stop()
{
    QThread *thread = nullptr;
    QObject *was = nullptr;
    {
        QMutexLocker lock(&mutex);
        thread = running;
        was = context;
        running = nullptr;
        context = nullptr;
        gone = true;
    }
    if (!thread)
        return;
    // It quits once what was posted before has run (a session's connections
    // closed), having let go of what it keeps of the libraries inside its
    // loop, the transfers let go deleted first: once it has finished, the
    // program goes on to its end. Its context goes once it has finished: a
    // deletion posted to it might come too late.
    QMetaObject::invokeMethod(
        was,
        [] {
            HttpSession::endOfThread();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    if (!thread->wait(StopWaitMs))
        return;
    delete was;
    delete thread;
}

QThread *start()
{
    QMutexLocker lock(&mutex);
    if (running || gone || !QCoreApplication::instance())
        return running;
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("network"));
    context = new QObject;
    context->moveToThread(thread);
    thread->start();
    running = thread;
    qAddPostRoutine(stop);
    return running;
}

bool isIt(const QThread *thread)
{
    QMutexLocker lock(&mutex);
    return thread && thread == running;
}

bool post(std::function<void()> fn)
{
    QMutexLocker lock(&mutex);
    if (!context)
        return false;
    return QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

} // namespace networkthread
