// The worker base: where the stop flag is cleared decides whether a stop that
// comes right after start() is kept, and the bounded wait must give up in time.
#include "core/workerthread.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QWaitCondition>
#include <QtTest>

#include <atomic>

namespace {

// Holds in run() until the test opens the gate, then notes whether it was asked to stop.
class GatedWorker : public WorkerThread
{
public:
    ~GatedWorker() override
    {
        gate.release(1000);
        finish();
    }
    QSemaphore gate;
    std::atomic<int> sawStop{-1};

protected:
    void run() override
    {
        gate.acquire();
        sawStop = stopRequested() ? 1 : 0;
    }
};

// Runs an event loop until it is stopped.
class LoopWorker : public WorkerThread
{
public:
    ~LoopWorker() override { finish(); }
    std::atomic<int> loopResult{-1};

protected:
    void run() override { loopResult = exec(); }
};

// Sleeps on its own wait condition with no time-out, checking the stop flag
// under its own mutex: only the stop hook's wake-up ends the sleep.
class SleepingWorker : public WorkerThread
{
public:
    ~SleepingWorker() override { finish(); }
    std::atomic<int> sleeps{0};

protected:
    void run() override
    {
        QMutexLocker lock(&m_mutex);
        while (!stopRequested()) {
            ++sleeps;
            m_wake.wait(&m_mutex);
        }
    }
    void onStopRequested() override
    {
        QMutexLocker lock(&m_mutex);
        m_wake.wakeAll();
    }

private:
    QMutex m_mutex;
    QWaitCondition m_wake;
};

// Keeps working for a while after it is told to stop, in small system calls
// (as a worker finishing a file write would), then notes that it got to its
// end, in a flag that outlives it. Only its own checks may end it.
class SlowToStopWorker : public WorkerThread
{
public:
    explicit SlowToStopWorker(std::atomic<int> *reachedEnd) : m_reachedEnd(reachedEnd) {}
    ~SlowToStopWorker() override { finish(10); }
    std::atomic<int> running{0};

protected:
    void run() override
    {
        running = 1;
        while (!stopRequested())
            QThread::usleep(500);
        for (int i = 0; i < 200; ++i)
            QThread::usleep(1000);
        *m_reachedEnd = 1;
    }

private:
    std::atomic<int> *m_reachedEnd;
};

} // namespace

class TestWorkerThread : public QObject
{
    Q_OBJECT

private slots:
    void stopFlagAcrossStart_data();
    void stopFlagAcrossStart();
    void boundedWait();
    void stopEndsAnEventLoop();
    void stopHookWakesOwnSleep();
    void finishWaitsForTheEnd();
};

void TestWorkerThread::stopFlagAcrossStart_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("stopped");
    // s = start, p = stop, S = a second start while the first run is held.
    QTest::newRow("stop right after start") << "sp" << true;
    QTest::newRow("stop before start is cleared") << "ps" << false;
    QTest::newRow("second start keeps the stop") << "spS" << true;
    QTest::newRow("no stop") << "s" << false;
}

void TestWorkerThread::stopFlagAcrossStart()
{
    QFETCH(QString, steps);
    QFETCH(bool, stopped);
    GatedWorker w;
    for (const QChar c : steps) {
        if (c == QLatin1Char('s'))
            QVERIFY(w.start());
        else if (c == QLatin1Char('S'))
            QVERIFY(!w.start());
        else
            w.stop();
    }
    w.gate.release();
    QVERIFY(w.wait(20000));
    QCOMPARE(w.sawStop.load(), stopped ? 1 : 0);
    QCOMPARE(w.stopRequested(), stopped);
}

void TestWorkerThread::boundedWait()
{
    GatedWorker w;
    QVERIFY(w.stopAndWait(10)); // not running: nothing to wait for
    QVERIFY(w.start());
    // The worker ignores the stop until the gate opens: the wait gives up.
    QVERIFY(!w.stopAndWait(50));
    QVERIFY(w.isRunning());
    w.gate.release();
    QVERIFY(w.stopAndWait(20000));
    QCOMPARE(w.sawStop.load(), 1);
}

void TestWorkerThread::stopEndsAnEventLoop()
{
    // Also when the stop comes before the thread reached exec().
    LoopWorker w;
    for (int round = 0; round < 2; ++round) {
        QVERIFY(w.start());
        w.stop();
        QVERIFY(w.wait(20000));
        QCOMPARE(w.loopResult.load(), 0);
    }
}

void TestWorkerThread::stopHookWakesOwnSleep()
{
    SleepingWorker w;
    // Asleep when the stop comes, then a stop right after a start.
    QVERIFY(w.start());
    QTRY_VERIFY_WITH_TIMEOUT(w.sleeps.load() > 0, 20000);
    QVERIFY(w.stopAndWait(20000));
    QVERIFY(w.start());
    QVERIFY(w.stopAndWait(20000));
}

// A worker slower to stop than the owner's bound is still awaited to its
// own end, never cut off half way.
void TestWorkerThread::finishWaitsForTheEnd()
{
    std::atomic<int> reachedEnd{0};
    auto *w = new SlowToStopWorker(&reachedEnd);
    QVERIFY(w->start());
    QTRY_VERIFY_WITH_TIMEOUT(w->running.load() == 1, 20000);
    // The destructor's bound (10 ms) lapses long before the worker is done.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not stop within 10 ms")));
    delete w;
    QCOMPARE(reachedEnd.load(), 1);
}

QTEST_GUILESS_MAIN(TestWorkerThread)
#include "tst_workerthread.moc"
