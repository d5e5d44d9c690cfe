#pragma once
#include "serialsim.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

// A simulated CAN bus of many units behind one USB-CAN adapter on a serial
// line. Each unit is a SimUnit (transport, registers, log-file service), a
// SimFirmwareTarget (the loader while a download runs) and a table of
// periodic application broadcasts (class 4, priority 3, the unit's node as
// source) that the tool's message store keeps.
//
// Typical use in a test:
//     PtyPair pty(dir);  pty.start();
//     SimBus bus;  bus.addPreset(SimBus::Kavri);  bus.addPreset(SimBus::Pod, 1);
//     bus.open(pty.unitPath());  bus.start();
//     // the tool's CanHandler opens pty.adapterPath()
//     bus.setByte(SimBus::nodeOf(SimBus::Battery), 24, 1, 101);   // a live value
//     bus.setSilent(0x11, true);                                  // a unit leaves
//     bus.trace();                                                // what the tool sent
//
// Frames from the tool are recorded (trace) and routed to every unit: class-2
// frames reach the unit they are addressed to, the firmware announcement
// (0xFFF from the tool's node) makes the next unit asked to start a download
// switch to its loader, and a unit in its loader stops broadcasting until the
// download finishes.
class SimBus : public QObject
{
    Q_OBJECT
public:
    // Application broadcasts a unit can send. Periods are the simulated units'
    // own choice: 1000 ms for identities, status and tank values, 500 ms for
    // the system mode, pre-dive test and oxygen cells.
    struct Broadcast
    {
        uint32_t number = 0;
        uint8_t data[8] = {};
        int periodMs = 1000;
        bool on = true;
        qint64 dueMs = 0; // next send, on the bus's clock
    };

    // One unit: node, name, the transport side, the firmware side, broadcasts.
    struct Unit
    {
        Unit(uint8_t node, const QString &name);

        const uint8_t node;
        const QString name;
        SimUnit unit;               // switches: silent, refuseLevel, dropRegisterReplies, replyDelayMs
        SimFirmwareTarget firmware;
        QList<Broadcast> broadcasts;
        bool firmwareMode = false;  // in the loader: no broadcasts
        bool silent = false;        // sends nothing at all (see SimBus::setSilent)
        int broadcastsSent = 0;

        Broadcast *broadcast(uint32_t number);
        // Adds or replaces a broadcast.
        Broadcast &setBroadcast(uint32_t number, std::initializer_list<uint8_t> bytes, int periodMs = 1000);
        // Message 28 {u32 identity, u32 version} and 30 {u32 serial, u32 second}.
        void setIdentity(uint32_t identity, uint32_t version);
        void setSerial(uint32_t serial, uint32_t second = 0);
        uint32_t identity() const;
        uint32_t version() const;
    };

    enum Preset {
        Kavri,     // node 1: identity, serial, mode (14), pre-dive test (16), surface pressure (9), tanks (55, 57)
        Zvk2,      // node 0x33 + index: identity, serial, mode, pre-dive test
        Hud,       // node 2: identity, mouthpiece (0)
        DisplayAt, // node 3: identity of the display's second processor
        Display,   // node 10: identity, temperature and wet switch (7)
        Battery,   // node 4: identity, serial, clock (4), charge (24), key (59)
        Daxo,      // node 8: identity, power (0x6E1), charger (0x6E3)
        Pod,       // node 0x11 + index: identity, galvanic cell (0x700 on, 0x705 off)
        Q44Power,  // node 0x2B: identity (processor 0x0F, board number in the low half)
        Q44Main    // node 0x2C: identity (serial number), ambient pressure (0x721)
    };

    // The values the presets start with, for tests that compare texts.
    static constexpr uint32_t kPresetVersion = 0x0123;            // prints v1.23
    static constexpr uint32_t kKavriSerial = 0xABC12;
    static constexpr uint32_t kQ44Serial = 123456;
    static constexpr uint16_t kQ44Board = 0x0042;
    static constexpr uint32_t kBatteryClock = 852076800;          // 2027-01-01 00:00:00 UTC
    static constexpr uint16_t kBatteryKey = 0x22DD;               // "48m Trimix (Blue)"

    explicit SimBus(SerialAdapterPeer::Mode mode = SerialAdapterPeer::Daxo, QObject *parent = nullptr);
    ~SimBus() override;

    bool open(const QString &unitPath) { return peer.open(unitPath); }
    void close() { peer.close(); }

    // Starts the broadcasts: each sends at once, then on its period. tickMs is
    // the scheduling grain.
    void start(int tickMs = 10);
    void stop();
    bool running() const { return m_tick.isActive(); }
    // Sends every broadcast that is on once, now (as one write).
    void broadcastAll();

    static uint8_t nodeOf(Preset preset, int index = 0);
    Unit &addUnit(uint8_t node, const QString &name);
    Unit &addPreset(Preset preset, int index = 0);
    // The twenty units of a full system: backpack, four ZVK2 boards, HUD, both
    // display processors, battery, adapter, eight pods, both Q44 boards.
    void addFullSystem();
    Unit *unit(uint8_t node);
    QList<Unit *> units() const;

    // Setters for live values; false when the node or message is unknown.
    bool setBytes(uint8_t node, uint32_t number, std::initializer_list<uint8_t> bytes);
    bool setByte(uint8_t node, uint32_t number, int at, uint8_t value);
    bool setBroadcastOn(uint8_t node, uint32_t number, bool on);
    bool setPeriod(uint8_t node, uint32_t number, int periodMs);
    // A silent unit neither broadcasts nor answers (its SimUnit and firmware
    // target are silenced too); clearing it brings it back at once.
    void setSilent(uint8_t node, bool silent);
    void setAllSilent(bool silent);

    // The firmware the units know by content: a unit whose download of a
    // known image completes reports that image's version (low 16 bits) in its
    // message 28 from then on, as a unit running new firmware would.
    void knowImage(const QByteArray &image, uint32_t version);
    // Every image of a firmware package, read by the fixture's own reader
    // (tests/support/formats/hvrb_fixture.py dump); the number of images.
    int knowPackage(const QString &path, QString *error = nullptr);
    // A folder of packages (the tool's firmware folder): an image not known
    // yet when its download completes is looked up in the packages there, so
    // a unit run by hand reports the version of whatever package it was given.
    void knowFolder(const QString &dir) { m_packageFolder = dir; }
    QMap<QByteArray, uint32_t> imageVersions;

    // Every frame the tool put on the line, in order.
    const QList<QCanMsg> &trace() const { return peer.frames; }
    QStringList traceTexts() const;
    void clearTrace() { peer.frames.clear(); }
    int broadcastsSent() const { return m_broadcastsSent; }

    SerialAdapterPeer peer;

signals:
    void frameFromTool(QCanMsg msg);

private:
    void onTick();
    void fromTool(const QCanMsg &msg);
    void forUnit(Unit &u, const QCanMsg &msg);
    void flashCompleted(Unit &u);
    QCanMsg frameOf(const Unit &u, const Broadcast &b) const;

    std::vector<std::unique_ptr<Unit>> m_units;
    QTimer m_tick;
    QElapsedTimer m_clock;
    bool m_announced = false;
    int m_broadcastsSent = 0;
    QString m_packageFolder;
};

// "0C401C01: 11 00 0C 01 23 01 00 00"
QString canMsgText(const QCanMsg &m);
