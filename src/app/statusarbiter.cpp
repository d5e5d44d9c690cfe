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

int msLeft(qint64 now, qint64 until)
{
    return until == Forever ? 0 : int(until - now);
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

void StatusArbiter::startFailureAt(qint64 from)
{
    m_failure.from = from;
    m_failure.until = from == Forever ? Forever : until(from, m_failure.ms);
}

StatusArbiter::Shown StatusArbiter::result(const QString &text, int ms)
{
    const qint64 t = now();
    // A failure that has been on the bar is older news than the user's
    // action; one still waiting has not been read and waits on.
    const bool unseen = m_failure.ahead(t);
    if (!unseen)
        m_failure.clear();
    if (text.isEmpty()) {
        // The user closed the tool before it ended: nothing of it, nor of the
        // routine texts from before it, is left to read.
        m_result.clear();
        m_waiting.clear();
        if (!unseen)
            return {true, QString(), 0};
        startFailureAt(t);
        return failureLine();
    }
    m_result = {text, t, until(t, ms), ms};
    if (unseen)
        startFailureAt(m_result.until);
    return {true, text, std::max(ms, 0)};
}

StatusArbiter::Shown StatusArbiter::failure(const QString &text, int ms)
{
    const qint64 t = now();
    m_failure = {text, t, -1, ms};
    if (m_result.within(t)) {
        // Read for its whole time once the result has gone.
        startFailureAt(m_result.until);
        return {};
    }
    startFailureAt(t);
    // The routine text it replaces is older news than the failure.
    m_result.clear();
    m_waiting.clear();
    return {true, text, std::max(ms, 0)};
}

StatusArbiter::Shown StatusArbiter::background(const QString &text, int ms)
{
    const qint64 t = now();
    if (m_result.within(t)) {
        m_waiting = {text, t, until(t, ms), ms};
        return {};
    }
    if (m_failure.within(t)) {
        m_waiting = {text, t, until(t, ms), ms};
        return failureLine();
    }
    m_result.clear();
    m_failure.clear();
    m_waiting.clear();
    return {true, text, std::max(ms, 0)};
}

StatusArbiter::Shown StatusArbiter::expire()
{
    const qint64 t = now();
    if (m_result.within(t))
        return {};
    if (m_result.until >= 0) {
        const qint64 ended = m_result.until;
        m_result.clear();
        // A failure that waited behind the result comes out for its whole
        // time, from now on however late the end is seen.
        if (m_failure.until >= 0 && m_failure.from == ended)
            startFailureAt(t);
        if (m_failure.within(t))
            return failureLine();
        m_failure.clear();
        return takeWaiting();
    }
    if (m_failure.until < 0 || m_failure.within(t))
        return {};
    m_failure.clear();
    return takeWaiting();
}

StatusArbiter::Shown StatusArbiter::failureLine() const
{
    const qint64 t = now();
    QString line = m_failure.text;
    // The routine text keeps its place on the line while the failure holds:
    // it is the newest word of the background work.
    if (m_waiting.until >= 0)
        line += QLatin1String(Separator) + m_waiting.text;
    return {true, line, msLeft(t, m_failure.until)};
}

StatusArbiter::Shown StatusArbiter::takeWaiting()
{
    const qint64 t = now();
    Shown next;
    if (m_waiting.within(t))
        next = {true, m_waiting.text, msLeft(t, m_waiting.until)};
    m_waiting.clear();
    return next;
}

QString StatusArbiter::held() const
{
    const qint64 t = now();
    if (m_result.within(t))
        return m_result.text;
    return m_failure.within(t) ? m_failure.text : QString();
}

QString StatusArbiter::heldLine() const
{
    const qint64 t = now();
    if (m_result.within(t))
        return m_result.text;
    return m_failure.within(t) ? failureLine().text : QString();
}

QString StatusArbiter::waiting() const
{
    return m_waiting.within(now()) ? m_waiting.text : QString();
}

QString StatusArbiter::failureText() const
{
    const qint64 t = now();
    return m_failure.within(t) || m_failure.ahead(t) ? m_failure.text : QString();
}

qint64 StatusArbiter::heldForMs() const
{
    const qint64 t = now();
    const Timed &holder = m_result.within(t) ? m_result : m_failure;
    if (!holder.within(t) || holder.until == Forever)
        return -1;
    return holder.until - t;
}
