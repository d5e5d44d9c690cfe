// A whole Bluetooth firmware update, end to end: the dialog offscreen over
// the real link object (port thread, status parser, polling task and the
// three writers) on a pseudo-terminal, against the simulated unit with its
// backpack flash, battery and CAN bus behind the tunnel. What the unit ends
// up holding is compared with the package byte for byte.
#include "bluetooth/bthandler.h"
#include "bluetooth/ui/dialogfirmwaredownload.h"
#include "support/bluetooth/btfirmwarepackage.h"
#include "support/bluetooth/kavrisim.h"
#include "support/bluetooth/kavrisimfirmware.h"
#include "support/serial/ptypair.h"
#include "support/ui/modaldriver.h"
#include "support/waits.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using btfwpackage::Image;
using btfwpackage::pattern;

namespace {
constexpr int Wait = 180000; // a whole update; generous for loaded machines

constexpr quint32 BackpackId = 0x010C0600u;

const QList<Image> &images()
{
    static const QList<Image> list{
        {1, 0, 0x0C, 0x0600, btfwpackage::BootLoaderAddress, 0x0102, pattern(16, 1), pattern(700, 2)},
        {1, 0, 0x0C, 0x0600, btfwpackage::ApplicationAddress, 0x0106, pattern(24, 3), pattern(1000, 4)},
        {10, 0, 0x0B, 0x0200, 0x08000000, 0x0104, pattern(8, 5), pattern(300, 6)},
        {2, 0, 0x0B, 0x0200, 0x08000000, 0x0103, {}, pattern(150, 7)},
        {1, 4, 0x0B, 0x0200, 0x08000000, 0x0102, {}, pattern(300, 8)},
        {17, 0, 0x0B, 0x0200, 0x08000000, 0x0102, {}, pattern(200, 9)},
    };
    return list;
}

BtHandlerTimings linkTimings()
{
    BtHandlerTimings t;
    t.port.retryMs = 200;
    t.port.reconnectPauseMs = 100;
    t.task.watchdogMs = 5000;
    t.task.spacingMs = 5;
    t.task.slowSpacingMs = 40;
    t.task.answerPauseMs = 2;
    t.task.stepPauseMs = 2;
    t.task.acceptedPauseMs = 10;
    t.task.cyclePeriodMs = 300;
    t.task.minCyclePauseMs = 50;
    t.task.longCyclePauseMs = 100;
    return t;
}

struct Bench {
    QTemporaryDir dir;
    PtyPair pty{dir.path()};
    KavriSimFirmware firmware;
    KavriSim sim;
    BtHandler link{linkTimings()};
    const BtZvkFirmwareTimings writerTimings = link.m_zvkFirmware.timings();
    QString package = dir.filePath(QStringLiteral("fw_kavri_v0106.hvrb"));

    bool start(QString *error)
    {
        firmware.setApplicationVersion(0x0105);
        firmware.setBootLoader2Version(0x0101, 1);
        firmware.setBackpackIdentity(BackpackId);
        firmware.setDisplay1({0x0A0B0200, 0x0103});
        firmware.setHud({0x020B0200, 0x0102});
        firmware.setBattery({0x040B0200, 0x0101});
        firmware.setSnib(0, {0x110B0200, 0x0101});
        for (quint8 node : {quint8(10), quint8(2), quint8(17)})
            firmware.addCanNode(node);
        sim.addService(&firmware);
        if (!btfwpackage::build(package, images(), error))
            return false;
        if (!pty.start() || !sim.open(pty.unitPath())) {
            *error = QStringLiteral("no pseudo-terminal");
            return false;
        }
        // The battery's waits are counted in steps; shorter steps keep the run short.
        BtBatteryFirmwareTimings battery;
        battery.stepMs = 20;
        battery.blockStepMs = 5;
        link.m_batteryFirmware.setTimings(battery);
        link.m_portName = pty.adapterPath();
        link.openPort();
        // The unit is known (its status pages are in) before the dialog opens.
        return waitUntil(
            [this] {
                BtInfo info;
                link.getBtInfo(info);
                return info.m_snib[0].version.valid && info.m_display1.version.valid && info.m_hud.version.valid
                       && info.m_zvk_identity.valid && info.m_version_text.startsWith(QLatin1String("ZVK_v"));
            },
            Wait);
    }

    // From here on the unit keeps back its answers to the backpack's
    // writes, and the writer waits for them as long as the test may take:
    // it stays in Writing, repeating its block, until the test stops the
    // run. Answered, an image is through in a few round trips that the port
    // thread makes on its own, and a loaded test's thread may only look
    // again once the writer is done: Writing is then a state the run passes
    // through unseen.
    void holdBackpackWrites()
    {
        firmware.holdWrites();
        link.m_zvkFirmware.setTimings({Wait, writerTimings.repeatMs});
    }
    // The unit answers again; what it still owed a stopped writer is dropped.
    void releaseBackpackWrites()
    {
        firmware.releaseWrites();
        link.m_zvkFirmware.setTimings(writerTimings);
    }
};
} // namespace

class TestBtFirmwareRun : public QObject
{
    Q_OBJECT
private slots:
    void fullUpdate();
    void refusedPodIsNamed();
    void escapeAsksThenStops();
    void runAfterStopNamesUnitsLeft();
};

void TestBtFirmwareRun::fullUpdate()
{
    Bench b;
    QString error;
    QVERIFY2(b.start(&error), qPrintable(error));
    DialogFirmwareDownload d(&b.link);
    QStringList texts;
    connect(&b.link, &BtHandler::sigDownloadStatus, &d, [&](const QString &s) { texts << s; });
    d.m_packagePath = b.package;
    d.show();
    WAIT_VERIFY(!d.isVisible(), Wait);
    QVERIFY2(d.m_resultText.startsWith(QStringLiteral("Firmware update done")), qPrintable(d.m_resultText));
    // The writers' reports reached the dialog through the link.
    QVERIFY(texts.contains(QStringLiteral("Backpack : done")));
    QVERIFY(texts.contains(QStringLiteral("Battery : done")));
    QVERIFY(texts.contains(QStringLiteral("SNIB     : done")));

    // Boot loader 2, then the application after the reboot into it.
    QCOMPARE(b.firmware.backpackImages(), QList<QByteArray>({images()[0].program, images()[1].program}));
    QCOMPARE(b.firmware.backpackErases(), QList<QByteArray>({images()[0].erase, images()[1].erase}));
    QCOMPARE(b.firmware.targetImage(10), images()[2].program);
    QCOMPARE(b.firmware.targetImage(2), images()[3].program);
    QCOMPARE(b.firmware.batteryImage(), images()[4].program);
    QCOMPARE(b.firmware.targetImage(17), images()[5].program);
    b.firmware.withTarget(10, [](SimFirmwareTarget &t) { QCOMPARE(t.eraseDescriptor, images()[2].erase); });
    // Into the boot loader, back to the application, and the closing reboot.
    QCOMPARE(b.firmware.rebootsSeen(), QList<QByteArray>({"Q3", "Q1", "Q1"}));
    // The three tunnelled writes were framed by the relay commands (the
    // battery writer sends one "r1" of its own).
    QCOMPARE(b.sim.countReceived("r1"), 3 + 1);
    QVERIFY(b.sim.countReceived("r0") >= 3);
}

void TestBtFirmwareRun::refusedPodIsNamed()
{
    Bench b;
    QString error;
    QVERIFY2(b.start(&error), qPrintable(error));
    b.firmware.withTarget(17, [](SimFirmwareTarget &t) { t.refuseStart = true; });
    DialogFirmwareDownload d(&b.link);
    d.m_packagePath = b.package;
    QSignalSpy stopped(&d.planner(), &BtFirmwarePlanner::stopped);
    d.show();
    WAIT_COMPARE(stopped.size(), 1, Wait);
    // Every other unit was written; the pod is named and the run is not done.
    QCOMPARE(stopped.first().first().toBool(), false);
    QVERIFY(d.isVisible());
    QVERIFY2(d.m_resultText.startsWith(QStringLiteral("Firmware update incomplete, failed: SNIB#0 (")),
             qPrintable(d.m_resultText));
    QCOMPARE(b.firmware.targetImage(2), images()[3].program);
    QCOMPARE(b.firmware.batteryImage(), images()[4].program);
    b.firmware.withTarget(17, [](SimFirmwareTarget &t) { QCOMPARE(t.startRequests > 3, true); });
    QVERIFY(b.firmware.targetImage(17).isEmpty());
}

// Escape during a run asks first; No leaves the run going, Yes stops the
// planner and the writer at work before the dialog goes.
void TestBtFirmwareRun::escapeAsksThenStops()
{
    using namespace testsupport;
    Bench b;
    QString error;
    QVERIFY2(b.start(&error), qPrintable(error));
    b.holdBackpackWrites();
    DialogFirmwareDownload d(&b.link);
    d.m_packagePath = b.package;
    d.show();
    WAIT_COMPARE(b.link.zvkFirmwareState(), int(bt_zvk_firmwaredownload::Writing), Wait);
    QVERIFY(b.link.m_zvkFirmware.isRepeating());

    ModalDriver driver;
    driver.then(clickButton(QMessageBox::No));
    QTest::keyClick(&d, Qt::Key_Escape);
    QCOMPARE(driver.pending(), 0);
    QVERIFY(driver.seen.value(0).contains(QStringLiteral("An update is in progress. Stop it?")));
    QVERIFY(d.isVisible());
    QVERIFY(d.planner().isRunning());
    QCOMPARE(b.link.zvkFirmwareState(), int(bt_zvk_firmwaredownload::Writing));

    driver.then(clickButton(QMessageBox::Yes));
    QTest::keyClick(&d, Qt::Key_Escape);
    QCOMPARE(driver.pending(), 0);
    QVERIFY(driver.unexpected.isEmpty());
    QVERIFY(!d.isVisible());
    QVERIFY(!d.planner().isRunning());
    QCOMPARE(b.link.zvkFirmwareState(), int(bt_zvk_firmwaredownload::Idle));
    QVERIFY(!b.link.m_zvkFirmware.isRepeating());
    QVERIFY2(d.m_resultText.startsWith(QStringLiteral("Firmware update stopped in task 1 (")),
             qPrintable(d.m_resultText));
}

// A run stopped in its second task leaves the unit in boot loader 2; the
// next run can then write the backpack's application only. Its result names
// the units it left at their old version and says to run the update again,
// in the dialog, which stays open; the run after it updates them.
void TestBtFirmwareRun::runAfterStopNamesUnitsLeft()
{
    using namespace testsupport;
    Bench b;
    QString error;
    QVERIFY2(b.start(&error), qPrintable(error));
    // A unit that took an image reports its version from then on.
    for (const Image &image : images())
        b.firmware.knowImage(image.program, quint16(image.version), image.address);
    {
        DialogFirmwareDownload d(&b.link);
        d.m_packagePath = b.package;
        // The second task's writes (the application's, into boot loader 2)
        // are held from its first tick on, before it sends any: the run is
        // still writing them when Escape stops it.
        bool held = false;
        connect(&d.planner(), &BtFirmwarePlanner::changed, &d, [&] {
            if (!held && d.planner().currentTask() == 1) {
                held = true;
                b.holdBackpackWrites();
            }
        });
        d.show();
        WAIT_VERIFY(d.planner().currentTask() == 1 && d.planner().applicationStep() == 2
                        && b.link.zvkFirmwareState() == bt_zvk_firmwaredownload::Writing,
                    Wait);
        ModalDriver driver;
        driver.then(clickButton(QMessageBox::Yes));
        QTest::keyClick(&d, Qt::Key_Escape);
        QCOMPARE(driver.pending(), 0);
        QVERIFY(!d.isVisible());
        QVERIFY2(d.m_resultText.startsWith(QStringLiteral("Firmware update stopped in task 2 (")),
                 qPrintable(d.m_resultText));
    }
    b.releaseBackpackWrites();
    auto inBootLoader2 = [&] {
        BtInfo info;
        b.link.getBtInfo(info);
        return BtFirmwarePlanner::inBootLoader2(info.m_version_text);
    };
    WAIT_VERIFY(inBootLoader2(), Wait);

    DialogFirmwareDownload d(&b.link);
    d.m_packagePath = b.package;
    QSignalSpy stopped(&d.planner(), &BtFirmwarePlanner::stopped);
    d.show();
    WAIT_COMPARE(stopped.size(), 1, Wait);
    QString result = d.m_resultText;
    result.replace(QRegularExpression(QStringLiteral("\\(\\d+\\.\\d sec\\)")), QStringLiteral("(s)"));
    QCOMPARE(result, QStringLiteral("Firmware update incomplete, not updated: Display#1, HUD, Battery, SNIB#0 (s). "
                                    "Run the update again."));
    QVERIFY(d.isVisible());
    QStringList shown;
    for (QLabel *l : d.findChildren<QLabel *>())
        if (l->text() == d.m_resultText)
            shown << l->text();
    QCOMPARE(shown.size(), 1);
    // Only the backpack's application went in, and the unit runs it.
    QCOMPARE(b.firmware.backpackImages().last(), images()[1].program);
    QCOMPARE(b.firmware.applicationVersion(), quint16(images()[1].version));
    QVERIFY(b.firmware.targetImage(10).isEmpty());
    QVERIFY(b.firmware.batteryImage().isEmpty());

    // Run it again, as it says: the units behind are written and it is done.
    QPushButton *update = nullptr;
    for (QPushButton *button : d.findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Update"))
            update = button;
    QVERIFY(update && update->isEnabled());
    QTest::mouseClick(update, Qt::LeftButton);
    WAIT_VERIFY(!d.isVisible(), Wait);
    QVERIFY2(d.m_resultText.startsWith(QStringLiteral("Firmware update done (")), qPrintable(d.m_resultText));
    QCOMPARE(b.firmware.targetImage(10), images()[2].program);
    QCOMPARE(b.firmware.targetImage(2), images()[3].program);
    QCOMPARE(b.firmware.batteryImage(), images()[4].program);
    QCOMPARE(b.firmware.targetImage(17), images()[5].program);
}

QTEST_MAIN(TestBtFirmwareRun)
#include "tst_btfirmwarerun.moc"
