// The Bluetooth link object: line dispatch with injected lines, the command
// lines it builds, and the whole link against the simulated unit on a real
// pseudo-terminal (polling through ';'-joined bursts, clock and I2C lines,
// a lost link, a settings write the link could not deliver).
#include "bluetooth/btfirmwarecommon.h"
#include "bluetooth/bthandler.h"
#include "can/adapters/canlinecodec.h"
#include "can/canid.h"
#include "core/datetime2000.h"
#include "support/bluetooth/fastlinktimings.h"
#include "support/bluetooth/kavripty.h"
#include "support/bluetooth/kavrisimfirmware.h"
#include "support/can/simfirmwaretarget.h"
#include "support/serial/ptypair.h"
#include "support/waits.h"

#include <QMutex>
#include <QtEndian>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
constexpr int Wait = 30000; // generous: CI machines are shared

BtHandlerTimings fastTimings()
{
    BtHandlerTimings t = fastLinkTimings();
    t.task.watchdogMs = 4000;
    return t;
}

// Makes the unit fall silent once it has taken a given line. Set from the
// test's thread while the unit's port thread reads it.
class SilentAfter : public KavriSimService
{
public:
    void set(KavriSim *sim, const QByteArray &line)
    {
        QMutexLocker lock(&m_mutex);
        m_sim = sim;
        m_line = line;
    }
    bool handleLine(const QByteArray &got, QList<QByteArray> &) override
    {
        QMutexLocker lock(&m_mutex);
        if (m_sim && !m_line.isEmpty() && got == m_line)
            m_sim->setSilent(true);
        return false;
    }

private:
    QMutex m_mutex;
    KavriSim *m_sim = nullptr;
    QByteArray m_line;
};

QByteArray streamed(BtHandler &bt)
{
    BtInfo info;
    bt.getBtInfo(info);
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << info;
    return out;
}
} // namespace

class TestBtHandler : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dispatchSplitsInOrder();
    void commandLines();
    void pollingThroughJoinedBursts();
    void commandsReachUnit();
    void portLossClearsAndNextLineRestarts();
    void settingsWriteLostToRestartIsReported();
    void settingsWriteLostWithLinkIsReported_data();
    void settingsWriteLostWithLinkIsReported();
    void tunnelledWriteOverTheLink_data();
    void tunnelledWriteOverTheLink();
    void answersToALineGoOutTogether();
    void backpackGoesOnWhileTheWindowIsBusy();

private:
    void connectLink(BtHandler &bt);

    KavriPtyRig m_rig;
    // The unit's flash and CAN bus, for the tests that write firmware; it
    // outlives the simulated unit that calls into it.
    std::unique_ptr<KavriSimFirmware> m_firmware;
    SilentAfter m_silentAfter;
};

void TestBtHandler::init()
{
    QVERIFY(m_rig.start());
}

void TestBtHandler::cleanup()
{
    m_rig.stop();
    m_firmware.reset();
    m_silentAfter.set(nullptr, QByteArray());
}

void TestBtHandler::connectLink(BtHandler &bt)
{
    bt.m_portName = m_rig.pty->adapterPath();
    bt.openPort();
    QVERIFY(waitUntil([&] { return bt.isConnected(); }, Wait));
}

void TestBtHandler::dispatchSplitsInOrder()
{
    BtHandler bt(fastTimings());
    QStringList seen;
    connect(&bt.m_infoParser, &BtInfoParser::eventUpdate, this, [&] { seen << QStringLiteral("update"); });
    connect(&bt.m_infoParser, &BtInfoParser::eventUpdateVersion, this, [&] { seen << QStringLiteral("version"); });
    QVERIFY(!bt.m_infoTask.isRunning());

    // One received line, two protocol lines, handed on in their order.
    bt.handleRecEvent("SYS:0300,0500,0;VER:KAVRI_ZVK_v1.05\r\n");
    QCOMPARE(seen, (QStringList{"update", "version"}));
    bt.handleRecEvent("VER:KAVRI_ZVK_v1.06 ; SYS:0200,0700,3");
    QCOMPARE(seen, (QStringList{"update", "version", "version", "update"}));
    BtInfo info;
    bt.getBtInfo(info);
    QCOMPARE(info.m_sys0.value, 0x0200u);
    QCOMPARE(info.m_sys1.value, 0x0700u);
    QCOMPARE(info.m_version_text, QStringLiteral("KAVRI_ZVK_v1.06"));
    // The first line started the polling task.
    QVERIFY(bt.m_infoTask.isRunning());

    // Empty parts, a trailing ';' and garbage change nothing.
    const QByteArray before = streamed(bt);
    for (const QByteArray &line : {QByteArray(";"), QByteArray(";;;\r\n"), QByteArray("\xff\x00garbage", 9),
                                   QByteArray("t;tZZ;t00112233445566778899aabbcc"), QByteArray(":;,:"),
                                   QByteArray(4096, ';')})
        bt.handleRecEvent(line);
    QCOMPARE(streamed(bt), before);
    QCOMPARE(seen.size(), 4);

    // A closing port empties the snapshot and stops the polling task; the
    // next line starts it again.
    QSignalSpy cleared(&bt.m_infoParser, &BtInfoParser::eventUpdateClear);
    bt.handlePortStatusChanged(3);
    QCOMPARE(cleared.count(), 0);
    QVERIFY(bt.m_infoTask.isRunning());
    bt.handlePortStatusChanged(4);
    QCOMPARE(cleared.count(), 1);
    bt.getBtInfo(info);
    QVERIFY(!info.m_sys0.valid && info.m_version_text.isEmpty());
    QVERIFY(waitUntil([&] { return !bt.m_infoTask.isRunning(); }, Wait));
    bt.handleRecEvent("ONLINE");
    QVERIFY(bt.m_infoTask.isRunning());
}

void TestBtHandler::commandLines()
{
    // 2020-01-01 00:00:00 UTC: identifier, the seconds least significant
    // first, four zero bytes, CRC-8.
    QCOMPARE(DateTime2000(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)).toSeconds(), 631152000u);
    QCOMPARE(CanLineCodec().canFrameToLine(BtHandler::rtcFrame(631152000u)),
             QByteArray("T0c4023f0809d9e250000000099\n"));

    QCOMPARE(BtHandler::i2cLine(0x50, 0x01, nullptr, 0), QByteArray("I50010136\n"));
    QCOMPARE(BtHandler::i2cLine(0x50, 0x01, nullptr, -3), QByteArray("I50010136\n"));
    quint8 data[41];
    for (int i = 0; i < 41; ++i)
        data[i] = quint8(i * 7);
    const QByteArray longest = BtHandler::i2cLine(0x50, 0x02, data, 40);
    QCOMPARE(longest.size(), 1 + 44 * 2 + 1);
    QVERIFY(longest.startsWith("I500229" + QByteArray(reinterpret_cast<const char *>(data), 40).toHex()));
    // One byte more than the unit takes, or data missing: refused.
    QVERIFY(BtHandler::i2cLine(0x50, 0x02, data, 41).isEmpty());
    QVERIFY(BtHandler::i2cLine(0x50, 0x02, nullptr, 1).isEmpty());
}

void TestBtHandler::pollingThroughJoinedBursts()
{
    // The unit joins each burst with ';': the whole conversation only runs
    // when every part reaches the polling task.
    m_rig.sim->setBatching(true);
    m_rig.sim->setRegister(0x00, 0x43160000u);
    BtHandler bt(fastTimings());
    connectLink(bt);
    QVERIFY(waitUntil([&] { return bt.isUserListValid(); }, Wait));
    UnitSettingsRecord r;
    bt.getUserSettings(r);
    QVERIFY(r.m_o2_max_pressure.valid);
    QCOMPARE(r.m_o2_max_pressure.value, 150.0f);
    BtInfo info;
    bt.getBtInfo(info);
    QVERIFY(info.m_zvk_version.valid && info.m_hp_o2.valid && info.m_hud.version.valid);
    QVERIFY(waitUntil([&] { return bt.getServiceDate().valid; }, Wait));
    QCOMPARE(m_rig.sim->acceptedAnswers(), 1);
}

void TestBtHandler::commandsReachUnit()
{
    BtHandler bt(fastTimings());
    connectLink(bt);
    const uint32_t before = DateTime2000::nowSeconds();
    bt.setRtcClock();
    bt.sendWriteCanMsg(QCanMsg(0, 0x0C480100u, 0x10, 0x27, 0, 0, 0, 0, 0, 0));
    quint8 payload[2] = {0xAB, 0xCD};
    QVERIFY(!bt.sendI2C_msg(0x50, 0x01, payload, 41));
    QVERIFY(bt.sendI2C_msg(0x50, 0x01, nullptr, 0));
    QVERIFY(bt.sendI2C_msg(0x50, 0x01, payload, 2));
    bt.rebootSystem();
    bt.rebootToBL2();
    QVERIFY(waitUntil([&] { return m_rig.sim->countReceived("Q3") == 1; }, Wait));
    const uint32_t after = DateTime2000::nowSeconds();

    const QList<QCanMsg> frames = m_rig.sim->framesReceived();
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0].id, BtHandler::RtcFrameId);
    const uint32_t rtc = qFromLittleEndian<quint32>(frames[0].data);
    QVERIFY(rtc >= before && rtc <= after);
    QCOMPARE(qFromLittleEndian<quint32>(frames[0].data + 4), 0u);
    QCOMPARE(frames[1].id, 0x0C480100u);
    QCOMPARE(frames[1].data[0], quint8(0x10));
    QCOMPARE(frames[1].data[1], quint8(0x27));

    QCOMPARE(m_rig.sim->countReceived("I50010136"), 1);
    QCOMPARE(m_rig.sim->countReceivedPrefix("I"), 2);
    QCOMPARE(m_rig.sim->countReceived("Q1"), 1);
    // The lines leave in the order they were given.
    QList<QByteArray> order;
    for (const QByteArray &l : m_rig.sim->received())
        if (l.startsWith('T') || l.startsWith('I') || l.startsWith('Q'))
            order << l.left(2);
    QCOMPARE(order, (QList<QByteArray>{"T0", "T0", "I5", "I5", "Q1", "Q3"}));
}

void TestBtHandler::portLossClearsAndNextLineRestarts()
{
    BtHandler bt(fastTimings());
    connectLink(bt);
    QVERIFY(waitUntil([&] { BtInfo i; bt.getBtInfo(i); return i.m_hp_o2.valid; }, Wait));
    QCOMPARE(m_rig.sim->countReceived("C3"), 1);

    m_rig.sim->setSilent(true);
    QVERIFY(waitUntil([&] { BtInfo i; bt.getBtInfo(i); return !i.m_hp_o2.valid && !i.m_sys0.valid; }, Wait));
    QVERIFY(waitUntil([&] { return !bt.m_infoTask.isRunning(); }, Wait));

    // The port thread reconnects on its own; the unit's first answer starts
    // the polling sequence from its beginning.
    m_rig.sim->setSilent(false);
    QVERIFY(waitUntil([&] { return m_rig.sim->countReceived("C3") == 2; }, Wait));
    QVERIFY(waitUntil([&] { BtInfo i; bt.getBtInfo(i); return i.m_hp_o2.valid; }, Wait));
    QVERIFY(bt.m_infoTask.isRunning());
}

void TestBtHandler::settingsWriteLostToRestartIsReported()
{
    BtHandlerTimings t = fastTimings();
    t.task.watchdogMs = 1000;
    t.port.lossMs = 60000; // the link itself stays up
    t.port.keepAliveMs = 60000;
    BtHandler bt(t);
    QSignalSpy lost(&bt, &BtHandler::sigUserSettingsLost);
    connectLink(bt);
    QVERIFY(waitUntil([&] { return bt.isUserListValid(); }, Wait));

    // A write the unit answers is not reported.
    UnitSettingsRecord r;
    r.m_rmv.set(25.0f, 1, 1);
    bt.setUserSettings(r);
    QVERIFY(waitUntil([&] { return m_rig.sim->registerValue(0x0D) == 0x41C80000u; }, Wait));
    QVERIFY(waitUntil([&] { return bt.m_infoTask.lastWriteStatus() == BtInfoTask::WriteCompleted; }, Wait));

    // The unit falls silent: once it has been asked anything the task waits
    // for an answer, so the record cannot go out before the watchdog restarts
    // the poll and drops it.
    m_rig.sim->setSilent(true);
    const int asked = m_rig.sim->received().size();
    QVERIFY(waitUntil([&] { return m_rig.sim->received().size() > asked; }, Wait));
    r.clear();
    r.m_rmv.set(40.0f, 1, 1);
    bt.setUserSettings(r);
    QVERIFY(waitUntil([&] { return bt.m_infoTask.lastWriteStatus() == BtInfoTask::WriteDropped; }, Wait));
    m_rig.sim->setSilent(false);
    QVERIFY(waitUntil([&] { return lost.count() == 1; }, Wait));
    QCOMPARE(lost.at(0).at(0).toBool(), false); // nothing of it was sent
    QCOMPARE(m_rig.sim->registerValue(0x0D), 0x41C80000u);
    QVERIFY(waitUntil([&] { return bt.isUserListValid(); }, Wait));
    QCOMPARE(lost.count(), 1);
}

void TestBtHandler::settingsWriteLostWithLinkIsReported_data()
{
    // The line after which the unit falls silent; none: before the write.
    QTest::addColumn<QByteArray>("silentAfter");
    QTest::addColumn<bool>("sent");
    QTest::newRow("before the write") << QByteArray() << false;
    QTest::newRow("after a register line") << QByteArray("R0D=42200000") << true;
    QTest::newRow("after the store") << QByteArray("RS") << true;
}

// The link is lost with a record handed over: the report tells whether any
// of it had gone out, since then the unit may hold it.
void TestBtHandler::settingsWriteLostWithLinkIsReported()
{
    QFETCH(QByteArray, silentAfter);
    QFETCH(bool, sent);
    m_rig.stop();
    QVERIFY(m_rig.start(&m_silentAfter));
    m_silentAfter.set(m_rig.sim, silentAfter);
    BtHandler bt(fastTimings());
    QSignalSpy lost(&bt, &BtHandler::sigUserSettingsLost);
    QList<int> statuses;
    QObject recorder; // goes first, and takes statuses still on their way with it
    connect(&bt.m_port, &TSerialPort::sigPortStatusChanged, &recorder, [&statuses](int s) { statuses << s; },
            Qt::QueuedConnection);
    connectLink(bt);
    QVERIFY(waitUntil([&] { return bt.isUserListValid(); }, Wait));
    if (silentAfter.isEmpty()) {
        m_rig.sim->setSilent(true);
        const int asked = m_rig.sim->received().size();
        QVERIFY(waitUntil([&] { return m_rig.sim->received().size() > asked; }, Wait));
    }
    UnitSettingsRecord r;
    r.m_rmv.set(40.0f, 1, 1);
    bt.setUserSettings(r);
    QVERIFY(waitUntil([&] { return lost.count() == 1; }, Wait));
    QCOMPARE(lost.at(0).at(0).toBool(), sent);
    // The link was declared lost (it may well be back by now: the port
    // thread opens the line again at once).
    QVERIFY(waitUntil([&] { return statuses.contains(4) || statuses.contains(6); }, Wait));
    QCOMPARE(m_rig.sim->countReceived("RS"), silentAfter == "RS" ? 1 : 0);
    QCOMPARE(m_rig.sim->hasRegister(0x0D), sent);
    m_silentAfter.set(m_rig.sim, QByteArray());
    m_rig.sim->setSilent(false);
    QVERIFY(waitUntil([&] { return bt.isUserListValid(); }, Wait));
    QCOMPARE(lost.count(), 1);
}

void TestBtHandler::tunnelledWriteOverTheLink_data()
{
    QTest::addColumn<bool>("cut");
    QTest::newRow("whole image") << false;
    QTest::newRow("line cut mid-image") << true;
}

void TestBtHandler::tunnelledWriteOverTheLink()
{
    // A record's frames go out together through the port thread: the unit's
    // bus gets the image byte for byte, and a line that goes away while a
    // record is under way still ends the write as a failure.
    QFETCH(bool, cut);
    const quint8 node = UnitTA::Plix;
    m_firmware = std::make_unique<KavriSimFirmware>();
    m_firmware->addCanNode(node);
    m_rig.sim->addService(m_firmware.get());
    BtHandlerTimings t = fastTimings();
    t.port.retryMs = 60000; // a cut line stays cut
    BtHandler bt(t);
    BtCanFirmwareTimings fw;
    fw.idleStepMs = 20;
    fw.announceStepMs = 5;
    fw.requestStepMs = 20;
    fw.requestAnswerMs = 5000;
    fw.recordAnswerMs = 1500;
    bt.m_canFirmware.setTimings(fw);
    connectLink(bt);
    QByteArray image(64 * 40, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 31 + (i >> 7));
    bt.writeFirmwareCAN(firmwareChunk(node, {}, image), 0);
    if (cut) {
        QVERIFY(waitUntil(
            [&] {
                int records = 0;
                m_firmware->withTarget(node, [&](SimFirmwareTarget &tg) { records = tg.blockPayloadSizes.size(); });
                return records >= 5;
            },
            Wait));
        m_rig.pty->stop();
        QVERIFY(waitUntil([&] { return bt.canFirmwareState() >= BtCanFirmwaredownload::Done; }, Wait));
        QCOMPARE(bt.canFirmwareState(), int(BtCanFirmwaredownload::TimedOut));
        QVERIFY(m_firmware->targetImage(node).size() < image.size());
    } else {
        QVERIFY(waitUntil([&] { return bt.canFirmwareState() >= BtCanFirmwaredownload::Done; }, Wait));
        QCOMPARE(bt.canFirmwareState(), int(BtCanFirmwaredownload::Done));
        QCOMPARE(m_firmware->targetImage(node), image);
    }
}

void TestBtHandler::answersToALineGoOutTogether()
{
    // What the writers send in answer to one received line reaches the port
    // thread as one block, so it wakes and writes once: a backpack block's
    // notification with its data line. The port is not opened and no events
    // are taken, so the blocks wait in its queue.
    BtHandler bt(fastTimings());
    QByteArray image(300, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    bt.writeFirmwareZVK(firmwareChunk(1, {}, image));
    auto block = [&](int n, int at, int size) {
        return btfirmware::notificationLine(bt_zvk_firmwaredownload::NotificationId, quint8(n), 1, size) + "W"
               + image.mid(at, size).toHex().toUpper() + "\n";
    };
    bt.handleRecEvent("T"); // the unit's first line starts the writing
    QCOMPARE(bt.m_port.waitingBlocks(), QList<QByteArray>{block(0, 0, 256)});
    bt.handleRecEvent("WF:1");
    QCOMPARE(bt.m_port.waitingBlocks(), (QList<QByteArray>{block(0, 0, 256), block(1, 256, 44)}));
    // A line sent outside the handling of received lines goes on its own.
    bt.rebootSystem();
    QCOMPARE(bt.m_port.waitingBlocks().last(), QByteArray("Q1\n"));
    QCOMPARE(bt.m_port.waitingBlocks().size(), 3);
}

void TestBtHandler::backpackGoesOnWhileTheWindowIsBusy()
{
    // Once the first block is out, the port thread answers each block with
    // the next: the unit gets the whole image, each block once, while this
    // thread takes no events. Only the last answer waits for it, and ends
    // the write.
    m_firmware = std::make_unique<KavriSimFirmware>();
    m_rig.sim->addService(m_firmware.get());
    BtHandler bt(fastTimings());
    QStringList statuses;
    QObject::connect(&bt, &BtHandler::sigDownloadStatus, &bt, [&](const QString &text) { statuses << text; });
    connectLink(bt);
    QByteArray image(256 * 40 + 17, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 29 + (i >> 8));
    // The first block's answer is kept back until this thread has seen the
    // writer in Writing: answered at once, the whole image could be through
    // before a loaded test's thread looks. Meanwhile nothing is repeated or
    // given up.
    const BtZvkFirmwareTimings timings = bt.m_zvkFirmware.timings();
    bt.m_zvkFirmware.setTimings({Wait, Wait});
    m_firmware->holdWrites();
    bt.writeFirmwareZVK(firmwareChunk(1, {}, image));
    QVERIFY(waitUntil([&] { return bt.zvkFirmwareState() == bt_zvk_firmwaredownload::Writing; }, Wait));
    QVERIFY(waitUntil([&] { return m_firmware->backpackImages().value(0).size() == 256; }, Wait));
    // Released: the unit answers the block, and the writer's clocks run as
    // usual from here.
    bt.m_zvkFirmware.setTimings(timings);
    const QList<QByteArray> owed = m_firmware->releaseWrites();
    QCOMPARE(owed, QList<QByteArray>{"WF:1"});
    m_rig.sim->sendLine(owed.first());

    const auto whole = [&] {
        const QList<QByteArray> images = m_firmware->backpackImages();
        return images.size() == 1 && images.first().size() == image.size();
    };
    QElapsedTimer clock;
    clock.start();
    while (!whole() && clock.elapsed() < Wait)
        QThread::yieldCurrentThread();
    QVERIFY(whole());
    QCOMPARE(bt.zvkFirmwareState(), int(bt_zvk_firmwaredownload::Writing));

    QVERIFY(waitUntil([&] { return bt.zvkFirmwareState() == bt_zvk_firmwaredownload::Done; }, Wait));
    QCOMPARE(m_firmware->backpackImages(), QList<QByteArray>{image});
    QCOMPARE(m_firmware->repeatedWriteLines(), 0);
    QCOMPARE(statuses.last(), QStringLiteral("Backpack : done"));
    QVERIFY(bt.isFirmwareBusy());
}

QTEST_GUILESS_MAIN(TestBtHandler)
#include "tst_bthandler.moc"
