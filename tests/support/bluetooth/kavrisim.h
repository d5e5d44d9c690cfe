#pragma once
#include "core/qcanmsg.h"
#include "support/serial/serialportthread.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>

#include <cstdint>

// A further piece of the simulated unit (its log store, its firmware side,
// ...), plugged in with KavriSim::addService. handleLine is called in the
// port's thread for every line from the tool, before the built-in answers, and
// without the sim's lock held; return true when the line was yours. Lines put
// in out leave as one reply; later lines can be sent with KavriSim::sendLine.
class KavriSimService
{
public:
    virtual ~KavriSimService() = default;
    virtual bool handleLine(const QByteArray &line, QList<QByteArray> &out) = 0;
};

// The text side of a Kavri unit on the far end of a pseudo-terminal: what the
// tool's Bluetooth link expects of a unit. It answers the version request
// ("v"), hands out and checks a challenge ("C3", "c"+64 hex), answers status
// page requests ("pN", "pvN") with a burst of status lines ending in "SYS:",
// keeps a register store for "Rxx?" and "Rxx=value", and counts "RS". Its
// port is served by a thread of its own, so it answers at once whatever the
// test's thread is doing. Every line it receives is logged.
class KavriSim : public QObject
{
    Q_OBJECT
public:
    static constexpr uint32_t DefaultChallenge = 0x1A2B3C4Du;
    // The backpack serial the status pages report ("IDZVK:"), unless a test
    // replaces that line.
    static constexpr uint32_t DefaultSerial = 0x1A2Bu;

    explicit KavriSim(QObject *parent = nullptr);
    ~KavriSim() override;

    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_line.isOpen(); }

    // ---- switches (any thread, any time) ----
    void setSilent(bool on);            // answers nothing at all
    void setReplyDelayMs(int ms);       // every answer leaves this much later
    void setBatching(bool on);          // a burst goes out as one line joined by ';'
    void setRefuseChallenge(bool on);   // "c:0" whatever the answer
    void setBootloader2(bool on);       // version text of the second-stage bootloader
    void setRefuseWrites(bool on);      // "Rxx=" keeps the old value and answers with it
    void setSys(int state, int step);   // SYS value 0 and 1 carry them in bits 8-15
    void setChallenge(uint32_t challenge);
    // Replaces the status line whose name (the text before ':') is that of
    // line, e.g. "HPO2:130"; an empty value after the ':' drops the line.
    void setStatusLine(const QByteArray &line);

    // Not owned; must outlive the sim's port. Add before open().
    void addService(KavriSimService *service);

    // ---- what the unit sends by itself ----
    void sendRaw(const QByteArray &bytes) { m_line.send(bytes); }
    void sendLine(const QByteArray &line) { sendRaw(line + "\r\n"); }
    void announce() { sendLine("ONLINE"); }
    // count copies of line (without its end), written as fast as the port takes them.
    void streamLines(const QByteArray &line, int count);

    // ---- what the unit saw ----
    QList<QByteArray> received() const;             // every line from the tool, in order
    QList<qint64> receivedMs() const;               // when each arrived, ms since the sim was made
    int countReceived(const QByteArray &line) const; // lines equal to line
    int countReceivedPrefix(const QByteArray &prefix) const;
    void clearReceived();
    void setRegister(int reg, uint32_t value);
    uint32_t registerValue(int reg) const;
    bool hasRegister(int reg) const;
    int storeCount() const;
    // Frames of the "T" lines, decoded as the unit's CAN side would (a line
    // that fails its CRC gives an all-zero frame), in order.
    QList<QCanMsg> framesReceived() const;
    int acceptedAnswers() const;
    int refusedAnswers() const;

    // The answer this unit accepts for its challenge, from Qt's own SHA-256.
    QByteArray expectedAnswer() const;

signals:
    // Every line from the tool, delivered in the thread the sim was made in.
    void lineFromTool(QByteArray line);

private:
    // Run in the port's thread.
    void ioRead(const QByteArray &bytes);
    void answer(const QByteArray &line);
    void reply(const QList<QByteArray> &lines);
    QList<QByteArray> page(const QByteArray &name) const;
    QByteArray sysLine() const;

    QByteArray m_tail; // the port's thread only

    mutable QMutex m_mutex; // everything below
    bool m_silent = false;
    int m_delayMs = 0;
    bool m_batching = false;
    bool m_refuse = false;
    bool m_bl2 = false;
    bool m_refuseWrites = false;
    int m_sysState = 3;
    int m_sysStep = 0;
    uint32_t m_challenge = DefaultChallenge;
    QList<QByteArray> m_received;
    QList<qint64> m_receivedMs;
    QList<QCanMsg> m_frames;
    QMap<QByteArray, QByteArray> m_statusLines; // name -> replacement
    QElapsedTimer m_clock;
    QMap<int, uint32_t> m_registers;
    int m_stores = 0;
    int m_accepted = 0;
    int m_refused = 0;
    QList<KavriSimService *> m_services;

    SerialPortThread m_line; // last: its thread stops before the state it reads goes
};
