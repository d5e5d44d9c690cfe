#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QIODevice;
class QNetworkReply;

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

// Takes charge of one reply's body as it arrives, for every client of the
// program: an announced length over the cap is refused before a byte is
// read, the bytes are counted as they come and the request is aborted at the
// cap, so memory never holds more than the cap (and nothing of a body that
// goes to a file). It also bounds time: silence longer than the stall limit
// (counting bytes sent as well as bytes received), and a whole transfer
// slower than a minimum rate, with its allowance growing with the size
// announced, received or sent, so a slow but healthy link still finishes
// while a peer that drips a byte now and then does not hold the request.
//
// Lives in the reply's thread. The reply stays the caller's.
class TransferGuard : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Running,
        Done,       // ended without error, as long as announced
        Failed,     // the network layer reported an error (an HTTP error status included)
        TooLarge,   // announced or received more than the cap
        Cut,        // ended short of the announced length
        Stalled,    // nothing moved for the stall limit
        TooSlow,    // below the minimum rate over the whole transfer
        Cancelled,  // aborted by cancel() or by the caller
        SinkFailed, // the body could not be written to its file
    };

    struct Limits {
        qint64 cap = replycaps::CommandAnswer;
        int stallMs = 0;               // 0: silence is not bounded here
        qint64 minBytesPerSecond = 0;  // 0: no rate bound
        int graceMs = 0;               // time allowed beside the rate (connecting, the first byte);
                                       // longer than stallMs, so plain silence is told as such
        qint64 uploadBytes = 0;        // size of the request body
    };

    // A body kept in memory, or written to sink as it arrives.
    TransferGuard(QNetworkReply *reply, const Limits &limits, QIODevice *sink = nullptr, QObject *parent = nullptr);
    ~TransferGuard() override;

    Outcome outcome() const { return m_outcome; }
    bool isEnded() const { return m_outcome != Outcome::Running; }
    // Why the transfer failed, in words for a status text; empty when it did not.
    QString failureText() const { return m_failure; }
    qint64 received() const { return m_received; }
    // The announced body length, -1 when none was announced.
    qint64 announced() const { return m_announced; }
    const QByteArray &body() const { return m_body; }
    QByteArray takeBody();

    // Ends the transfer as cancelled; the reply is aborted.
    void cancel();
    // Takes the end of a reply that has finished, for a caller told of it
    // before this guard (the manager's finished comes first); does nothing
    // while the reply runs or once the transfer has ended.
    void settle();

    // The time a transfer of bytes may take under limits.
    static qint64 allowedMs(const Limits &limits, qint64 bytes);

signals:
    // Once, when the transfer has ended in any way.
    void ended();

private:
    void checkAnnounced();
    void drain();
    void watch();
    void rearm();
    qint64 silenceAllowedMs() const;
    void fail(Outcome outcome, const QString &text);
    void end(Outcome outcome, const QString &text);

    QPointer<QNetworkReply> m_reply;
    Limits m_limits;
    QIODevice *m_sink = nullptr;
    Outcome m_outcome = Outcome::Running;
    QString m_failure;
    QByteArray m_body;
    QByteArray m_chunk;
    qint64 m_received = 0;
    qint64 m_sent = 0;
    qint64 m_announced = -1;
    QElapsedTimer m_started;
    QElapsedTimer m_lastMove;
    QTimer m_watch;
};
