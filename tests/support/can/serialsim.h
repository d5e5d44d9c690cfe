#pragma once
#include "core/qcanmsg.h"
#include "simfirmwaretarget.h"
#include "simunit.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QSerialPort>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class CanSerialAdapter;
class QSignalSpy;

// Runs the event loop until done() holds or ms have passed; true when it holds.
// Unlike QTRY_*, which sleeps between rounds of events, this answers a peer in
// the same thread at once, so each round trip over the line costs no extra time.
bool waitUntil(const std::function<bool()> &done, int ms);

// Waits until spy has seen a signal whose first argument starts with prefix.
bool waitForPrefix(QSignalSpy &spy, const QString &prefix, int ms);

// Does what the driver's single-shot 2000 ms probe timer does when it runs
// out, without waiting for it. False when that timer is not armed as such.
bool fireProbeTimer(CanSerialAdapter *driver);

// A pair of connected pseudo-terminals made by socat. The tool's driver opens
// adapterPath(), the simulated adapter opens unitPath(). Both paths are fixed
// links, so stopping and starting the pair again brings back the same names,
// as an adapter that is unplugged and plugged in again does.
class PtyPair
{
public:
    explicit PtyPair(const QString &dir);
    ~PtyPair();

    bool start(int timeoutMs = 5000);
    void stop();
    bool running() const;

    QString adapterPath() const { return m_dir + QStringLiteral("/adapter"); }
    QString unitPath() const { return m_dir + QStringLiteral("/unit"); }

private:
    QString m_dir;
    QProcess m_socat;
};

// The far end of the serial line: a USB-CAN adapter (DAXO lines or SLCAN) or
// the Bluetooth line codec, turning the tool's lines into frames and frames
// into lines for the tool. Its port is served by a thread of its own, which
// answers the adapter's command lines at once, as a real adapter does, even
// while the tool's driver blocks the test's thread waiting for that answer.
// Everything the tool sent is recorded, and frameFromTool emitted, in the
// thread the peer was made in.
class SerialAdapterPeer : public QObject
{
    Q_OBJECT
public:
    enum Mode { Daxo, Slcan, Bluetooth };

    explicit SerialAdapterPeer(Mode mode, QObject *parent = nullptr);
    ~SerialAdapterPeer() override;

    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_portOpen; }

    QByteArray received;          // every byte from the tool
    QList<QByteArray> textLines;  // lines from the tool that were not frames
    QList<QCanMsg> frames;        // frames from the tool

    Mode mode() const { return m_mode; }
    // The line this adapter puts on the serial port for a frame.
    static QByteArray lineFor(Mode mode, const QCanMsg &msg);
    // Several frames in one write, as an adapter passes on a burst from the bus.
    void sendFramesToTool(const QList<QCanMsg> &msgs);

signals:
    void frameFromTool(QCanMsg msg);

public slots:
    void sendToTool(QCanMsg msg);
    void sendRaw(const QByteArray &bytes);

private:
    // Runs in the port's thread.
    void ioRead();
    void answer(const QByteArray &line);
    void ioClose();
    // Runs in the peer's own thread.
    void fromTool(const QByteArray &bytes);
    void handleLine(const QByteArray &line);

    const Mode m_mode;
    QThread m_ioThread;
    QObject m_io;                    // lives in m_ioThread
    QSerialPort *m_port = nullptr;   // m_ioThread only
    QByteArray m_ioTail;             // m_ioThread only
    std::atomic<bool> m_portOpen{false};
    QByteArray m_tail;
};

// The tool's driver for the adapter a peer of this mode stands in for:
// HandlerDaxo, HandlerLawicel or HandlerBt.
std::unique_ptr<CanSerialAdapter> makeAdapterDriver(SerialAdapterPeer::Mode mode, const QString &portName);

// A simulated unit behind a simulated adapter: the scripted transport unit
// for registers and services, the firmware target while a download runs, and
// the unit's presence broadcast (message 28) every 500 ms.
class SerialSimUnit : public QObject
{
    Q_OBJECT
public:
    SerialSimUnit(SerialAdapterPeer::Mode mode, uint8_t node, QObject *parent = nullptr);

    bool open(const QString &path) { return peer.open(path); }
    void close() { peer.close(); }
    void setBroadcasting(bool on);

    SerialAdapterPeer peer;
    SimUnit unit;
    SimFirmwareTarget firmware;
    bool firmwareMode = false;
    uint32_t identity = 0x00010203;
    uint32_t firmwareVersion = 0x0205;

private:
    void fromTool(const QCanMsg &msg);
    void broadcastPresence();

    QTimer m_presence;
};
