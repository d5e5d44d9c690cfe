// The CAN launchers against the simulated unit behind a simulated adapter on
// a pseudo-terminal: the settings dialogs' wiring, reads and write-commits,
// the ZVK2 board winning over the backpack, the Bühlmann flag from the
// unit's identity, the hold around the firmware and log dialogs (with a log
// listed and read through the transport while held) and the simulator's
// frames on the bus.
#include "app/mainwindow.h"
#include "can/messages/verinfo.h"
#include "cantools/ui/dialogcandivelogdownload.h"
#include "cantools/ui/dialogcanfirmwaredownload.h"
#include "cantools/ui/dialogkavrifactorysettings.h"
#include "cantools/ui/dialogkavriusersettings.h"
#include "cantools/ui/dialogq44mainsettings.h"
#include "cantools/ui/dialogq44usersettings.h"
#include "cantools/ui/dialogsnibusersettings.h"
#include "cantools/ui/simulationdialog.h"
#include "cantools/ui/kavriuserformview.h"
#include "support/can/serialsim.h"
#include "support/can/simregisters.h"
#include "support/ui/modaldriver.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testsupport::ModalDriver;
using testsupport::onDialog;

namespace {

constexpr int LongWait = 15000;

QCanMsg presenceFrame(uint8_t node, uint32_t identity)
{
    QCanMsg m;
    m.id = 0x0C401C00u | node; // message 28: identity and firmware version
    for (int i = 0; i < 4; ++i) {
        m.data[i] = quint8(identity >> (8 * i));
        m.data[4 + i] = quint8(0x0205 >> (8 * i));
    }
    return m;
}

// Register requests the unit received: single frames [node, len, op, reg, u32].
QList<int> registerReads(const QList<can_msg_t> &frames)
{
    QList<int> regs;
    for (const can_msg_t &f : frames)
        if (CanId::number(f.id) == 7u && (f.data[1] >> 4) == 0 && (f.data[2] & 3) == 1)
            regs << f.data[3];
    return regs;
}

} // namespace

// The bus: a backpack (node 1) behind a DAXO adapter on a pty, and a window
// whose CAN object has that adapter open. Further units answer presence only.
struct LauncherBus
{
    QTemporaryDir dir;
    PtyPair pair{dir.path()};
    SerialSimUnit sim{SerialAdapterPeer::Daxo, UnitTA::Kavri};
    std::unique_ptr<MainWindow> w;
    QTimer extraPresence;
    QList<uint8_t> extraNodes;

    bool start(int level)
    {
        if (!pair.start() || !sim.open(pair.unitPath()))
            return false;
        w = std::make_unique<MainWindow>(nullptr, QDir::homePath(), level);
        // The presence ping would start reads of its own; tests call it when they mean to.
        w->parts().can.pingTimer().stop();
        w->parts().can.setPort(pair.adapterPath(), CanPortSettings::Daxo);
        w->parts().can.openPort();
        if (!waitUntil([&] { return w->isCanOpen(); }, 20000))
            return false;
        QObject::connect(&extraPresence, &QTimer::timeout, [this] {
            for (uint8_t node : qAsConst(extraNodes))
                sim.peer.sendToTool(presenceFrame(node, 0x00020001));
        });
        extraPresence.start(400);
        sim.setBroadcasting(true);
        return waitUntil([&] { return w->parts().can.isKavriPresent(); }, LongWait);
    }

    ~LauncherBus()
    {
        if (w)
            w->parts().can.closePort();
    }
};

class TestLaunchersCan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void kavriSettingsAgainstUnit();
    void zvk2WinsOverBackpack();
    void podAndQ44DialogsWiring();
    void heldLogDownloadRoad();
    void firmwareHoldAndForcedKinds();
    void simulatorFramesReachBus();
};

void TestLaunchersCan::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.halvoryn/rb/dive")));
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.halvoryn/rb/fw")));
}

void TestLaunchersCan::init()
{
    QSettings().clear();
}

void TestLaunchersCan::kavriSettingsAgainstUnit()
{
    LauncherBus bus;
    bus.sim.identity = BuhlmannIdentity;
    QVERIFY(bus.start(14));
    for (int r = 0; r <= 20; ++r)
        bus.sim.unit.registers.insert(quint8(r), 0x3F800000u + quint32(r));
    MainWindow &w = *bus.w;
    CanHandler &can = w.parts().can;
    ModalDriver driver;

    driver.then(onDialog<DialogKavriUserSettings>(
        [&](DialogKavriUserSettings *d) {
            QCOMPARE(d->unitName(), QStringLiteral("KAVRI"));
            QVERIFY(d->enhanced());
            QVERIFY(d->buhlmann());
            // Filled by the answers of the read.
            QVERIFY(waitUntil([&] { return d->notReadLabel()->isHidden(); }, LongWait));
            QCOMPARE(bus.sim.unit.levelHistory.value(0), 3);
            // The Bühlmann backpack's read includes the gradient factors.
            const QList<int> reads = registerReads(bus.sim.unit.received);
            QVERIFY(reads.contains(19) && reads.contains(20));
            QVERIFY(waitUntil([&] { return !can.run_busy(); }, LongWait));
            d->form()->integerBox(KavriUserForm::MaxDepthAlarm)->setValue(50);
        },
        true));
    QSignalSpy committed(&bus.sim.unit, &SimUnit::committed);
    w.on_userKavriSetup();
    QVERIFY(committed.count() > 0 || committed.wait(LongWait));
    QCOMPARE(bus.sim.unit.registers.value(9), 0x42480000u);
    QCOMPARE(bus.sim.unit.commits, 1);

    // Another backpack hardware: no gradient factors.
    bus.sim.identity = 0x010C0601;
    QVERIFY(waitUntil(
        [&] {
            VerInfo info;
            can.getVerInfo(&info);
            return info.record(VerInfo::KavriId).value == 0x010C0601;
        },
        LongWait));
    QVERIFY(waitUntil([&] { return !can.run_busy(); }, LongWait));
    bus.sim.unit.received.clear();
    driver.then(onDialog<DialogKavriUserSettings>(
        [&](DialogKavriUserSettings *d) {
            QVERIFY(!d->buhlmann());
            QVERIFY(waitUntil([&] { return !can.run_busy(); }, LongWait));
            const QList<int> reads = registerReads(bus.sim.unit.received);
            QVERIFY(!reads.isEmpty());
            QVERIFY(!reads.contains(19) && !reads.contains(20));
        },
        false));
    w.on_userKavriSetup();
    QCOMPARE(bus.sim.unit.commits, 1);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestLaunchersCan::zvk2WinsOverBackpack()
{
    LauncherBus bus;
    QVERIFY(bus.start(0));
    SimUnit zvk(UnitTA::Zvk2_0);
    simregisters::loadKavriUser(zvk);
    QObject::connect(&bus.sim.peer, &SerialAdapterPeer::frameFromTool, &zvk, &SimUnit::receiveCanMsg);
    QObject::connect(&zvk, &SimUnit::canMsgOut, &bus.sim.peer, &SerialAdapterPeer::sendToTool);
    bus.extraNodes << UnitTA::Zvk2_0;
    MainWindow &w = *bus.w;
    CanHandler &can = w.parts().can;
    QVERIFY(waitUntil([&] { return can.isZvk2Present(); }, LongWait));
    ModalDriver driver;

    driver.then(onDialog<DialogKavriUserSettings>(
        [&](DialogKavriUserSettings *d) {
            QCOMPARE(d->unitName(), QStringLiteral("ZVK2"));
            QVERIFY(!d->enhanced());
            QVERIFY(!d->buhlmann());
            QVERIFY(waitUntil([&] { return d->notReadLabel()->isHidden(); }, LongWait));
            QVERIFY(waitUntil([&] { return !can.run_busy(); }, LongWait));
            d->form()->integerBox(KavriUserForm::MaxDepthAlarm)->setValue(10);
        },
        true));
    QSignalSpy committed(&zvk, &SimUnit::committed);
    w.on_userKavriSetup();
    QVERIFY(committed.count() > 0 || committed.wait(LongWait));
    QCOMPARE(zvk.registers.value(9), 0x41200000u);
    QCOMPARE(bus.sim.unit.commits, 0);
    QVERIFY(!bus.sim.unit.levelHistory.contains(3));

    QVERIFY(waitUntil([&] { return !can.run_busy(); }, LongWait));
    driver.then(onDialog<DialogKavriFactorySettings>(
        [&](DialogKavriFactorySettings *d) {
            QCOMPARE(d->unitName(), QStringLiteral("ZVK2"));
            QCOMPARE(int(can.run_node()), 0x33);
        },
        false));
    w.on_userKavriFactorySetup();

    driver.then(onDialog<DialogCanDivelogDownload>(
        [&](DialogCanDivelogDownload *d) {
            QCOMPARE(int(d->m_node), 51);
            QCOMPARE(d->m_serial, quint32(can.getZvk2Serial(0)));
            QVERIFY(!d->m_q44);
        },
        false));
    w.on_menu_divelog_can_download();
    QVERIFY(driver.unexpected.isEmpty());
}

void TestLaunchersCan::podAndQ44DialogsWiring()
{
    LauncherBus bus;
    bus.extraNodes << UnitTA::Q44Power0 << uint8_t(UnitTA::Snib0 + 2);
    QVERIFY(bus.start(14));
    MainWindow &w = *bus.w;
    CanHandler &can = w.parts().can;
    QVERIFY(waitUntil([&] { return can.isQ44PmicPresent(0) && can.isSnibPresent(2); }, LongWait));
    ModalDriver driver;

    // These units are silent: the read is still running while the dialog is open.
    driver.then(onDialog<DialogQ44UserSettings>(
        [&](DialogQ44UserSettings *d) {
            QVERIFY(d->enhanced());
            QCOMPARE(int(can.run_node()), 0x2B);
            QCOMPARE(int(can.run_command()), int(CMD_READ));
            CanMessage *keys = can.storedMessage(0x720);
            QVERIFY(keys);
            emit keys->sig_update_msg(keys);
            QVERIFY(d->upKey().live.valid);
            QCOMPARE(d->upKey().live.data, 8192);
            // As if the board had answered the read.
            can.m_reg_q44pmic.m_parsed = 1;
            emit can.m_reg_q44pmic.s_value_updated(&can.m_reg_q44pmic);
            QVERIFY(d->notReadLabel()->isHidden());
            d->box(7)->setValue(5);
        },
        true));
    w.on_userQ44Setup();
    QCOMPARE(int(can.run_node()), 0x2B);
    QCOMPARE(int(can.run_command()), int(CMD_WRITE_COMMIT));

    // An unchanged dialog still hands over its empty map, which ends the read.
    driver.then(onDialog<DialogQ44MainSettings>(
        [&](DialogQ44MainSettings *d) {
            QVERIFY(d->notReadLabel()->isVisible());
            QCOMPARE(int(can.run_node()), 0x2C);
            QCOMPARE(int(can.run_command()), int(CMD_READ));
        },
        true));
    w.on_userQ44MainSetup();
    QCOMPARE(int(can.run_node()), 0x2C);
    QCOMPARE(int(can.run_command()), int(CMD_STOP));

    driver.then(onDialog<DialogSnibUserSettings>(
        [&](DialogSnibUserSettings *d) {
            QCOMPARE(d->podIndex(), 2);
            QCOMPARE(int(can.run_node()), 0x13);
            CanSnibRegister &pod = can.m_reg_snib[2];
            pod.m_cal_o2_fraction.set(0.5f);
            pod.m_parsed = 1;
            emit pod.s_value_updated(&pod);
            d->fractionBox()->setValue(0.6);
        },
        true));
    w.on_userSnibSetup2();
    QCOMPARE(int(can.run_node()), 0x13);
    QCOMPARE(int(can.run_command()), int(CMD_WRITE_COMMIT));

    // Pod 3 is not on the bus.
    driver.then(testsupport::clickButton(QMessageBox::Ok));
    w.on_userSnibSetup3();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Not connected to unit"));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestLaunchersCan::heldLogDownloadRoad()
{
    LauncherBus bus;
    // The unit holds no log: the dialog lists the empty range and ends by itself.
    bus.sim.unit.logFirst = 1;
    bus.sim.unit.logLast = 0;
    QVERIFY(bus.start(0));
    MainWindow &w = *bus.w;
    CanHandler &can = w.parts().can;
    can.clearRegisterKavri();
    w.parts().diveScanTimer.stop();
    ModalDriver driver;

    driver.then(onDialog<DialogCanDivelogDownload>(
        [&](DialogCanDivelogDownload *d) {
            QCOMPARE(int(d->m_node), 1);
            QCOMPARE(d->m_serial, quint32(can.getKavriSerial()));
            QCOMPARE(d->m_logFolder, w.parts().diveFolder);
            QVERIFY(can.run_held());
            // The presence ping stands still: the unread backpack is not read.
            const int before = bus.sim.unit.received.size();
            can.handlePingTimeout();
            QCOMPARE(int(can.run_command()), int(CMD_STOP));
            // The dialog's own requests go through the held transport.
            QVERIFY(waitUntil([&] { return d->download().isDone(); }, LongWait));
            QVERIFY(can.m_log_list.valid);
            QCOMPARE(can.m_log_list.last, 0u);
            QVERIFY(registerReads(bus.sim.unit.received.mid(before)).isEmpty());
        },
        true));
    w.on_menu_divelog_can_download();
    QVERIFY(!can.run_held());
    QVERIFY2(w.statusBar()->currentMessage().startsWith(QStringLiteral("Dive log done ")),
             qPrintable(w.statusBar()->currentMessage()));
    QVERIFY(w.parts().diveScanTimer.isActive());
    QCOMPARE(w.parts().diveScanTimer.interval(), 200);

    // Released: the next register job runs to its commit.
    QSignalSpy committed(&bus.sim.unit, &SimUnit::committed);
    can.register_write_commit(UnitTA::Kavri, {{9, 0x40000000u}});
    QVERIFY(committed.wait(LongWait));
    QCOMPARE(bus.sim.unit.registers.value(9), 0x40000000u);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestLaunchersCan::firmwareHoldAndForcedKinds()
{
    LauncherBus bus;
    QVERIFY(bus.start(14));
    MainWindow &w = *bus.w;
    CanHandler &can = w.parts().can;
    // The start-up scan of the firmware folder must not replace the package
    // named here while the dialogs run.
    w.parts().firmwareScanTimer.stop();
    w.parts().firmwareFolder.m_packageFile = QStringLiteral("fw_kavri_0205.hvrb");
    const QList<QPair<const char *, int>> kinds{
        {"on_canFirmwareDownload", 0},      {"on_canFirmwareDownloadZvk", 1},  {"on_canFirmwareDownloadMorve", 3},
        {"on_canFirmwareDownloadPlix", 6},  {"on_canFirmwareDownloadBatt", 7}, {"on_canFirmwareDownloadSnib", 8},
        {"on_canFirmwareDownloadTORnib", 9}, {"on_canFirmwareDownloadQ61", 10}, {"on_canFirmwareDownloadQ44", 11},
        {"on_canFirmwareDownloadZvk2", 12}};
    ModalDriver driver;
    for (const auto &s : kinds) {
        int forced = -1;
        bool held = false;
        // The package named here is not on disk: the dialog says so in a box
        // of its own, which may already stand when the driver looks.
        driver.then([&](QWidget *top) {
            auto *box = qobject_cast<QMessageBox *>(top);
            auto *d = qobject_cast<DialogCanFirmwareDownload *>(box ? top->parentWidget() : top);
            if (!d) {
                // Named and closed, so the test fails here instead of hanging on it.
                qWarning("unexpected modal widget: %s", qPrintable(testsupport::modalText(top)));
                if (auto *other = qobject_cast<QDialog *>(top))
                    other->reject();
                QFAIL("no firmware dialog");
            }
            forced = d->forced_cmd;
            held = can.run_held();
            QCOMPARE(d->m_packagePath, w.parts().firmwareFolder.packagePath());
            QCOMPARE(d->m_can, &can);
            if (box)
                box->button(QMessageBox::Ok)->click();
            d->reject();
        });
        QVERIFY(QMetaObject::invokeMethod(&w, s.first));
        QCOMPARE(forced, s.second);
        QVERIFY(held);
        QVERIFY(!can.run_held());
        // No run: closed before the start, or after the file error. The
        // result of a real run reaching the status bar is the firmware road's test.
        QVERIFY(QStringList({QString(), QStringLiteral("Firmware update...")})
                    .contains(w.statusBar()->currentMessage()));
    }
    QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join(QStringLiteral("; "))));
}

void TestLaunchersCan::simulatorFramesReachBus()
{
    LauncherBus bus;
    QVERIFY(bus.start(14));
    MainWindow &w = *bus.w;
    // Both links up: CAN wins.
    w.parts().bt.m_port.setPortStatus(3);
    ModalDriver driver;
    driver.then(onDialog<SimulationDialog>(
        [&](SimulationDialog *d) {
            // The CAN object's standard atmosphere, a float.
            QVERIFY(qAbs(d->m_surfacePressure - 1.01325) < 1e-6);
            emit d->transmitCan(QCanMsg(0, 0x0C400900u, 0x10, 0x27, 0, 0, 0, 0, 0, 0));
        },
        false));
    w.openSimulationView();
    QVERIFY(waitUntil(
        [&] {
            for (const QCanMsg &f : qAsConst(bus.sim.peer.frames))
                if (f.id == 0x0C4009FEu && f.data[0] == 0x10 && f.data[1] == 0x27)
                    return true;
            return false;
        },
        LongWait));
    QVERIFY(driver.unexpected.isEmpty());
}

QTEST_MAIN(TestLaunchersCan)
#include "tst_launchers_can.moc"
