// The worker base: where the stop flag is cleared decides whether a stop that
// comes right after start() is kept, and the bounded wait must give up in time.
#include "core/workerthread.h"

#include <QSemaphore>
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

} // namespace

class TstWorkerThread : public QObject
{
    Q_OBJECT

private slots:
    void stopFlagAcrossStart_data();
    void stopFlagAcrossStart();
    void boundedWait();
    void stopEndsAnEventLoop();
};

void TstWorkerThread::stopFlagAcrossStart_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("stopped");
    // s = start, p = stop, S = a second start while the first run is held.
    QTest::newRow("stop right after start") << "sp" << true;
    QTest::newRow("stop before start is cleared") << "ps" << false;
    QTest::newRow("second start keeps the stop") << "spS" << true;
    QTest::newRow("no stop") << "s" << false;
}

void TstWorkerThread::stopFlagAcrossStart()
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

void TstWorkerThread::boundedWait()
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

void TstWorkerThread::stopEndsAnEventLoop()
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

QTEST_GUILESS_MAIN(TstWorkerThread)
#include "tst_workerthread.moc"
