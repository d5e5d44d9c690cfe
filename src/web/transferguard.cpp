#include "web/transferguard.h"

#include <algorithm>
#include <climits>

// The timer is a child, so it moves with the guard to another thread.
TransferGuard::TransferGuard(const Limits &limits, QObject *parent)
    : QObject(parent), m_limits(limits), m_watch(this)
{
    m_watch.setSingleShot(true);
    connect(&m_watch, &QTimer::timeout, this, &TransferGuard::watch);
    m_started.start();
    m_lastMove.start();
}

void TransferGuard::start()
{
    m_started.restart();
    m_lastMove.restart();
    rearm();
}

qint64 TransferGuard::allowedMs(const Limits &limits, qint64 bytes)
{
    if (limits.minBytesPerSecond <= 0)
        return LLONG_MAX;
    return qint64(limits.graceMs) + bytes / limits.minBytesPerSecond * 1000
           + bytes % limits.minBytesPerSecond * 1000 / limits.minBytesPerSecond;
}

qint64 TransferGuard::silenceAllowedMs() const
{
    // What the system took of the request is not yet on the wire: it may
    // hold megabytes in its buffers and drain them at the link's pace, with
    // nothing to be seen here. Until the answer begins, those bytes may take
    // their time at the minimum rate before the silence counts.
    if (m_received == 0 && m_sent > 0 && m_limits.minBytesPerSecond > 0)
        return m_limits.stallMs + allowedMs({0, 0, m_limits.minBytesPerSecond, 0, 0}, m_sent);
    return m_limits.stallMs;
}

qint64 TransferGuard::largest() const
{
    return std::max({m_announced, m_received, m_sent, m_limits.uploadBytes});
}

void TransferGuard::noteAnnounced(qint64 length)
{
    if (isEnded() || length < 0)
        return;
    m_announced = length;
    rearm();
}

void TransferGuard::noteReceived(qint64 total)
{
    if (isEnded() || total == m_received)
        return;
    m_received = total;
    m_lastMove.restart();
}

void TransferGuard::noteMoved()
{
    if (!isEnded())
        m_lastMove.restart();
}

void TransferGuard::noteSent(qint64 total)
{
    if (isEnded() || total == m_sent)
        return;
    m_sent = total;
    m_lastMove.restart();
}

void TransferGuard::cancel()
{
    finish(Outcome::Cancelled, QStringLiteral("request cancelled"));
}

void TransferGuard::watch()
{
    if (isEnded())
        return;
    // The bytes in flight are counted before the silence is judged.
    if (m_catchUp)
        m_catchUp();
    if (isEnded())
        return;
    if (m_limits.stallMs > 0 && m_lastMove.elapsed() >= silenceAllowedMs()) {
        finish(Outcome::Stalled, QStringLiteral("no data moved for %1 ms").arg(m_limits.stallMs));
        return;
    }
    if (m_started.elapsed() >= allowedMs(m_limits, largest())) {
        finish(Outcome::TooSlow, QStringLiteral("transfer slower than %1 bytes per second").arg(m_limits.minBytesPerSecond));
        return;
    }
    rearm();
}

void TransferGuard::rearm()
{
    if (isEnded())
        return;
    qint64 next = LLONG_MAX;
    if (m_limits.stallMs > 0)
        next = qMax<qint64>(0, silenceAllowedMs() - m_lastMove.elapsed());
    if (m_limits.minBytesPerSecond > 0)
        next = qMin(next, qMax<qint64>(0, allowedMs(m_limits, largest()) - m_started.elapsed()));
    if (next == LLONG_MAX)
        return;
    // Rounds up, so a check is never a millisecond early and rearmed at once.
    m_watch.start(int(qMin<qint64>(next + 1, INT_MAX)));
}

void TransferGuard::finish(Outcome outcome, const QString &text)
{
    if (isEnded() || outcome == Outcome::Running)
        return;
    m_outcome = outcome;
    m_failure = text;
    m_watch.stop();
    emit ended();
}
