#pragma once
#include <QElapsedTimer>
#include <QTimer>

namespace testsupport {

// The longest wait between two turns of this thread's event loop while a
// call runs on it, seen by a timer due every 10 ms: what a person at the
// window would feel as a freeze.
class TimerGaps
{
public:
    TimerGaps()
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
                         [this] { m_longest = qMax(m_longest, m_since.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start(10);
    }
    // Stops watching; the wait since the last turn counts too.
    void stop()
    {
        if (!m_timer.isActive())
            return;
        m_longest = qMax(m_longest, m_since.elapsed());
        m_timer.stop();
    }
    qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

} // namespace testsupport
