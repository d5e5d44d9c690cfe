// The thread that drives the window's HTTP transfers: an exchange made in
// the main thread has its transfer there, one made in a worker's thread
// keeps it in that thread, and at the application's end the thread runs
// what was posted to it (a session's connections closed) before it stops.
#include "web/httpexchange.h"
#include "web/networkthread.h"

#include <QThread>
#include <QtTest>

#include <atomic>

class TestNetworkthread : public QObject
{
    Q_OBJECT
private slots:
    void whoseThread();
    // Last: it stops the thread for good.
    void postedWorkRunsBeforeTheEnd();
};

void TestNetworkthread::whoseThread()
{
    HttpExchange window(HttpRequest{}, {});
    QVERIFY(window.isHosted());
    bool hostedInWorker = true;
    QThread *worker = QThread::create([&hostedInWorker] {
        HttpExchange own(HttpRequest{}, {});
        hostedInWorker = own.isHosted();
    });
    worker->start();
    QVERIFY(worker->wait(20000));
    delete worker;
    QVERIFY(!hostedInWorker);
}

void TestNetworkthread::postedWorkRunsBeforeTheEnd()
{
    QVERIFY(networkthread::start());
    // Idle, waiting on its sockets, when the end comes right after a post;
    // then busy when it comes, with more posted behind.
    std::atomic<bool> idle{false};
    QVERIFY(networkthread::post([&idle] { idle = true; }));
    QTRY_VERIFY(idle);
    std::atomic<int> ran{0};
    QVERIFY(networkthread::post([&ran] { ++ran; }));
    QVERIFY(networkthread::post([] { QThread::msleep(100); }));
    QVERIFY(networkthread::post([&ran] { ++ran; }));
    networkthread::stop();
    QCOMPARE(int(ran), 2);
    QVERIFY(!networkthread::post([] {}));
    QVERIFY(!networkthread::start());
    // Made after the end, an exchange drives its own transfer.
    HttpExchange late(HttpRequest{}, {});
    QVERIFY(!late.isHosted());
}

QTEST_GUILESS_MAIN(TestNetworkthread)
#include "tst_networkthread.moc"
