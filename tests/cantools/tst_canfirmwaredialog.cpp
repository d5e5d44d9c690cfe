// The CAN firmware dialog against a simulated bus behind a DAXO adapter on a
// pseudo-terminal, with real widgets offscreen: a forced run that passes over
// absent pods, a bus run in which one pod refuses its image, closing a running
// update, and the runs that end before any frame goes out.
#include "can/canhandler.h"
#include "cantools/ui/dialogcanfirmwaredownload.h"
#include "support/can/firmwarepackage.h"
#include "support/can/simbus.h"
#include "support/ui/modaldriver.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::ModalDriver;
using testsupport::PackageImage;

namespace {

constexpr int LongWait = 60000;
using Fw = CanFirmwaredownload;

// Short dialog beats: what is checked is the order of the work, not its pace.
CanFirmwareTiming quickTiming()
{
    CanFirmwareTiming t;
    t.itemMs = 50;
    t.idleMs = 20;
    t.closeMs = 50;
    return t;
}

QByteArray pattern(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 131 + seed * 17 + (i >> 7)) & 0xFF);
    return b;
}

PackageImage image(quint16 node, quint8 cpu, quint32 address, quint32 version, const QByteArray &bytes)
{
    PackageImage i;
    i.node = node;
    i.cpu = cpu;
    i.board = 0x0011;
    i.address = address;
    i.version = version;
    i.bytes = bytes;
    return i;
}

// Frames the tool addressed to one node through the transport (class 2).
int framesTo(const QList<QCanMsg> &trace, quint8 node, int from = 0)
{
    int n = 0;
    for (int i = from; i < trace.size(); ++i)
        if (CanId::isTransport(trace.at(i).id) && trace.at(i).data[0] == node)
            ++n;
    return n;
}

// A bus of simulated units and the CAN object that has its adapter open. The
// engine's paced steps (100 ms and more: idle, after the announcement, the
// waits) are taken early, as the engine's own tests do; the order stays.
struct FirmwareBus
{
    QTemporaryDir dir;
    PtyPair pair{dir.path()};
    SimBus bus;
    CanHandler can;
    QTimer fastForward;
    int beats = 0;

    bool start()
    {
        can.pingTimer().stop();
        if (!pair.start() || !bus.open(pair.unitPath()))
            return false;
        can.setPort(pair.adapterPath(), CanPortSettings::Daxo);
        can.openPort();
        if (!waitUntil([&] { return can.isOpen(); }, 20000))
            return false;
        bus.start();
        QObject::connect(&fastForward, &QTimer::timeout, [this] {
            ++beats;
            if (can.firmwareEngine().stepInterval() >= 100)
                can.firmwareEngine().stepHandling();
        });
        fastForward.start(10);
        return true;
    }
    QString path(const QString &name) const { return dir.filePath(name); }
};

} // namespace

class TestCanFirmwareDialog : public QObject
{
    Q_OBJECT
private slots:
    void forcedSnibPassesOverAbsentPods();
    void refusingPodFailsTheRun();
    void closingStopsTheEngine();
    void runsThatEndAtOnce();
};

// Forced command 8 with only pod 2 answering: pods 0 and 1 stay silent and
// fail in the engine, pod 2 takes the image, and the run ends as done.
void TestCanFirmwareDialog::forcedSnibPassesOverAbsentPods()
{
    FirmwareBus b;
    for (int pod = 0; pod < 3; ++pod)
        b.bus.addPreset(SimBus::Pod, pod);
    b.bus.setSilent(0x11, true);
    b.bus.setSilent(0x12, true);
    QVERIFY(b.start());
    const QByteArray snib = pattern(700, 1);
    const QString package = b.path(QStringLiteral("snib.hvrb"));
    QVERIFY(testsupport::buildFirmwarePackage(package, {image(0x11, 0x0E, 0x0800C000, 0x0201, snib)}));

    DialogCanFirmwareDownload d(&b.can, nullptr, quickTiming());
    d.m_packagePath = package;
    d.forced_cmd = FW_SNIB;
    b.can.run_hold(true);
    ModalDriver driver;
    driver.then([](QWidget *) {}); // the dialog itself: left to run
    d.exec();
    b.can.run_hold(false);

    QVERIFY2(d.m_resultText.startsWith(QStringLiteral("Firmware update done (")), qPrintable(d.m_resultText));
    QVERIFY(!d.failed());
    QCOMPARE(b.bus.unit(0x13)->firmware.flashedImages, QList<QByteArray>{snib});
    for (quint8 pod : {0x11, 0x12}) {
        // Asked to start, never answered, nothing written.
        QVERIFY(b.bus.unit(pod)->firmware.startRequests > 0);
        QVERIFY(b.bus.unit(pod)->firmware.blockCounters.isEmpty());
    }
    // The rest of the kind is left alone once pod 2 took its image.
    for (quint8 node = 0x14; node <= 0x18; ++node)
        QCOMPARE(framesTo(b.bus.trace(), node), 0);
    QVERIFY(driver.unexpected.isEmpty());
}

// A bus run in which pod 1 refuses every image block: pod 0 is written, the
// run ends as an error naming pod 1, and the dialog stays open to show it.
void TestCanFirmwareDialog::refusingPodFailsTheRun()
{
    FirmwareBus b;
    b.bus.addPreset(SimBus::Pod, 0).setIdentity(0x110E0011, 0x0123);
    b.bus.addPreset(SimBus::Pod, 1).setIdentity(0x110E0011, 0x0123);
    b.bus.unit(0x12)->firmware.refuseImageBlocks = 1000;
    QVERIFY(b.start());
    const QByteArray snib = pattern(500, 2);
    const QString package = b.path(QStringLiteral("pods.hvrb"));
    QVERIFY(testsupport::buildFirmwarePackage(package, {image(1, 0x0C, 0x0800C000, 0x0134, pattern(300, 3)),
                                                        image(0x11, 0x0E, 0x0800C000, 0x0134, snib)}));
    QCOMPARE(b.bus.knowPackage(package), 2);
    QVERIFY(waitUntil([&] { return b.can.isSnibPresent(0) && b.can.isSnibPresent(1); }, LongWait));

    DialogCanFirmwareDownload d(&b.can, nullptr, quickTiming());
    d.m_packagePath = package;
    b.can.run_hold(true);
    ModalDriver driver;
    driver.then([](QWidget *) {});
    // The failed run is left on the screen with its buttons back; Done closes it.
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (d.failed() && !d.running() && d.updateButton()->isEnabled() && d.isVisible()
            && d.doneButton()->isEnabled()) {
            done.stop();
            QTest::mouseClick(d.doneButton(), Qt::LeftButton);
        }
    });
    done.start(10);
    d.exec();
    b.can.run_hold(false);

    QCOMPARE(d.headingLabel()->text(), QStringLiteral("<h2>Firmware update v1.34</h2>"));
    QVERIFY2(d.m_resultText.startsWith(QStringLiteral("Firmware update error in task 2 (")),
             qPrintable(d.m_resultText));
    QVERIFY(d.failed());
    QCOMPARE(d.statusLabel()->text(), d.m_resultText + QStringLiteral("\nNot updated: SNIB#1"));
    QCOMPARE(b.bus.unit(0x11)->firmware.flashedImages, QList<QByteArray>{snib});
    QVERIFY(b.bus.unit(0x12)->firmware.flashedImages.isEmpty());
    QVERIFY(b.can.firmwareDownloadState() > Fw::Done);
    // The written pod runs the package's version from then on; the other keeps its own.
    QVERIFY(waitUntil([&] { return b.can.getFirmwareMatchList().contains(QStringLiteral("i110E0011,v0134,0")); },
                      LongWait));
    QVERIFY(b.can.getFirmwareMatchList().contains(QStringLiteral("i110E0011,v0123,1")));
    QVERIFY(driver.unexpected.isEmpty());
}

// Closing while an image is written asks first; "No" keeps the run going,
// "Yes" stops the engine before exec() returns, and the pod gets no further block.
void TestCanFirmwareDialog::closingStopsTheEngine()
{
    FirmwareBus b;
    b.bus.addPreset(SimBus::Pod, 0).setIdentity(0x110E0011, 0x0123);
    QVERIFY(b.start());
    const QString package = b.path(QStringLiteral("big.hvrb"));
    QVERIFY(testsupport::buildFirmwarePackage(package, {image(0x11, 0x0E, 0x0800C000, 0x0134, pattern(400 * 128, 4))}));
    QVERIFY(waitUntil([&] { return b.can.isSnibPresent(0); }, LongWait));

    DialogCanFirmwareDownload d(&b.can, nullptr, quickTiming());
    d.m_packagePath = package;
    const SimFirmwareTarget &pod = b.bus.unit(0x11)->firmware;
    QSignalSpy engineFrames(&b.can.firmwareEngine(), &CanFirmwaredownload::sigCanMsg);
    b.can.run_hold(true);
    ModalDriver driver;
    int blocksAtNo = 0;
    int blocksAtMarker = 0;
    driver.then([](QWidget *) {}); // the dialog: left to run
    driver.then(testsupport::inspectThen([&](QWidget *) { blocksAtNo = pod.blockCounters.size(); },
                                         testsupport::clickButton(QMessageBox::No)));
    driver.then(testsupport::clickButton(QMessageBox::Yes));
    // Escape while blocks go out, answered "No"; the image goes on, and the
    // window's close asks again, answered "Yes".
    int stage = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (stage == 0 && pod.blockCounters.size() >= 3) {
            stage = 1;
            QTest::keyClick(&d, Qt::Key_Escape);
        } else if (stage == 1 && blocksAtNo > 0 && pod.blockCounters.size() >= blocksAtNo + 3) {
            stage = 2;
            QVERIFY(d.running());
            d.close();
        }
    });
    user.start(10);
    d.exec();
    const int sentAtReturn = engineFrames.count();
    QVERIFY(!b.can.firmwareDownloadRunning());
    QCOMPARE(b.can.firmwareDownloadState(), int(Fw::Aborted));
    b.can.run_hold(false);

    QCOMPARE(driver.pending(), 0);
    QVERIFY(driver.seen.at(1).contains(QStringLiteral("An update is in progress. Stop it?")));
    QVERIFY(d.failed());
    QVERIFY2(d.m_resultText.startsWith(QStringLiteral("Firmware update stopped in task 1 (")),
             qPrintable(d.m_resultText));
    QVERIFY(!d.running());

    // Let every timer of the engine come round many times, then put a frame
    // of our own behind whatever was still on its way down the line: the
    // engine sent nothing more, and once our frame is through, the pod gets
    // no further block either.
    const quint32 dummy = 0x0C4FFFFEu;
    auto dummies = [&b, dummy] {
        int n = 0;
        for (const QCanMsg &m : b.bus.trace())
            n += m.id == dummy;
        return n;
    };
    for (int round = 1; round <= 2; ++round) {
        const int from = b.beats;
        QVERIFY(waitUntil([&] { return b.beats >= from + 50; }, LongWait));
        b.can.msg_send_dummy();
        QVERIFY(waitUntil([&] { return dummies() == round; }, LongWait));
        QCOMPARE(b.bus.trace().last().id, dummy);
        QCOMPARE(engineFrames.count(), sentAtReturn);
        if (round == 1)
            blocksAtMarker = pod.blockCounters.size();
    }
    QCOMPARE(pod.blockCounters.size(), blocksAtMarker);
    QVERIFY(pod.flashedImages.isEmpty());
    QVERIFY(driver.unexpected.isEmpty());
}

// Runs that end before anything is written: a package that does not load
// (the dialog stays, idle, with Update back), and a bus already at the
// package version (the dialog closes itself).
void TestCanFirmwareDialog::runsThatEndAtOnce()
{
    FirmwareBus b;
    b.bus.addPreset(SimBus::Kavri).setIdentity(0x010C0011, 0x0134);
    b.bus.addPreset(SimBus::Display).setIdentity(0x0A050011, 0x0134);
    QVERIFY(b.start());
    QVERIFY(waitUntil([&] { return b.can.getFirmwareMatchList().size() == 2; }, LongWait));

    {
        DialogCanFirmwareDownload d(&b.can, nullptr, quickTiming());
        d.m_packagePath = b.path(QStringLiteral("missing.hvrb"));
        // The box may come before or after the driver sees the dialog: each
        // handler answers a box and leaves the dialog alone.
        ModalDriver driver;
        QStringList boxes;
        auto boxOrDialog = [&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                boxes << box->windowTitle() + QStringLiteral("|") + box->text();
                box->button(QMessageBox::Ok)->click();
            }
        };
        driver.then(boxOrDialog).then(boxOrDialog);
        QTimer close;
        QObject::connect(&close, &QTimer::timeout, [&] {
            if (!boxes.isEmpty() && QApplication::activeModalWidget() == &d && d.updateButton()->isEnabled()) {
                close.stop();
                d.reject();
            }
        });
        close.start(10);
        d.exec();
        QCOMPARE(boxes, QStringList{QStringLiteral("Dorvanik 1.44|Firmware file error")});
        QCOMPARE(d.m_resultText, QStringLiteral("Firmware update..."));
        QCOMPARE(d.statusLabel()->text(), QStringLiteral("Press update to start!"));
        QCOMPARE(d.engineLabel()->text(), QStringLiteral("Idle"));
        QCOMPARE(d.headingLabel()->text(), QStringLiteral("<h2>Firmware update.</h2>"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Firmware update"));
        QVERIFY(driver.unexpected.isEmpty());
    }

    {
        // Closed before its start comes round: no run, no box.
        DialogCanFirmwareDownload d(&b.can, nullptr, quickTiming());
        d.m_packagePath = b.path(QStringLiteral("missing.hvrb"));
        ModalDriver driver;
        d.show();
        d.reject();
        bool later = false;
        QTimer::singleShot(quickTiming().startDelayMs * 3, [&later] { later = true; });
        QVERIFY(waitUntil([&] { return later; }, LongWait));
        QVERIFY(driver.seen.isEmpty());
        QVERIFY(d.m_resultText.isEmpty());
    }

    const QString package = b.path(QStringLiteral("current.hvrb"));
    QVERIFY(testsupport::buildFirmwarePackage(package, {image(1, 0x0C, 0x0800C000, 0x0134, pattern(300, 5)),
                                                        image(0x0A, 0x05, 0x0800C000, 0x0134, pattern(300, 6))}));
    DialogCanFirmwareDownload d(&b.can, nullptr, quickTiming());
    d.m_packagePath = package;
    ModalDriver driver;
    driver.then([](QWidget *) {});
    d.exec();
    QCOMPARE(d.m_resultText, QStringLiteral("Firmware update all updated"));
    QCOMPARE(d.statusLabel()->text(), d.m_resultText);
    QVERIFY(!d.failed());
    QVERIFY(b.bus.trace().isEmpty());
    QVERIFY(driver.unexpected.isEmpty());
}

QTEST_MAIN(TestCanFirmwareDialog)
#include "tst_canfirmwaredialog.moc"
