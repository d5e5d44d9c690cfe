#pragma once
#include <QElapsedTimer>
#include <QTimer>

#include <time.h>

namespace testsupport {

// The longest wait between two turns of this thread's event loop while a
// call runs on it, seen by a timer due every 10 ms: what a person at the
// window would feel as a freeze. Beside it, the most processor time the
// thread itself spent between two turns: what held it, whatever else the
// machine was doing (a loaded machine delays the timer too, but not that).
class TimerGaps
{
public:
    TimerGaps()
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_longestBusy = 0;
        m_since.start();
        m_busySince = busyNs();
        m_timer.start(10);
    }
    // Stops watching; the wait since the last turn counts too.
    void stop()
    {
        if (!m_timer.isActive())
            return;
        tick();
        m_timer.stop();
    }
    qint64 longest() const { return m_longest; }
    // Milliseconds of the thread's processor time between two turns, at most.
    qint64 longestBusy() const { return m_longestBusy / 1000000; }

private:
    static qint64 busyNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    void tick()
    {
        m_longest = qMax(m_longest, m_since.restart());
        const qint64 now = busyNs();
        m_longestBusy = qMax(m_longestBusy, now - m_busySince);
        m_busySince = now;
    }

    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    qint64 m_busySince = 0;
    qint64 m_longestBusy = 0;
};

} // namespace testsupport
