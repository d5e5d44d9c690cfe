#pragma once
// Waiting in tests. A test waits for the state it checks, never for a fixed
// time and never for a signal that may already have come and gone. Pick:
//
//   WAIT_COMPARE(expr, expected, ms) / WAIT_VERIFY(expr, ms)
//       The state is visible from the test's thread (a field, a count, a
//       list). Runs the event loop until it holds, then checks it, so a
//       failure prints both sides. Unlike QTRY_*, which sleeps between rounds
//       of events, it turns the loop every millisecond, so a stand-in that
//       answers in the same thread costs no extra time per round trip.
//   waitUntil(done, ms)
//       The same as a plain function: true when done() held in time.
//   startAndWait(sender, &Sender::signal, start, ms)
//       The end of work that a call starts is known only by a signal, and it
//       may come from a worker thread before the wait begins (QSignalSpy::wait
//       would miss it): the connection is made first, then start() runs.
//   waitForPrefix(spy, prefix, ms)
//       A spy already recording text signals: waits until one of them, seen
//       before or during the wait, starts with prefix.
//   SignalCount count(sender, &Sender::signal)
//       A worker thread's signal counted where the test reads it. QSignalSpy
//       records in the emitting thread, so a test reading a spy on a
//       worker's signal while the worker may still emit races the spy's
//       append; this one counts on the test's thread.
//
// Timeouts are generous (seconds): they bound a failing test, they are not
// how long a passing one takes.
#include <QEventLoop>
#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QTest>
#include <QTimer>

#include <functional>

// Runs the event loop until done() holds or ms have passed; true when it holds.
bool waitUntil(const std::function<bool()> &done, int ms);

// Waits until spy has seen a signal whose first argument starts with prefix.
bool waitForPrefix(QSignalSpy &spy, const QString &prefix, int ms);

#define WAIT_COMPARE(expr, expected, ms)                                                            \
    do {                                                                                            \
        waitUntil([&] { return (expr) == (expected); }, ms);                                        \
        QCOMPARE(expr, expected);                                                                   \
    } while (0)

#define WAIT_VERIFY(expr, ms)                                                                       \
    do {                                                                                            \
        waitUntil([&] { return bool(expr); }, ms);                                                  \
        QVERIFY(expr);                                                                              \
    } while (0)

namespace testsupport {

// Counts sender's signal in the thread the count lives in (the test's).
class SignalCount : public QObject
{
public:
    template <typename Sender, typename Signal>
    SignalCount(const Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, this, [this] { ++m_count; }, Qt::QueuedConnection);
    }
    int count() const { return m_count; }

private:
    int m_count = 0;
};

// Runs start() and waits until sender emits signal, also when the signal comes
// from a worker thread before the wait begins.
template <typename Sender, typename Signal, typename Start>
bool startAndWait(Sender *sender, Signal signal, Start start, int timeoutMs)
{
    QEventLoop loop;
    bool fired = false;
    QObject::connect(sender, signal, &loop, [&fired, &loop] {
        fired = true;
        loop.quit();
    }, Qt::QueuedConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    start();
    if (!fired)
        loop.exec();
    return fired;
}

} // namespace testsupport
