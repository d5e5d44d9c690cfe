#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The most a peer may send back for one request, by what is asked for. Each
// is a generous multiple of what the units and the server really send; a
// reply beyond it is not that answer but a fault or an attack.
namespace replycaps {
// The web service's command and upload answers ("name;count", enciphered)
// and the unit's answers to commands and uploads: a few hundred bytes.
constexpr qint64 CommandAnswer = qint64(64) << 10;
// The unit's system page, log list and log range: the list has two short
// table rows per log, a few hundred KiB even for thousands of logs.
constexpr qint64 UnitPage = qint64(1) << 20;
// The server's configuration document: seventeen short texts.
constexpr qint64 XmlPage = qint64(256) << 10;
// One redbox log: the same bound as a log downloaded over Bluetooth and as
// a log the upload takes.
constexpr qint64 Log = qint64(64) << 20;
// A firmware package: images of every unit kind, each a few hundred KiB.
constexpr qint64 FirmwarePackage = qint64(64) << 20;
// A Q44 system image: the unit's whole system.
constexpr qint64 SystemImage = qint64(256) << 20;
} // namespace replycaps

// The limits and the outcome of one HTTP exchange: the clock of a transfer
// and its verdict, for every client of the program. It bounds time: silence
// longer than the stall limit (counting bytes sent as well as bytes
// received), and a whole transfer slower than a minimum rate, with its
// allowance growing with the size announced, received or sent, so a slow but
// healthy link still finishes. (Over any span of the stall limit the HTTP
// library holds the same minimum rate, so a peer that drips a byte now and
// then ends that long after its rate fell.) The exchange (HttpExchange)
// reports what moves and ends the transfer through it, so every end, a
// limit's or the exchange's own, is told once, by ended().
class TransferGuard : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Running,
        Done,       // a whole answer arrived (whatever its status)
        Failed,     // the connection failed: refused, reset, closed early, a TLS error
        TooLarge,   // announced or received more than the cap
        Cut,        // ended short of the announced length, or of the last chunk
        Stalled,    // nothing moved for the stall limit
        TooSlow,    // below the minimum rate, over the whole transfer or over the stall limit
        Cancelled,  // aborted by cancel() or by the caller
        SinkFailed, // the body could not be written to its file
        Malformed,  // not an HTTP answer, or a part of its head over its bound
    };

    struct Limits {
        qint64 cap = replycaps::CommandAnswer;
        int stallMs = 0;               // 0: silence is not bounded here
        qint64 minBytesPerSecond = 0;  // 0: no rate bound
        int graceMs = 0;               // time allowed beside the rate (connecting, the first byte);
                                       // longer than stallMs, so plain silence is told as such
        qint64 uploadBytes = 0;        // size of the request body
    };

    explicit TransferGuard(const Limits &limits, QObject *parent = nullptr);

    const Limits &limits() const { return m_limits; }
    Outcome outcome() const { return m_outcome; }
    bool isEnded() const { return m_outcome != Outcome::Running; }
    // Why the transfer failed, in words for a status text; empty when it did not.
    QString failureText() const { return m_failure; }
    qint64 received() const { return m_received; }
    // The announced body length, -1 when none was announced.
    qint64 announced() const { return m_announced; }

    // The clocks start.
    void start();
    // What moved: the body length announced, body bytes received and
    // request body bytes sent, each as a running total.
    void noteAnnounced(qint64 length);
    void noteReceived(qint64 total);
    void noteSent(qint64 total);
    // Bytes of any kind arrived: the transfer is not silent.
    void noteMoved();
    // Ends the transfer with outcome; does nothing once it has ended.
    void finish(Outcome outcome, const QString &text = QString());
    // Ends the transfer as cancelled.
    void cancel();
    // Called before a limit is judged, to take in what already arrived and
    // waits unread: a transfer is judged silent only when nothing came.
    void setCatchUp(std::function<void()> catchUp) { m_catchUp = std::move(catchUp); }

    // The time a transfer of bytes may take under limits.
    static qint64 allowedMs(const Limits &limits, qint64 bytes);

signals:
    // Once, when the transfer has ended in any way.
    void ended();

private:
    void watch();
    void rearm();
    qint64 silenceAllowedMs() const;
    qint64 largest() const;

    Limits m_limits;
    Outcome m_outcome = Outcome::Running;
    QString m_failure;
    qint64 m_received = 0;
    qint64 m_sent = 0;
    qint64 m_announced = -1;
    QElapsedTimer m_started;
    QElapsedTimer m_lastMove;
    QTimer m_watch;
    std::function<void()> m_catchUp;
};
