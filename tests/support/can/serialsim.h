#pragma once
#include "core/qcanmsg.h"
#include "simfirmwaretarget.h"
#include "simunit.h"
#include "support/serial/ptypair.h"
#include "support/serial/serialpeer.h"
#include "support/waits.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class CanSerialAdapter;

// Does what the driver's single-shot 2000 ms probe timer does when it runs
// out, without waiting for it. False when that timer is not armed as such.
bool fireProbeTimer(CanSerialAdapter *driver);

// The far end of the serial line: a USB-CAN adapter (DAXO lines or SLCAN) or
// the Bluetooth line codec, turning the tool's lines into frames and frames
// into lines for the tool. It answers the adapter's command lines from the
// port's thread (SerialPeer); every frame the tool sent is recorded, and
// frameFromTool emitted, in the thread the peer was made in.
class SerialAdapterPeer : public SerialPeer
{
    Q_OBJECT
public:
    enum Mode { Daxo, Slcan, Bluetooth };

    explicit SerialAdapterPeer(Mode mode, QObject *parent = nullptr);
    ~SerialAdapterPeer() override;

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

protected:
    QByteArray immediateAnswer(const QByteArray &line) const override;
    void lineFromTool(const QByteArray &line) override;

private:
    const Mode m_mode;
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
