#include "app/statusarbiter.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

constexpr qint64 Forever = std::numeric_limits<qint64>::max();

StatusArbiter::Clock monotonicClock()
{
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    return [started] { return started->elapsed(); };
}

qint64 until(qint64 now, int ms)
{
    return ms > 0 ? now + ms : Forever;
}

} // namespace

StatusArbiter::StatusArbiter(Clock clock)
    : m_clock(clock ? std::move(clock) : monotonicClock())
{
}

void StatusArbiter::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : monotonicClock();
}

qint64 StatusArbiter::now() const
{
    return m_clock();
}

bool StatusArbiter::holding() const
{
    return m_resultUntil >= 0 && now() < m_resultUntil;
}

StatusArbiter::Shown StatusArbiter::result(const QString &text, int ms)
{
    if (text.isEmpty()) {
        // The user closed the tool before it ended: nothing of it, nor of the
        // background work from before it, is left to read.
        m_result.clear();
        m_resultUntil = -1;
        m_waiting.clear();
        m_waitingUntil = -1;
        return {true, QString(), 0};
    }
    m_result = text;
    m_resultUntil = until(now(), ms);
    return {true, text, std::max(ms, 0)};
}

StatusArbiter::Shown StatusArbiter::background(const QString &text, int ms)
{
    if (holding()) {
        m_waiting = text;
        m_waitingUntil = until(now(), ms);
        return {};
    }
    m_result.clear();
    m_resultUntil = -1;
    m_waiting.clear();
    m_waitingUntil = -1;
    return {true, text, std::max(ms, 0)};
}

StatusArbiter::Shown StatusArbiter::expire()
{
    if (m_resultUntil < 0 || holding())
        return {};
    m_result.clear();
    m_resultUntil = -1;
    const qint64 t = now();
    Shown next;
    if (m_waitingUntil >= 0 && t < m_waitingUntil) {
        next.show = true;
        next.text = m_waiting;
        next.ms = m_waitingUntil == Forever ? 0 : int(m_waitingUntil - t);
    }
    m_waiting.clear();
    m_waitingUntil = -1;
    return next;
}

QString StatusArbiter::held() const
{
    return holding() ? m_result : QString();
}

QString StatusArbiter::waiting() const
{
    return m_waitingUntil >= 0 && now() < m_waitingUntil ? m_waiting : QString();
}

qint64 StatusArbiter::heldForMs() const
{
    if (!holding() || m_resultUntil == Forever)
        return -1;
    return m_resultUntil - now();
}
