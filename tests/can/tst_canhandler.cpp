// CanHandler: settings, adapter creation, transmit path, frame routing while
// the link is lent out, and the whole link end to end on a pseudo-terminal
// with a simulated backpack behind a simulated adapter.
#include "can/canhandler.h"
#include "can/adapters/handlerdaxo.h"
#include "can/adapters/handlerlawicel.h"
#include "can/adapters/serialportlist.h"
#include "core/datetime2000.h"
#include "support/can/serialsim.h"
#include "support/bytes.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(const CanZvkRegister *)

namespace {


QList<int> serviceNumbers(const QList<can_msg_t> &frames, int service, int op)
{
    // Register requests are single frames [node, len, op, reg, u32].
    QList<int> regs;
    for (const can_msg_t &f : frames)
        if (CanId::number(f.id) == uint32_t(service) && (f.data[1] >> 4) == 0 && (f.data[2] & 3) == op)
            regs << f.data[3];
    return regs;
}

} // namespace

class TestCanHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void settings();
    void openPortRules();
    void heldTransportFramesRouting();
    void closedPortPing();
    void sendersLeaveWithOwnNode();
    void endToEnd();
    void lawicelPingWakesTheBus_data();
    void lawicelPingWakesTheBus();
};

void TestCanHandler::initTestCase()
{
    qRegisterMetaType<const CanZvkRegister *>();
    QCoreApplication::setOrganizationName("Halvoryn");
    QCoreApplication::setApplicationName("Dorvanik");
    SerialPortList::setSource([] { return QList<SerialPortEntry>(); });
}

void TestCanHandler::init()
{
    QSettings().clear();
}

void TestCanHandler::settings()
{
    {
        CanHandler h;
        QCOMPARE(h.m_port_settings.m_port_name, QStringLiteral("COM1"));
        QCOMPARE(int(h.m_port_settings.m_port_type), 0);
    }
    QSettings().setValue("canPortName", "ttyUSB3");
    QSettings().setValue("canPortType", "5");
    {
        CanHandler h;
        QCOMPARE(h.m_port_settings.m_port_name, QStringLiteral("ttyUSB3"));
        QCOMPARE(int(h.m_port_settings.m_port_type), 0); // 5 is no adapter type
        QVERIFY(!h.setPort("ttyUSB4", 2));
        QCOMPARE(QSettings().value("canPortName").toString(), QStringLiteral("ttyUSB3"));
        CanPortSettings p;
        p.m_port_name = "COM7";
        p.m_port_type = 1;
        h.setPort(p); // saved at once
        QCOMPARE(QSettings().value("canPortName").toString(), QStringLiteral("COM7"));
        QCOMPARE(QSettings().value("canPortType").toString(), QStringLiteral("1"));
    }
    {
        CanHandler h;
        QCOMPARE(h.m_port_settings.m_port_name, QStringLiteral("COM7"));
        QCOMPARE(int(h.m_port_settings.m_port_type), 1);
    }

    // Stream form: the name, then the type as one signed byte.
    CanPortSettings p;
    p.m_port_name = "COM9";
    p.m_port_type = 1;
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << p;
    }
    QCOMPARE(bytes, QByteArray::fromHex("00000008" "0043004f004d0039" "01"));
    CanPortSettings back;
    QDataStream in(bytes);
    in >> back;
    QCOMPARE(back.m_port_name, p.m_port_name);
    QCOMPARE(back.m_port_type, p.m_port_type);
}

void TestCanHandler::openPortRules()
{
    CanHandler h;
    h.setPort(" \t/nonexistent/ttyX  ", 0);
    QVERIFY(h.noAdapter());
    h.openPort();
    QVERIFY(h.daxoAdapter());
    QCOMPARE(h.daxoAdapter()->configuredPortName(), QStringLiteral("/nonexistent/ttyX"));
    QVERIFY(!h.isOpen());

    // A second open does nothing, not even for another type.
    HandlerDaxo *first = h.daxoAdapter();
    h.setPort("/nonexistent/ttyY", 1);
    h.openPort();
    QCOMPARE(h.daxoAdapter(), first);
    QVERIFY(!h.lawicelAdapter());

    QSignalSpy destroyed(first, &QObject::destroyed);
    QSignalSpy status(&h, &CanHandler::sigPortStatusText);
    h.closePort();
    QVERIFY(h.noAdapter());
    QVERIFY(destroyed.wait(1000));
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Closed")); // the driver's last words, relayed

    h.openPort();
    QVERIFY(h.lawicelAdapter());
    h.closePort();

    h.setPort(QString(), 0);
    h.openPort();
    QVERIFY(h.noAdapter());

    // Blanks only reach the driver as an empty name: the maker rule picks the port.
    h.setPort("   ", 0);
    h.openPort();
    QVERIFY(h.daxoAdapter());
    QCOMPARE(h.daxoAdapter()->configuredPortName(), QString());
}

void TestCanHandler::heldTransportFramesRouting()
{
    CanHandler h;
    h.pingTimer().stop();
    // A single frame from node 1 to the tool on service 7 (two bytes).
    QCanMsg single(0, 0x14200701, 0xFE, 0x02, 0xAA, 0xBB, 0, 0, 0, 0);

    // The transport reports each message it completes (the service layer
    // then takes it and disarms the receive side).
    QSignalSpy received(&h, &can_mfm_rec_transport::s_mfm_rec_done);

    // Held for a borrower that is not the firmware engine (the log download):
    // the transport still hears its replies.
    h.run_hold(true);
    h.mfm_rec_arm();
    h.onMessageReceivedCan(single);
    QCOMPARE(received.count(), 1);
    QCOMPARE(h.firmwareDownloadState(), int(CanFirmwaredownload::Idle));

    // During a download the same frames are the engine's alone.
    h.mfm_rec_reset();
    QCOMPARE(h.mfm_rec_arm(), 1);
    h.writeFirmware(firmwareChunk(1, QByteArray(), testsupport::noiseBytes(10, 1)), 0);
    h.firmwareEngine().stepHandling(); // announcement and start command
    h.firmwareEngine().stepHandling(); // listening for the start answer
    QCOMPARE(h.firmwareDownloadState(), int(CanFirmwaredownload::StartHandshake));
    h.onMessageReceivedCan(single);
    QCOMPARE(received.count(), 1);
    QCOMPARE(h.mfm_rec_complete(), 0);
    h.onMessageReceivedCan(QCanMsg(0, 0x14200301, 0xFE, 1, 1, 0, 0, 0, 0, 0));
    QCOMPARE(h.firmwareDownloadState(), int(CanFirmwaredownload::EraseBegin));
    QCOMPARE(received.count(), 1);

    // Not held: transport frames never reach the engine.
    h.run_hold(false);
    h.mfm_rec_reset();
    h.mfm_rec_arm();
    h.onMessageReceivedCan(single);
    QCOMPARE(received.count(), 2);
    QCOMPARE(h.firmwareDownloadState(), int(CanFirmwaredownload::EraseBegin));
}

void TestCanHandler::closedPortPing()
{
    CanHandler h;
    h.pingTimer().stop();
    // A unit whose count already ran out is not cleared again on every ping.
    h.m_reg_kavri.m_parsed = 1;
    QSignalSpy updated(&h.m_reg_kavri, &CanZvkRegister::s_value_updated);
    h.handlePingTimeout();
    h.handlePingTimeout();
    QCOMPARE(h.m_reg_kavri.m_parsed, uint8_t(1));
    QCOMPARE(updated.count(), 0);
}

void TestCanHandler::sendersLeaveWithOwnNode()
{
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    QVERIFY(pair.start());
    SerialAdapterPeer peer(SerialAdapterPeer::Daxo);
    QVERIFY(peer.open(pair.unitPath()));
    CanHandler h;
    h.pingTimer().stop();
    h.setPort(pair.adapterPath(), 0);
    h.openPort();
    WAIT_COMPARE(h.isOpen(), true, 3000);

    const quint32 before = DateTime2000::nowSeconds();
    h.msg_send_dummy();
    h.msg_send_systemmode_boot();
    h.msg_send_systemmode_redy_to_dive();
    h.msg_send_start_kavri(7);
    h.msg_set_rtc();
    const quint32 after = DateTime2000::nowSeconds();
    // Whatever node a layer put into a frame, it leaves as the tool's.
    can_msg_t raw{};
    raw.id = 0x14200712;
    raw.data[0] = 0x12;
    QCOMPARE(h.send_frame(&raw, 0), 1);
    h.onMessageTransmitCan(QCanMsg(0, 0x0C400100, 9, 9, 9, 9, 9, 9, 9, 9));
    h.onMessageTransmitText("raw text\n");
    WAIT_COMPARE(peer.frames.size(), 7, 2000);
    // The text arrives behind the lines of the adapter reset.
    QVERIFY(waitUntil([&] { return !peer.textLines.isEmpty() && peer.textLines.last() == "raw text"; }, 2000));

    QCOMPARE(peer.frames[0], QCanMsg(0, 0x0C4FFFFE, 0, 0, 0, 0, 0, 0, 0, 0));
    QCOMPARE(peer.frames[1], QCanMsg(0, 0x0C400EFE, 0, 0, 0, 0, 0, 0, 0, 0));
    QCOMPARE(peer.frames[2], QCanMsg(0, 0x0C400EFE, 3, 0, 0, 0, 0, 0, 0, 0));
    QCOMPARE(peer.frames[3], QCanMsg(0, 0x0C401FFE, 7, 0, 0, 0, 0, 0, 0, 0));
    const QCanMsg rtc = peer.frames[4];
    QCOMPARE(rtc.id, 0x0C4023FEu);
    const quint32 seconds = quint32(rtc.data[0]) | quint32(rtc.data[1]) << 8 | quint32(rtc.data[2]) << 16
                            | quint32(rtc.data[3]) << 24;
    QVERIFY(seconds >= before && seconds <= after);
    QCOMPARE(peer.frames[5], QCanMsg(0, 0x142007FE, 0x12, 0, 0, 0, 0, 0, 0, 0));
    QCOMPARE(peer.frames[6], QCanMsg(0, 0x0C4001FE, 9, 9, 9, 9, 9, 9, 9, 9));
}

void TestCanHandler::endToEnd()
{
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    QVERIFY(pair.start());
    SerialSimUnit sim(SerialAdapterPeer::Daxo, UnitTA::Kavri);
    const QList<quint32> order{2, 3, 113, 17, 18, 0, 10, 6, 1, 11, 4, 5, 156, 157, 154, 155, 9, 7, 8, 13, 12, 14, 15, 16};
    for (quint32 r : order)
        sim.unit.registers.insert(quint8(r), r == 113 || (r >= 14 && r <= 18) ? r * 3 : 0x3F800000u + r);
    QVERIFY(sim.open(pair.unitPath()));

    CanHandler h;
    QSignalSpy status(&h, &CanHandler::sigPortStatusText);
    QSignalSpy updated(&h.m_reg_kavri, &CanZvkRegister::s_value_updated);
    h.setPort(pair.adapterPath(), 0);
    h.openPort();
    QVERIFY(waitForPrefix(status, "DAXO port open : ", 3000));
    QVERIFY(h.isOpen());
    updated.clear(); // opening marks the backpack cache unread

    // The backpack appears: the ping fills its cache with one register read.
    sim.setBroadcasting(true);
    QVERIFY(updated.wait(8000));
    WAIT_COMPARE(h.kavriCount(), 5, 2000);
    QCOMPARE(h.m_reg_kavri.m_parsed, uint8_t(1));
    // The job's closing level request may still be on its way to the unit.
    WAIT_COMPARE(sim.unit.levelHistory, (QList<int>{3, 0}), 5000);
    QCOMPARE(serviceNumbers(sim.unit.received, 7, 1), (QList<int>(order.begin(), order.end())));
    for (const can_msg_t &f : qAsConst(sim.unit.received))
        QCOMPARE(f.id & 0xFF, 0xFEu);
    QCOMPARE(h.m_reg_kavri.m_max_tts.value, 18u * 3);
    QCOMPARE(h.m_reg_kavri.m_service_date.value, 113u * 3);
    QTest::qWait(400);
    QCOMPARE(updated.count(), 1);
    // No wake-up frames with the DAXO adapter (message 0xFFF does precede
    // every request of the services, so message 14 tells the ping's).
    for (const QCanMsg &f : qAsConst(sim.peer.frames))
        QVERIFY(CanId::number(f.id) != 0x00E);

    // Write and commit one register (the unit asks for the challenge answer
    // before it grants level 3), then read it back from the unit.
    sim.unit.requireChallenge = true;
    QSignalSpy committed(&sim.unit, &SimUnit::committed);
    h.register_write_commit(UnitTA::Kavri, {{9, 0x42480000u}});
    QVERIFY(committed.wait(5000));
    QCOMPARE(sim.unit.registers.value(9), 0x42480000u);
    QCOMPARE(sim.unit.challengeAnswer, SimUnit::expectedChallengeAnswer(sim.unit.challenge));
    sim.unit.requireChallenge = false;
    WAIT_COMPARE(h.run_busy(), false, 5000);
    updated.clear();
    h.readRegisterKavri(false);
    QVERIFY(updated.wait(5000));
    QCOMPARE(h.m_reg_kavri.m_max_depth.value, 50.0f);

    // A firmware download of several blocks through the whole chain.
    QSignalSpy download(&h, &CanHandler::sigDownloadStatus);
    const QByteArray fw = testsupport::noiseBytes(700, 2);
    WAIT_COMPARE(h.run_busy(), false, 5000); // the read's closing level request is answered
    h.run_hold(true);
    h.writeFirmware(firmwareChunk(UnitTA::Kavri, testsupport::noiseBytes(20, 3), fw), 0);
    // The engine's longer pauses (the idle tick that starts it, the unit's
    // time to enter its loader, the pause before the finish command) are its
    // own pacing, checked on their own; here they only stretch the test.
    QTimer fastForward;
    connect(&fastForward, &QTimer::timeout, &h, [&h] {
        if (h.firmwareEngine().stepTimerActive() && h.firmwareEngine().stepInterval() >= 700)
            h.firmwareEngine().stepHandling();
    });
    fastForward.start(10);
    WAIT_COMPARE(h.firmwareDownloadState(), int(CanFirmwaredownload::Done), 20000);
    QCOMPARE(sim.firmware.image, fw);
    QCOMPARE(QCryptographicHash::hash(sim.firmware.image, QCryptographicHash::Sha256),
             QCryptographicHash::hash(fw, QCryptographicHash::Sha256));
    QCOMPARE(sim.firmware.eraseDescriptor, testsupport::noiseBytes(20, 3));
    QVERIFY(download.last().at(0).toString().endsWith(" : done"));
    QCOMPARE(download.last().at(1).toInt(), 100);

    // Refused and silent units end in the failure states.
    sim.firmware = SimFirmwareTarget(UnitTA::Kavri);
    sim.firmware.refuseStart = true;
    h.writeFirmware(firmwareChunk(UnitTA::Kavri, QByteArray(), fw), 0);
    WAIT_COMPARE(h.firmwareDownloadState(), int(CanFirmwaredownload::StartRefused), 5000);
    sim.firmware = SimFirmwareTarget(UnitTA::Kavri);
    sim.firmware.silent = true;
    h.writeFirmware(firmwareChunk(UnitTA::Kavri, QByteArray(), fw), 0);
    WAIT_COMPARE(h.firmwareDownloadState(), int(CanFirmwaredownload::StartHandshake), 3000);
    WAIT_COMPARE(sim.firmware.startRequests >= 1, true, 2000);
    h.firmwareEngine().writeTimeout(); // the 3000 ms the unit had to answer
    QCOMPARE(h.firmwareDownloadState(), int(CanFirmwaredownload::Failed));
    QVERIFY(download.last().at(0).toString().endsWith(" : timeout error"));
    QCOMPARE(download.last().at(1).toInt(), -1);
    fastForward.stop();
    QTest::qWait(200); // start commands still on the line reach the loader, not the unit
    sim.firmwareMode = false;
    h.run_hold(false);

    // While the task is held the ping neither reads nor clears.
    h.pingTimer().stop();
    h.run_hold(true);
    h.m_reg_kavri.m_parsed = 0;
    h.handlePingTimeout();
    QVERIFY(!h.run_busy() || h.run_held());
    QCOMPARE(h.run_command(), CMD_STOP);
    h.run_hold(false);
    h.m_reg_kavri.m_parsed = 1;

    // The unit falls silent: its message lapses, the count runs down, and on
    // the sixth ping after the lapse the cache is marked unread.
    sim.setBroadcasting(false);
    h.identityEntry(CanMessageStore::GroupKavri, 0)->onTimeout();
    QVERIFY(!h.isKavriPresent());
    for (int expected = 4; expected >= 0; --expected) {
        h.handlePingTimeout();
        QCOMPARE(h.kavriCount(), expected);
        QCOMPARE(h.m_reg_kavri.m_parsed, uint8_t(1));
    }
    h.handlePingTimeout();
    QCOMPARE(h.m_reg_kavri.m_parsed, uint8_t(0));
    QCOMPARE(h.m_reg_kavri.m_max_depth.value, 50.0f); // values stay until a new read

    // The adapter is pulled out mid-session and comes back.
    h.pingTimer().start();
    sim.setBroadcasting(true);
    WAIT_COMPARE(h.m_reg_kavri.m_parsed, uint8_t(1), 8000);
    // Pulled between jobs: a request lost with the line would only be given up
    // by the transport's own reply time-out.
    WAIT_COMPARE(h.run_busy(), false, 5000);
    status.clear();
    pair.stop();
    QVERIFY(waitForPrefix(status, "Error ", 3000));
    QVERIFY(!h.isOpen());
    WAIT_COMPARE(h.kavriCount(), 0, 2000); // closed port: counts to 0
    QCOMPARE(h.m_reg_kavri.m_parsed, uint8_t(0));

    QVERIFY(pair.start());
    QVERIFY(sim.open(pair.unitPath()));
    QVERIFY(fireProbeTimer(h.daxoAdapter())); // the probe 2000 ms after the loss
    QVERIFY(waitForPrefix(status, "DAXO port open : ", 3000));
    WAIT_COMPARE(h.m_reg_kavri.m_parsed, uint8_t(1), 8000);
    QCOMPARE(h.kavriCount(), 5);
}

void TestCanHandler::lawicelPingWakesTheBus_data()
{
    QTest::addColumn<bool>("backpack");
    QTest::newRow("no backpack: wake-up frames") << false;
    QTest::newRow("backpack present: none") << true;
}

void TestCanHandler::lawicelPingWakesTheBus()
{
    QFETCH(bool, backpack);
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    QVERIFY(pair.start());
    SerialSimUnit sim(SerialAdapterPeer::Slcan, UnitTA::Kavri);
    sim.unit.silent = true;
    QVERIFY(sim.open(pair.unitPath()));
    CanHandler h;
    h.pingTimer().stop(); // driven by hand below
    h.setPort(pair.adapterPath(), 1);
    h.openPort();
    WAIT_COMPARE(h.isOpen(), true, 5000);
    if (backpack) {
        sim.setBroadcasting(true);
        WAIT_COMPARE(h.isKavriPresent(), true, 2000);
    }
    sim.peer.frames.clear();
    h.handlePingTimeout();
    h.handlePingTimeout();
    if (backpack) {
        QTest::qWait(200);
        for (const QCanMsg &f : qAsConst(sim.peer.frames)) // the register read goes out, no wake-up
            QVERIFY(CanId::number(f.id) != 0x00E);
        QVERIFY(!sim.peer.frames.isEmpty());
        return;
    }
    WAIT_COMPARE(sim.peer.frames.size(), 4, 2000);
    const QCanMsg dummy(0, 0x0C4FFFFE, 0, 0, 0, 0, 0, 0, 0, 0);
    const QCanMsg boot(0, 0x0C400EFE, 0, 0, 0, 0, 0, 0, 0, 0);
    QCOMPARE(sim.peer.frames, (QList<QCanMsg>{dummy, boot, dummy, boot}));
}

QTEST_GUILESS_MAIN(TestCanHandler)
#include "tst_canhandler.moc"
