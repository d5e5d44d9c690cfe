// faultdemo: a test program that fails on purpose, the way a test can die
// under load, to show what the test command keeps of it. Not part of the
// suite: its tests exist only in a tree configured with
// -DDORVANIK_FAULT_DEMO=ON, and each is meant to fail.
//
//   DORVANIK_DEMO_FAULT=<fault> faultdemo
//
// It passes one check and writes a line, then (fault):
//   abort         calls abort()
//   pure-virtual  calls a pure virtual function from a base constructor
//   ubsan         overflows a signed int (reported with -DDORVANIK_SANITIZE=ON)
//   asan          reads a freed block (reported with -DDORVANIK_SANITIZE=ON)
//   race          two threads write one int unlocked (reported with -DDORVANIK_TSAN=ON)
//   queued-race   a worker writes a member after its queued signal, whose
//                 slot reads it (reported with -DDORVANIK_TSAN=ON)
//   hang          never returns, for CTest's timeout to end it
#include <QtTest>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Outside an anonymous namespace: with the whole hierarchy in view the
// compiler would call the only override directly.
struct DemoBase;
void callBack(DemoBase *b);

struct DemoBase {
    DemoBase() { callBack(this); }
    virtual ~DemoBase() = default;
    virtual int value() const = 0;
};

struct DemoDerived : DemoBase {
    int value() const override { return 1; }
};

// Out of line, so the call goes through the vtable of a half-built object.
__attribute__((noinline)) void callBack(DemoBase *b) { std::printf("value %d\n", b->value()); }

namespace {

int g_shared = 0;

__attribute__((noinline)) void writeShared(int v) { g_shared = v; }

} // namespace

// Emits, then writes: the slot on the other thread reads what the emission
// did not hand over.
class LateWriter : public QThread
{
    Q_OBJECT
public:
    int value = 0;
signals:
    void ready();

protected:
    void run() override
    {
        emit ready();
        value = 2;
    }
};

class TestFaultdemo : public QObject
{
    Q_OBJECT
private slots:
    void failsAfterOutput()
    {
        QCOMPARE(1 + 1, 2);
        qInfo("last line written before the fault");
        const QByteArray fault = qgetenv("DORVANIK_DEMO_FAULT");
        if (fault == "abort") {
            std::abort();
        } else if (fault == "pure-virtual") {
            DemoDerived d;
            Q_UNUSED(d);
        } else if (fault == "ubsan") {
            volatile int big = INT_MAX;
            std::printf("%d\n", big + 1);
        } else if (fault == "asan") {
            int *p = new int[4]{1, 2, 3, 4};
            int *volatile stale = p; // hidden from the compiler's own use-after-free check
            delete[] p;
            std::printf("%d\n", stale[1]);
        } else if (fault == "race") {
            std::thread a([] { writeShared(1); });
            std::thread b([] { writeShared(2); });
            a.join();
            b.join();
            std::printf("shared %d\n", g_shared); // keeps both stores
        } else if (fault == "queued-race") {
            LateWriter worker;
            QEventLoop loop;
            int seen = -1;
            connect(&worker, &LateWriter::ready, &loop, [&] {
                seen = worker.value;
                loop.quit();
            }, Qt::QueuedConnection);
            worker.start();
            loop.exec();
            worker.wait();
            std::printf("seen %d\n", seen);
        } else if (fault == "hang") {
            for (;;)
                QThread::sleep(1);
        }
        QFAIL(qPrintable("the fault did not end the program: " + QString::fromLatin1(fault)));
    }
};

QTEST_GUILESS_MAIN(TestFaultdemo)
#include "faultdemo.moc"
