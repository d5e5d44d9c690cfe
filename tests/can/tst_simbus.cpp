// The simulated bus the CAN tool tests build on, checked against the real
// CAN object over a pseudo-terminal: every unit's broadcasts land in the
// message store, live values and silence reach it, the tool's frames are
// traced, and a unit of the bus answers register reads through the same line.
#include "can/canhandler.h"
#include "support/can/simbus.h"

#include <QTemporaryDir>
#include <QtTest>


class TestSimBus : public QObject
{
    Q_OBJECT
private slots:
    void fullSystemReachesTheStore();
    void registerReadThroughTheBus();
};

void TestSimBus::fullSystemReachesTheStore()
{
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    QVERIFY(pair.start());
    SimBus bus;
    bus.addFullSystem();
    QCOMPARE(bus.units().size(), 20);
    QVERIFY(bus.open(pair.unitPath()));

    CanHandler h;
    h.pingTimer().stop(); // only the bus talks
    h.setPort(pair.adapterPath(), 0);
    h.openPort();
    QVERIFY(waitUntil([&] { return h.isOpen(); }, 3000));
    bus.start();

    // Every unit's identity is stored under its own node.
    for (SimBus::Unit *u : bus.units()) {
        QVERIFY2(waitUntil([&] { const CanMessage *m = h.findEntry(28, u->node); return m && m->isValid(); }, 5000),
                 qPrintable(u->name));
        m_ulong id, ver;
        QVERIFY(CanMessageStore::getIdVersion(h.findEntry(28, u->node), &id, &ver));
        QCOMPARE(uint32_t(id.value), u->identity());
        QCOMPARE(uint32_t(ver.value), SimBus::kPresetVersion);
    }
    QVERIFY(h.isKavriPresent() && h.isZvk2Present() && h.isQ44MainPresent(0) && h.isSnibPresent(7));
    m_uint key;
    QVERIFY(waitUntil([&] { return h.getBatteryKey(&key, nullptr, nullptr, nullptr, nullptr); }, 3000));
    QCOMPARE(uint32_t(key.value), uint32_t(SimBus::kBatteryKey));

    // A live value: the next broadcast carries it.
    QVERIFY(bus.setByte(SimBus::nodeOf(SimBus::Battery), 24, 1, 42));
    m_uint soc;
    QVERIFY(waitUntil([&] { return h.getBatteryStatus(nullptr, &soc, nullptr, nullptr, nullptr) && soc.value == 42; }, 3000));
    QVERIFY(!bus.setByte(0x77, 24, 1, 0)); // no such unit
    QVERIFY(!bus.setByte(4, 0x123, 1, 0)); // no such broadcast

    // Switching a broadcast: the pod's SSO2 cell replaces its galvanic one.
    QVERIFY(bus.setByte(0x12, 0x705, 4, 0x10)); // PO2 0x2610 = 0.9744
    QVERIFY(bus.setBroadcastOn(0x12, 0x705, true));
    m_float po2, fo2;
    char kind = -1;
    QVERIFY(waitUntil([&] { return h.getSnibO2Sensor(1, &po2, &fo2, &kind) && kind == 1; }, 3000));
    QCOMPARE(qRound(po2.value * 10000), 0x2610);

    // A silent unit sends nothing more; the others carry on.
    bus.setSilent(0x11, true);
    const int podBefore = bus.unit(0x11)->broadcastsSent;
    const int kavriBefore = bus.unit(1)->broadcastsSent;
    QVERIFY(waitUntil([&] { return bus.unit(1)->broadcastsSent > kavriBefore + 2; }, 5000));
    QCOMPARE(bus.unit(0x11)->broadcastsSent, podBefore);

    // The trace holds what the tool sent, nothing of the units.
    QVERIFY(bus.trace().isEmpty());
    h.msg_send_dummy();
    QVERIFY(waitUntil([&] { return bus.trace().size() == 1; }, 3000));
    QCOMPARE(bus.traceTexts(), QStringList{QStringLiteral("0C4FFFFE: 00 00 00 00 00 00 00 00")});
}

void TestSimBus::registerReadThroughTheBus()
{
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    QVERIFY(pair.start());
    SimBus bus;
    bus.addPreset(SimBus::Daxo);
    SimBus::Unit &kavri = bus.addPreset(SimBus::Kavri);
    kavri.unit.registers.insert(113, 700000000);
    kavri.unit.registers.insert(0, 0x43480000); // 200.0
    QVERIFY(bus.open(pair.unitPath()));

    CanHandler h;
    h.setPort(pair.adapterPath(), 0);
    h.openPort();
    QVERIFY(waitUntil([&] { return h.isOpen(); }, 3000));
    bus.start(); // the ping sees the backpack and reads its cache
    QVERIFY(waitUntil([&] { return kavri.unit.levelHistory == QList<int>{3, 0}; }, 10000));
    QCOMPARE(h.m_reg_kavri.m_service_date.value, 700000000u);
    QCOMPARE(h.m_reg_kavri.m_o2tank_max_pressure.value, 200.0f);
    QCOMPARE(kavri.unit.levelHistory, (QList<int>{3, 0}));
    // The adapter's node got none of it.
    QVERIFY(bus.unit(8)->unit.received.isEmpty());
}

QTEST_MAIN(TestSimBus)
#include "tst_simbus.moc"
