#include "support/can/recordingcan.h"
#include "support/can/simunit.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstring>

namespace {
uint32_t bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Which caches took an answer, by name.
QStringList parsedCaches(RecordingCan &can)
{
    QStringList out;
    if (can.m_reg_kavri.m_parsed) out << "kavri";
    if (can.m_reg_kavri_factory.m_parsed) out << "kavri factory";
    if (can.m_reg_zvk2.m_parsed) out << "zvk2";
    if (can.m_reg_zvk2_factory.m_parsed) out << "zvk2 factory";
    for (int i = 0; i < 8; ++i)
        if (can.m_reg_snib[i].m_parsed) out << QString("pod %1").arg(i);
    if (can.m_reg_q44pmic.m_parsed) out << "power board";
    if (can.m_reg_q44main.m_parsed) out << "main board";
    return out;
}
// A clear operation: one signal, parsed mark gone.
template <class Cache, class Op>
bool clearEmitsOnce(Cache &cache, Op op)
{
    cache.m_parsed = 1;
    QSignalSpy spy(&cache, &Cache::s_value_updated);
    op();
    return spy.count() == 1 && !cache.m_parsed;
}

// A read operation: no signal, parsed mark gone, a read job started.
template <class Cache, class Op>
bool readIsQuiet(Cache &cache, Op op)
{
    cache.m_parsed = 1;
    QSignalSpy spy(&cache, &Cache::s_value_updated);
    op();
    return spy.count() == 0 && !cache.m_parsed && !cache.signalsBlocked();
}
} // namespace

class TestRegisterList : public QObject
{
    Q_OBJECT
private slots:
    void construction()
    {
        RecordingCan can;
        QCOMPARE(can.get_own_address(), uint8_t(0xFE));
        QCOMPARE(can.make_transport_id(7), 0x142007FEu);
        QCOMPARE(can.m_reg_kavri.m_node, uint8_t(1));
        QCOMPARE(can.m_reg_zvk2.m_node, uint8_t(0x33));
        QCOMPARE(can.m_reg_zvk2_factory.m_node, uint8_t(0x33));
        for (int i = 0; i < 8; ++i)
            QCOMPARE(can.m_reg_snib[i].m_index, i);
        QCOMPARE(&can.snibRegister(12), &can.m_reg_snib[7]);
        QVERIFY(parsedCaches(can).isEmpty());
    }

    void routing_data()
    {
        QTest::addColumn<int>("node");
        QTest::addColumn<int>("reg");
        QTest::addColumn<QStringList>("parsed");
        QTest::newRow("backpack") << 1 << 2 << QStringList({"kavri", "kavri factory"});
        QTest::newRow("zvk2") << 0x33 << 100 << QStringList({"zvk2", "zvk2 factory"});
        QTest::newRow("second zvk2") << 0x34 << 2 << QStringList();
        QTest::newRow("pod 0") << 0x11 << 14 << QStringList{"pod 0"};
        QTest::newRow("pod 3") << 0x14 << 14 << QStringList{"pod 3"};
        QTest::newRow("pod 7") << 0x18 << 15 << QStringList{"pod 7"};
        QTest::newRow("power board") << 0x2B << 7 << QStringList{"power board"};
        QTest::newRow("main board") << 0x2C << 10 << QStringList{"main board"};
        QTest::newRow("second power board") << 0x2D << 7 << QStringList();
        QTest::newRow("display") << 3 << 2 << QStringList();
    }

    void routing()
    {
        QFETCH(int, node);
        QFETCH(int, reg);
        QFETCH(QStringList, parsed);
        RecordingCan can;
        emit can.s_register(uint8_t(node), uint16_t(reg), 0x3F000000);
        QCOMPARE(parsedCaches(can), parsed);
    }

    void sharedRegisterReachesBothCaches()
    {
        RecordingCan can;
        can.get_register(1, 113, 123456);
        QCOMPARE(can.m_reg_kavri.m_service_date.get(), 123456u);
        QCOMPARE(can.m_reg_kavri_factory.m_service_date.get(), 123456u);
        can.get_register(1, 0, bits(150.0f)); // only the backpack cache holds register 0
        QCOMPARE(can.m_reg_kavri.m_o2tank_max_pressure.get(), 150.0f);
        QVERIFY(can.m_reg_kavri_factory.m_parsed);
        QCOMPARE(can.m_reg_zvk2.m_service_date.valid, uint8_t(0));
    }

    void podIndexClamped_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("node");
        QTest::newRow("-1") << -1 << 17;
        QTest::newRow("0") << 0 << 17;
        QTest::newRow("5") << 5 << 22;
        QTest::newRow("9") << 9 << 24;
    }

    void podIndexClamped()
    {
        QFETCH(int, index);
        QFETCH(int, node);
        RecordingCan can;
        can.readRegisterSnib(index);
        QCOMPARE(int(can.run_node()), node);
        QCOMPARE(can.run_command(), CMD_READ);
    }

    // Reading forgets the changed flags quietly; clearing tells the views.
    void readAndClearSignals()
    {
        RecordingCan can;
        can.get_register(1, 2, bits(0.7f));
        can.m_reg_kavri.m_setpoint_surface.changed = 1;
        QSignalSpy updated(&can.m_reg_kavri, &CanZvkRegister::s_value_updated);
        can.readRegisterKavri(false);
        QCOMPARE(updated.count(), 0);
        QVERIFY(!can.m_reg_kavri.m_parsed);
        QVERIFY(!can.m_reg_kavri.m_setpoint_surface.changed);
        QCOMPARE(can.run_node(), uint8_t(1));
        QVERIFY(!can.m_reg_kavri.signalsBlocked());

        can.get_register(1, 2, bits(0.7f));
        can.m_reg_kavri.m_setpoint_surface.changed = 1;
        can.clearRegisterKavri();
        QCOMPARE(updated.count(), 1);
        QVERIFY(!can.m_reg_kavri.m_parsed);
        QVERIFY(can.m_reg_kavri.m_setpoint_surface.valid); // values stay
        QVERIFY(can.m_reg_kavri.changed_registers().isEmpty());

        QSignalSpy podUpdated(&can.m_reg_snib[2], &CanSnibRegister::s_value_updated);
        can.readRegisterSnib(2);
        QCOMPARE(podUpdated.count(), 0);
        can.clearRegisterSnib(2);
        QCOMPARE(podUpdated.count(), 1);

        QVERIFY(clearEmitsOnce(can.m_reg_zvk2, [&] { can.clearRegisterZVK2(); }));
        QVERIFY(clearEmitsOnce(can.m_reg_q44pmic, [&] { can.clearRegisterQ44Pmic(); }));
        QVERIFY(clearEmitsOnce(can.m_reg_q44main, [&] { can.clearRegisterQ44Main(); }));
        QVERIFY(clearEmitsOnce(can.m_reg_kavri_factory, [&] { can.clearRegisterKavriFactory(); }));
        QVERIFY(clearEmitsOnce(can.m_reg_zvk2_factory, [&] { can.clearRegisterZVK2Factory(); }));
        QVERIFY(readIsQuiet(can.m_reg_zvk2, [&] { can.readRegisterZVK2(false); }));
        QVERIFY(readIsQuiet(can.m_reg_q44pmic, [&] { can.readRegisterQ44Pmic(false); }));
        QVERIFY(readIsQuiet(can.m_reg_q44main, [&] { can.readRegisterQ44Main(); }));
        QVERIFY(readIsQuiet(can.m_reg_kavri_factory, [&] { can.readRegisterKavriFactory(); }));
        QCOMPARE(can.run_node(), uint8_t(1));
        QVERIFY(readIsQuiet(can.m_reg_zvk2_factory, [&] { can.readRegisterZVK2Factory(); }));
        QCOMPARE(can.run_node(), uint8_t(0x33));
    }

    // The whole road: the ping's read fills the cache from the unit, one
    // signal after the burst; a copy's changed values go back with
    // write-and-commit and come back on the next read.
    void readEditWriteBack()
    {
        RecordingCan can;
        SimUnit unit(1);
        can.forward = [&](const can_msg_t &f) { unit.receiveFrame(f); };
        connect(&unit, &SimUnit::frameOut, &can, [&](const can_msg_t &f) { can.feed(f); });
        for (quint32 id : can.m_reg_kavri.read_list(true))
            unit.registers.insert(uint8_t(id), bits(float(id) / 10.0f));
        unit.registers.insert(113, 0x2A000000);
        unit.registers.insert(14, 3);

        QSignalSpy updated(&can.m_reg_kavri, &CanZvkRegister::s_value_updated);
        QSignalSpy factoryUpdated(&can.m_reg_kavri_factory, &CanZvkFactoryRegister::s_value_updated);
        QSignalSpy done(&can, &CanRegisterTask::s_register_done);
        can.readRegisterKavri(true);
        QVERIFY(done.wait(10000));
        // The burst window may already have closed while the job's last step
        // was answered (a loaded machine); otherwise wait for it.
        QVERIFY(!updated.isEmpty() || updated.wait(2000));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(factoryUpdated.count(), 1); // it saw the same answers
        QVERIFY(can.m_reg_kavri.m_parsed);
        QCOMPARE(can.m_reg_kavri.m_max_depth.get(), 0.9f);
        QCOMPARE(can.m_reg_kavri.m_gf_high.get(), 2.0f);
        QCOMPARE(can.m_reg_kavri.m_display_flags.get(), 3u);
        QCOMPARE(can.m_reg_kavri_factory.m_service_date.get(), 0x2A000000u);
        QVERIFY(can.m_reg_kavri.changed_registers().isEmpty());

        CanZvkRegister form(nullptr, 1);
        form = can.m_reg_kavri;
        form.clear_changed();
        form.m_max_depth.update(45.0f, 1);
        form.m_display_flags.update(3); // unchanged
        const QMap<quint32, quint32> changes = form.changed_registers();
        QCOMPARE(changes, (QMap<quint32, quint32>{{9, bits(45.0f)}}));
        can.register_write_commit(1, changes);
        QVERIFY(done.wait(10000));
        QCOMPARE(unit.registers.value(9), bits(45.0f));
        QCOMPARE(unit.commits, 1);
        QCOMPARE(can.m_reg_kavri.m_max_depth.get(), 45.0f); // the write's answer updates the cache
    }
};

QTEST_GUILESS_MAIN(TestRegisterList)
#include "tst_registerlist.moc"
