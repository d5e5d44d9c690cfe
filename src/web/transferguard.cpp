#include "web/transferguard.h"

#include <QIODevice>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <climits>

namespace {
// What the network layer may hold for us before it stops reading the
// socket, and the piece copied to a file at a time.
constexpr qint64 ReadBufferBytes = qint64(256) << 10;
constexpr int ChunkBytes = 64 << 10;
} // namespace

TransferGuard::TransferGuard(QNetworkReply *reply, const Limits &limits, QIODevice *sink, QObject *parent)
    : QObject(parent), m_reply(reply), m_limits(limits), m_sink(sink)
{
    m_started.start();
    m_lastMove.start();
    m_watch.setSingleShot(true);
    connect(&m_watch, &QTimer::timeout, this, &TransferGuard::watch);
    reply->setReadBufferSize(ReadBufferBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &TransferGuard::checkAnnounced);
    connect(reply, &QNetworkReply::readyRead, this, &TransferGuard::drain);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        if (sent != m_sent) {
            m_sent = sent;
            m_lastMove.restart();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &TransferGuard::settle);
    if (reply->isFinished())
        QMetaObject::invokeMethod(this, &TransferGuard::settle, Qt::QueuedConnection);
    else
        rearm();
}

TransferGuard::~TransferGuard()
{
    if (m_reply)
        m_reply->disconnect(this);
}

QByteArray TransferGuard::takeBody()
{
    QByteArray out;
    out.swap(m_body);
    return out;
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

void TransferGuard::cancel()
{
    fail(Outcome::Cancelled, QStringLiteral("request cancelled"));
}

void TransferGuard::checkAnnounced()
{
    if (isEnded() || !m_reply || m_announced >= 0)
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    bool ok = false;
    const qint64 n = length.toLongLong(&ok);
    if (!length.isValid() || !ok || n < 0)
        return;
    m_announced = n;
    // Refused before a byte of it is read.
    if (n > m_limits.cap) {
        fail(Outcome::TooLarge, QStringLiteral("answer of %1 bytes is larger than %2 bytes").arg(n).arg(m_limits.cap));
        return;
    }
    if (!m_sink)
        m_body.reserve(int(n));
    rearm();
}

void TransferGuard::drain()
{
    checkAnnounced();
    if (isEnded() || !m_reply)
        return;
    for (;;) {
        const qint64 available = m_reply->bytesAvailable();
        if (available <= 0)
            return;
        if (m_received + available > m_limits.cap) {
            fail(Outcome::TooLarge, QStringLiteral("answer larger than %1 bytes").arg(m_limits.cap));
            return;
        }
        qint64 n = 0;
        if (m_sink) {
            if (m_chunk.isEmpty())
                m_chunk.resize(ChunkBytes);
            n = m_reply->read(m_chunk.data(), qMin<qint64>(available, m_chunk.size()));
            if (n > 0 && m_sink->write(m_chunk.constData(), n) != n) {
                fail(Outcome::SinkFailed, QStringLiteral("cannot write the answer: %1").arg(m_sink->errorString()));
                return;
            }
        } else {
            const int before = m_body.size();
            m_body.append(m_reply->read(available));
            n = m_body.size() - before;
        }
        if (n <= 0)
            return;
        m_received += n;
        m_lastMove.restart();
    }
}

void TransferGuard::settle()
{
    if (isEnded() || !m_reply || !m_reply->isFinished())
        return;
    drain();
    if (isEnded())
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    if (error == QNetworkReply::OperationCanceledError)
        end(Outcome::Cancelled, QStringLiteral("request cancelled"));
    else if (error != QNetworkReply::NoError)
        end(Outcome::Failed, m_reply->errorString());
    else if (m_announced >= 0 && m_received != m_announced)
        end(Outcome::Cut, QStringLiteral("answer cut after %1 of %2 bytes").arg(m_received).arg(m_announced));
    else
        end(Outcome::Done, QString());
}

void TransferGuard::watch()
{
    if (isEnded())
        return;
    // The bytes in flight are counted before the silence is judged.
    drain();
    if (isEnded())
        return;
    if (m_limits.stallMs > 0 && m_lastMove.elapsed() >= silenceAllowedMs()) {
        fail(Outcome::Stalled, QStringLiteral("no data moved for %1 ms").arg(m_limits.stallMs));
        return;
    }
    const qint64 bytes = std::max({m_announced, m_received, m_sent, m_limits.uploadBytes});
    if (m_started.elapsed() >= allowedMs(m_limits, bytes)) {
        fail(Outcome::TooSlow, QStringLiteral("transfer slower than %1 bytes per second").arg(m_limits.minBytesPerSecond));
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
    if (m_limits.minBytesPerSecond > 0) {
        const qint64 bytes = std::max({m_announced, m_received, m_sent, m_limits.uploadBytes});
        next = qMin(next, qMax<qint64>(0, allowedMs(m_limits, bytes) - m_started.elapsed()));
    }
    if (next == LLONG_MAX)
        return;
    // Rounds up, so a check is never a millisecond early and rearmed at once.
    m_watch.start(int(qMin<qint64>(next + 1, INT_MAX)));
}

void TransferGuard::fail(Outcome outcome, const QString &text)
{
    if (isEnded())
        return;
    m_outcome = outcome;
    m_failure = text;
    m_watch.stop();
    if (outcome == Outcome::TooLarge)
        m_body = QByteArray();
    // abort() emits finished at once; the outcome is already set, so that
    // changes nothing here, but a caller told of it may be done with this
    // guard by the time abort() returns.
    const QPointer<TransferGuard> alive(this);
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
    if (alive)
        emit ended();
}

void TransferGuard::end(Outcome outcome, const QString &text)
{
    m_outcome = outcome;
    m_failure = text;
    m_watch.stop();
    emit ended();
}
