// The unit-tool launchers of the main window without a CAN port: every
// refused launch with its box and status, the Bluetooth tools against the
// link stub, the scans that follow a download, the Q44 update's file choice
// and the simulator's routing over Bluetooth.
#include "app/launcherrules.h"
#include "app/mainwindow.h"
#include "bluetooth/ui/dialogdivelogdownload.h"
#include "bluetooth/ui/dialogfirmwaredownload.h"
#include "bluetooth/ui/dialogusersettings.h"
#include "can/messages/verinfo.h"
#include "cantools/ui/simulationdialog.h"
#include "support/ui/modaldriver.h"
#include "support/waits.h"
#include "support/wifi/q44httpsim.h"
#include "web/networkconfig.h"
#include "wifi/ui/dialogipfirmwaredownload.h"
#include "wifi/ui/dialogipgetredboxlog.h"
#include "wifi/ui/dialogselectq44firmwarefiles.h"
#include "support/app/windowparts.h"

#include <QAbstractButton>
#include <QFile>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

Q_DECLARE_METATYPE(LinkState)

using testsupport::ModalDriver;
using testsupport::onDialog;

namespace {

// Title, icon and text of a message box, then Ok.
ModalDriver::Handler recordBox(QStringList *out)
{
    return [out](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            *out << QStringLiteral("not a box: ") + w->windowTitle();
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
            return;
        }
        const char *kind = box->icon() == QMessageBox::Warning ? "warning" : "information";
        *out << QString::fromLatin1(kind) + QStringLiteral("|") + box->windowTitle() + QStringLiteral("|")
                    + box->text();
        testsupport::clickButton(QMessageBox::Ok)(w);
    };
}

void makeFile(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

class TestLaunchers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void checksTable_data();
    void checksTable();
    void q44UpdateChecks_data();
    void q44UpdateChecks();
    void canPortOffer_data();
    void canPortOffer();
    void rulesForUnitsAndGas();
    void refusedLaunches_data();
    void refusedLaunches();
    void bluetoothDownloadsAndScan();
    void wifiLogScansAfterClose();
    void wifiLogFailureInStatusBar();
    void q44UpdateFileChoice();

private:
    QString home() const { return QDir::homePath(); }
};

void TestLaunchers::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    QVERIFY(QDir().mkpath(home() + QStringLiteral("/.halvoryn/rb/dive")));
    QVERIFY(QDir().mkpath(home() + QStringLiteral("/.halvoryn/rb/fw")));
}

void TestLaunchers::init()
{
    QSettings().clear();
}

// ---- the widget-free rules

void TestLaunchers::checksTable_data()
{
    QTest::addColumn<int>("launcher");
    QTest::addColumn<LinkState>("link");
    QTest::addColumn<int>("snib");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("warning");

    LinkState closed;
    LinkState open;
    open.canOpen = true;
    LinkState kavri = open;
    kavri.kavri = true;
    LinkState zvk2 = open;
    zvk2.zvk2 = true;
    LinkState kavriClosed;
    kavriClosed.kavri = true;
    LinkState mainOnly = open; // the main board answers, its power board is absent
    LinkState pmic = open;
    pmic.q44Pmic = true;
    LinkState pods = open;
    pods.snibMask = 0xFF;
    LinkState bt;
    bt.btConnected = true;
    LinkState btValid = bt;
    btValid.btUserListValid = true;
    LinkState package;
    package.packageFound = true;
    LinkState packageBt = package;
    packageBt.btConnected = true;
    LinkState packageCan = package;
    packageCan.canOpen = true;
    LinkState noPackageButLinks = bt;
    noPackageButLinks.canOpen = true;

    const QString nc = QStringLiteral("Not connected to unit");
    const QString kavriBox = QStringLiteral("KAVRI settings\nNot connected to unit");
    const QString ok;
    using L = Launcher;
    auto row = [&](const char *name, L l, const LinkState &s, int snib, const QString &box, const QString &status,
                   bool warning = false) {
        QTest::newRow(name) << int(l) << s << snib << box << status << warning;
    };
    row("kavri: port closed", L::KavriSettings, kavriClosed, 0, kavriBox, nc);
    row("kavri: no unit", L::KavriSettings, open, 0, kavriBox, nc);
    row("kavri: backpack", L::KavriSettings, kavri, 0, ok, ok);
    row("kavri: zvk2", L::KavriSettings, zvk2, 0, ok, ok);
    row("factory: no unit", L::KavriFactorySettings, open, 0, kavriBox, nc);
    row("factory: zvk2", L::KavriFactorySettings, zvk2, 0, ok, ok);
    row("q44 pmic: absent", L::Q44PmicSettings, open, 0, "Q44 settings\nNot connected to unit", nc);
    row("q44 pmic: present", L::Q44PmicSettings, pmic, 0, ok, ok);
    row("q44 main: no power board", L::Q44MainSettings, mainOnly, 0, "Q44 Main settings\nNot connected to unit", nc);
    row("q44 main: power board", L::Q44MainSettings, pmic, 0, ok, ok);
    row("snib -1", L::SnibSettings, pods, -1, "SNIB settings\nNot connected to unit", nc);
    row("snib 8", L::SnibSettings, pods, 8, "SNIB settings\nNot connected to unit", nc);
    row("snib 7", L::SnibSettings, pods, 7, ok, ok);
    row("snib 2 absent", L::SnibSettings, open, 2, "SNIB settings\nNot connected to unit", nc);
    row("bt settings: list not read", L::BtSettings, bt, 0, kavriBox, nc);
    row("bt settings: ready", L::BtSettings, btValid, 0, ok, ok);
    row("bt firmware: no package, link up", L::BtFirmware, noPackageButLinks, 0, "Firmware file not found",
        "Firmware file not found", true);
    row("bt firmware: offline", L::BtFirmware, package, 0, "Firmware update\nNot connected to unit", nc);
    row("bt firmware: ready", L::BtFirmware, packageBt, 0, ok, ok);
    row("can firmware: no package, port open", L::CanFirmware, noPackageButLinks, 0, "Firmware file not found",
        "Firmware file not found", true);
    row("can firmware: closed", L::CanFirmware, packageBt, 0, "Firmware update\nNot connected to unit", nc);
    row("can firmware: ready", L::CanFirmware, packageCan, 0, ok, ok);
    row("bt log: offline", L::BtDivelog, closed, 0, "Dive log download\nNot connected to unit", nc);
    row("can log: closed", L::CanDivelog, kavriClosed, 0, "Dive log download\nUSB port not open",
        "USB port not open");
    row("can log: no unit", L::CanDivelog, open, 0, "Dive log download\nNot connected to unit", nc);
    row("can log: zvk2", L::CanDivelog, zvk2, 0, ok, ok);
    row("simulator: no link", L::Simulation, closed, 0, "Simulations view\nNot connected to unit", nc);
    row("simulator: bluetooth", L::Simulation, bt, 0, ok, ok);
}

void TestLaunchers::checksTable()
{
    QFETCH(int, launcher);
    QFETCH(LinkState, link);
    QFETCH(int, snib);
    QFETCH(QString, box);
    QFETCH(QString, status);
    QFETCH(bool, warning);
    const LaunchCheck check = checkLaunch(Launcher(launcher), link, snib);
    QCOMPARE(check.ok, box.isEmpty());
    QCOMPARE(check.box, box);
    QCOMPARE(check.status, status);
    QCOMPARE(check.warning, warning);
}

void TestLaunchers::q44UpdateChecks_data()
{
    QTest::addColumn<bool>("main");
    QTest::addColumn<bool>("pmic");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("status");
    // Each row fails every later check as well: the first one speaks.
    QTest::newRow("main missing") << false << false << false << false << "Firmware file Main is missing";
    QTest::newRow("pmic missing") << true << false << false << false << "Firmware file Pmic is missing";
    QTest::newRow("port closed") << true << true << false << false << "USB port not open";
    QTest::newRow("no q44") << true << true << true << false << "Q44 not connected";
    QTest::newRow("ready") << true << true << true << true << "";
}

void TestLaunchers::q44UpdateChecks()
{
    QFETCH(bool, main);
    QFETCH(bool, pmic);
    QFETCH(bool, open);
    QFETCH(bool, present);
    QFETCH(QString, status);
    LinkState link;
    link.canOpen = open;
    link.q44Pmic = present;
    const LaunchCheck check = checkQ44Update(main, pmic, link);
    QCOMPARE(check.status, status);
    QCOMPARE(check.box, status.isEmpty() ? QString() : QStringLiteral("Firmware update\n") + status);
}

void TestLaunchers::canPortOffer_data()
{
    QTest::addColumn<int>("launcher");
    QTest::addColumn<LinkState>("link");
    QTest::addColumn<QString>("box");

    LinkState bt;
    bt.btConnected = true;
    LinkState both = bt; // as an older run could leave them
    both.canOpen = true;
    LinkState btOnly = bt; // a unit seen on the bus before is no reason
    btOnly.q44Pmic = btOnly.kavri = true;
    const LinkState none;
    using L = Launcher;
    auto row = [](const char *name, L l, const LinkState &s, const char *box) {
        QTest::newRow(name) << int(l) << s << (box ? QString::fromLatin1(box) : QString());
    };
    row("q44 pmic", L::Q44PmicSettings, btOnly, "Q44 settings\nBluetooth port open, close it first");
    row("q44 main", L::Q44MainSettings, bt, "Q44 Main settings\nBluetooth port open, close it first");
    row("snib", L::SnibSettings, bt, "SNIB settings\nBluetooth port open, close it first");
    row("can log", L::CanDivelog, btOnly, "Dive log download\nBluetooth port open, close it first");
    row("q44 update", L::Q44Update, bt, "Firmware update\nBluetooth port open, close it first");
    row("wifi log", L::WifiDivelog, bt, "WIFI Dive log download\nBluetooth port open, close it first");
    row("bluetooth down", L::SnibSettings, none, nullptr);
    row("port open already: nothing is opened", L::Q44Update, both, nullptr);
    row("an entry that never offers", L::KavriSettings, bt, nullptr);
}

// The entries that offer to open the CAN port refuse while the Bluetooth link
// is up, in their own box's words.
void TestLaunchers::canPortOffer()
{
    QFETCH(int, launcher);
    QFETCH(LinkState, link);
    QFETCH(QString, box);
    const LaunchCheck check = checkCanPortOffer(Launcher(launcher), link);
    QCOMPARE(check.ok, box.isEmpty());
    QCOMPARE(check.box, box);
    QCOMPARE(check.status, box.isEmpty() ? QString() : QStringLiteral("Bluetooth port open, close it first"));
    QVERIFY(!check.warning);
}

void TestLaunchers::rulesForUnitsAndGas()
{
    LinkState both;
    both.kavri = both.zvk2 = true;
    QCOMPARE(int(kavriUnit(both).node), 0x33);
    QCOMPARE(kavriUnit(both).name, QStringLiteral("ZVK2"));
    LinkState kavri;
    kavri.kavri = true;
    QCOMPARE(int(kavriUnit(kavri).node), 1);
    QCOMPARE(kavriUnit(kavri).name, QStringLiteral("KAVRI"));

    VerInfo info;
    QVERIFY(!buhlmannIdentity(info));
    info.setRecord(VerInfo::KavriId, m_ulong{1, 0x010C0602});
    QVERIFY(buhlmannIdentity(info));
    info.setRecord(VerInfo::KavriId, m_ulong{1, 0x010C0603});
    QVERIFY(!buhlmannIdentity(info));
    info.setRecord(VerInfo::KavriId, m_ulong{0, 0x010C0602});
    QVERIFY(!buhlmannIdentity(info));

    LinkState both2;
    both2.canOpen = both2.btConnected = true;
    QCOMPARE(int(simulationRoute(both2)), int(SimRoute::Can));
    QCOMPARE(surfacePressureFromDepth(true, 850), 0.85);
    QCOMPARE(surfacePressureFromDepth(false, 850), 1.01325);

    // The four gas fields are dropped only when locked and one is marked.
    QBitArray marks(21);
    auto isMarked = [&](unsigned f) { return marks.testBit(int(f)); };
    auto unmark = [&](unsigned f) { marks.clearBit(int(f)); };
    marks.setBit(0);
    QVERIFY(!dropLockedGasFields(true, isMarked, unmark));
    marks.setBit(7);
    marks.setBit(14);
    QVERIFY(!dropLockedGasFields(false, isMarked, unmark));
    QVERIFY(marks.testBit(7));
    QVERIFY(dropLockedGasFields(true, isMarked, unmark));
    QVERIFY(!marks.testBit(7) && !marks.testBit(14) && !marks.testBit(2) && !marks.testBit(6));
    QVERIFY(marks.testBit(0));
}

// ---- refused launches through the window (no CAN port, Bluetooth offline)

void TestLaunchers::refusedLaunches_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("asksToOpen");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("status");

    const QString nc = QStringLiteral("Not connected to unit");
    auto info = [](const char *text) { return QStringLiteral("information|Dorvanik 1.44|") + text; };
    QTest::newRow("kavri") << "on_userKavriSetup" << false << info("KAVRI settings\nNot connected to unit") << nc;
    QTest::newRow("factory") << "on_userKavriFactorySetup" << false
                             << info("KAVRI settings\nNot connected to unit") << nc;
    QTest::newRow("q44 pmic") << "on_userQ44Setup" << true << info("Q44 settings\nNot connected to unit") << nc;
    QTest::newRow("q44 main") << "on_userQ44MainSetup" << true << info("Q44 Main settings\nNot connected to unit")
                              << nc;
    QTest::newRow("snib 3") << "on_userSnibSetup3" << true << info("SNIB settings\nNot connected to unit") << nc;
    QTest::newRow("bt settings") << "on_userSetup" << false << info("KAVRI settings\nNot connected to unit") << nc;
    QTest::newRow("bt firmware") << "on_firmwareDownload" << false
                                 << QStringLiteral("warning|Dorvanik 1.44|Firmware file not found")
                                 << "Firmware file not found";
    QTest::newRow("can firmware") << "on_canFirmwareDownloadQ61" << false
                                  << QStringLiteral("warning|Dorvanik 1.44|Firmware file not found")
                                  << "Firmware file not found";
    QTest::newRow("bt log") << "on_menu_divelog_download" << false
                            << info("Dive log download\nNot connected to unit") << nc;
    QTest::newRow("can log") << "on_menu_divelog_can_download" << true
                             << info("Dive log download\nUSB port not open") << "USB port not open";
    QTest::newRow("simulator") << "openSimulationView" << false << info("Simulations view\nNot connected to unit")
                               << nc;
}

void TestLaunchers::refusedLaunches()
{
    QFETCH(QString, slot);
    QFETCH(bool, asksToOpen);
    QFETCH(QString, shown);
    QFETCH(QString, status);
    MainWindow w(nullptr, home(), 14);
    w.parts().can.pingTimer().stop();
    w.viewChanged(0);
    ModalDriver driver;
    QStringList boxes;
    if (asksToOpen)
        driver.then(testsupport::clickButton(QMessageBox::No));
    driver.then(recordBox(&boxes));
    QVERIFY(QMetaObject::invokeMethod(&w, slot.toLatin1().constData()));
    QCOMPARE(boxes, QStringList{shown});
    QCOMPARE(w.statusBar()->currentMessage(), status);
    // Only the slots that offer to open the port switch to its page.
    QCOMPARE(apptest::currentPage(w), asksToOpen ? 1 : 0);
    QVERIFY(driver.unexpected.isEmpty());
    QCOMPARE(driver.pending(), 0);
}

// ---- Bluetooth tools

void TestLaunchers::bluetoothDownloadsAndScan()
{
    MainWindow w(nullptr, home(), 0);
    w.parts().bt.m_port.setPortStatus(3);
    w.parts().firmwareFolder.m_packageFile = QStringLiteral("fw_kavri_0205.hvrb");
    ModalDriver driver;

    // The package named here is not on disk. On a loaded machine the dialog's
    // start may come first and say so in a box of its own; then its result
    // is that file error.
    bool fileErrorBox = false;
    driver.then([&](QWidget *top) {
        auto *box = qobject_cast<QMessageBox *>(top);
        auto *d = qobject_cast<DialogFirmwareDownload *>(box ? top->parentWidget() : top);
        QVERIFY(d);
        QCOMPARE(d->m_bt, &w.parts().bt);
        QCOMPARE(d->m_packagePath, w.parts().firmwareFolder.packagePath());
        fileErrorBox = box != nullptr;
        if (box)
            box->button(QMessageBox::Ok)->click();
        else
            d->m_resultText = QStringLiteral("Firmware update done (12.5 sec)");
        d->reject();
    });
    w.on_firmwareDownload();
    QCOMPARE(w.statusBar()->currentMessage(), fileErrorBox ? QStringLiteral("Firmware file error")
                                                           : QStringLiteral("Firmware update done (12.5 sec)"));

    // A log download schedules the folder scan 200 ms later...
    w.parts().diveScanTimer.stop();
    driver.then(onDialog<DialogDivelogDownload>(
        [](DialogDivelogDownload *d) { d->m_resultText = QStringLiteral("Dive log done 3.0 sec"); }, false));
    w.on_menu_divelog_download();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Dive log done 3.0 sec"));
    QVERIFY(w.parts().diveScanTimer.isActive());
    QCOMPARE(w.parts().diveScanTimer.interval(), 200);

    // ...unless one is already pending; a closed dialog's empty result clears the bar.
    w.parts().diveScanTimer.start(5000);
    driver.then(onDialog<DialogDivelogDownload>([](DialogDivelogDownload *) {}, false));
    w.on_menu_divelog_download();
    QCOMPARE(w.parts().diveScanTimer.interval(), 5000);
    QCOMPARE(w.statusBar()->currentMessage(), QString());
    QVERIFY(driver.unexpected.isEmpty());
}

void TestLaunchers::wifiLogScansAfterClose()
{
    MainWindow w(nullptr, home(), 0);
    w.parts().can.pingTimer().stop();
    w.parts().diveScanTimer.stop();
    testsupport::SignalCount scanned(&w.parts().scanTask, &DbScanFileFolderTask::sigScanDone);
    ModalDriver driver;
    // No port, no unit: the question is declined and the dialog still runs.
    driver.then(testsupport::clickButton(QMessageBox::No));
    driver.then(onDialog<DialogIpGetRedboxLog>(
        [&](DialogIpGetRedboxLog *d) {
            QCOMPARE(d->m_logFolder, w.parts().diveFolder);
            QCOMPARE(d->m_databasePath, w.parts().databasePath);
        },
        false));
    w.ipGetRedboxLog();
    QCOMPARE(scanned.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(scanned.count(), 1, 10000);
    QVERIFY(driver.unexpected.isEmpty());
}

// A Wi-Fi synchronisation that failed stays on screen until the user closes
// it, and then the status bar keeps what failed.
void TestLaunchers::wifiLogFailureInStatusBar()
{
    testsupport::Q44HttpSim unit;
    QVERIFY(unit.startServer());
    unit.setFault(QStringLiteral("redboxlog.php"), testsupport::Q44HttpSim::Fault::Endless);
    qputenv(NetworkConfig::Q44AddressVariable, unit.address().toLatin1());
    MainWindow w(nullptr, home(), 0);
    w.parts().can.pingTimer().stop();
    w.parts().diveScanTimer.stop();
    ModalDriver driver;
    driver.then(testsupport::clickButton(QMessageBox::No));
    bool ended = false;
    driver.then(onDialog<DialogIpGetRedboxLog>(
        [&](DialogIpGetRedboxLog *d) {
            ended = QTest::qWaitFor([d] { return !d->m_resultText.isEmpty(); }, 30000);
            QVERIFY(d->isVisible());
        },
        false));
    w.ipGetRedboxLog();
    qunsetenv(NetworkConfig::Q44AddressVariable);
    QVERIFY(ended);
    QCOMPARE(w.statusBar()->currentMessage(),
             QStringLiteral("WIFI Dive log download: Failed: the log list could not be read from the Q44 unit"));
    QVERIFY(driver.unexpected.isEmpty());
}

// Chooses files the way the user does: through the dialog's picker, one
// button per file; an empty path leaves that file as it was.
static void pickFiles(DialogSelectQ44FirmwareFiles *d, const QString &mainFile, const QString &pmicFile)
{
    const auto picker = [](const QString &path) {
        return [path](QWidget *, const QString &, const QString &, const QString &) { return path; };
    };
    if (!mainFile.isEmpty()) {
        d->m_pick = picker(mainFile);
        d->changeMainFile();
    }
    if (!pmicFile.isEmpty()) {
        d->m_pick = picker(pmicFile);
        d->changePmicFile();
    }
}

void TestLaunchers::q44UpdateFileChoice()
{
    const QString fw = home() + QStringLiteral("/.halvoryn/rb/fw");
    makeFile(fw + QStringLiteral("/fw-v1.2.3-q44v1-x.hvrm"));
    makeFile(fw + QStringLiteral("/fw_kavri_0205.hvrb"));
    const QString otherMain = home() + QStringLiteral("/chosen.hvrm");
    makeFile(otherMain);
    ModalDriver driver;
    QStringList boxes;

    // Level 0 takes the folder's files without asking, then checks the port.
    {
        MainWindow w(nullptr, home(), 0);
        w.parts().can.pingTimer().stop();
        w.parts().q44FirmwareFolder.findNewest();
        w.parts().firmwareFolder.m_packageFile = QStringLiteral("fw_kavri_0205.hvrb");
        driver.then(testsupport::clickButton(QMessageBox::No));
        driver.then(recordBox(&boxes));
        w.ipUploadFirmware();
        QCOMPARE(w.parts().q44ImagePath, QDir::toNativeSeparators(fw + QStringLiteral("/fw-v1.2.3-q44v1-x.hvrm")));
        QCOMPARE(w.parts().q44PmicPackagePath, w.parts().firmwareFolder.packagePath());
        QCOMPARE(boxes, QStringList{QStringLiteral("information|Dorvanik 1.44|Firmware update\nUSB port not open")});
    }

    MainWindow w(nullptr, home(), 14);
    w.parts().can.pingTimer().stop();
    w.parts().q44FirmwareFolder.findNewest();
    // Level 14, cancelled: "User canceled..." and nothing else.
    boxes.clear();
    driver.then(testsupport::clickButton(QMessageBox::No));
    driver.then(onDialog<DialogSelectQ44FirmwareFiles>([](DialogSelectQ44FirmwareFiles *) {}, false));
    w.ipUploadFirmware();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("User canceled..."));

    // Accepted with a missing main image: Main is checked first.
    driver.then(testsupport::clickButton(QMessageBox::No));
    driver.then(onDialog<DialogSelectQ44FirmwareFiles>(
        [](DialogSelectQ44FirmwareFiles *d) {
            pickFiles(d, QStringLiteral("/nonexistent/main.hvrm"), QStringLiteral("/nonexistent/pkg.hvrb"));
        },
        true));
    driver.then(recordBox(&boxes));
    w.ipUploadFirmware();
    QCOMPARE(boxes.last(), QStringLiteral("information|Dorvanik 1.44|Firmware update\nFirmware file Main is missing"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Firmware file Main is missing"));

    // The choice is kept; with the main image there the package speaks next.
    driver.then(testsupport::clickButton(QMessageBox::No));
    driver.then(onDialog<DialogSelectQ44FirmwareFiles>(
        [&](DialogSelectQ44FirmwareFiles *d) {
            QCOMPARE(d->m_pmicFile, QStringLiteral("/nonexistent/pkg.hvrb"));
            pickFiles(d, otherMain, QString());
        },
        true));
    driver.then(recordBox(&boxes));
    w.ipUploadFirmware();
    QCOMPARE(boxes.last(), QStringLiteral("information|Dorvanik 1.44|Firmware update\nFirmware file Pmic is missing"));
    QCOMPARE(w.parts().q44ImagePath, otherMain);
    QVERIFY(driver.unexpected.isEmpty());
}

QTEST_MAIN(TestLaunchers)
#include "tst_launchers.moc"
