// A CAN firmware update from the menu to the units: the main window's
// launcher, the dialog under the register-task hold, the CAN object's engine,
// the DAXO driver on a pseudo-terminal and a simulated bus on its far end.
// The package comes from the fixture's own writer and the images the units
// received are compared with what the fixture's own reader finds in it.
#include "app/mainwindow.h"
#include "can/canhandler.h"
#include "cantools/ui/dialogcanfirmwaredownload.h"
#include "support/can/firmwarepackage.h"
#include "support/can/simbus.h"
#include "support/ui/modaldriver.h"

#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testsupport::ModalDriver;
using testsupport::PackageImage;

namespace {

constexpr int LongWait = 60000;

QByteArray pattern(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 29 + seed * 101 + (i >> 8)) & 0xFF);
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

bool toNode(const QCanMsg &m, quint8 node)
{
    return CanId::isTransport(m.id) && m.data[0] == node;
}

} // namespace

class TestCanFirmwareRoad : public QObject
{
    Q_OBJECT
private slots:
    void packageIntoTheBus();
};

void TestCanFirmwareRoad::packageIntoTheBus()
{
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    QVERIFY(pair.start());

    // The bus: KAVRI older than the package, pods 0 and 1 of one board, a
    // display already at the package's version, and pod 3, which only comes
    // onto the bus while the update holds the register task.
    SimBus bus;
    bus.addPreset(SimBus::Kavri).setIdentity(0x010C0011, 0x0133);
    bus.addPreset(SimBus::Pod, 0).setIdentity(0x11080011, 0x0123);
    bus.addPreset(SimBus::Pod, 1).setIdentity(0x11080011, 0x0123);
    bus.addPreset(SimBus::Display).setIdentity(0x0A050011, 0x0134);
    bus.addPreset(SimBus::Pod, 3).setIdentity(0x11090099, 0x0123);
    bus.setSilent(0x14, true);
    // The registers the presence ping reads, so that each read completes.
    for (int r : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 113, 154, 155, 156, 157})
        bus.unit(1)->unit.registers.insert(uint8_t(r), 0);
    for (uint8_t pod : {0x11, 0x12, 0x14})
        for (int r : {14, 15})
            bus.unit(pod)->unit.registers.insert(uint8_t(r), 0x3F800000u);
    QVERIFY(bus.open(pair.unitPath()));

    const QString package = dir.filePath(QStringLiteral("fw_kavri_v0134.hvrb"));
    QVERIFY(testsupport::buildFirmwarePackage(
        package, {image(1, 0x0C, 0x08004000, 0x0134, pattern(600, 1)), image(1, 0x0C, 0x0800C000, 0x0134, pattern(1500, 2)),
                  image(0x11, 0x08, 0x0800C000, 0x0134, pattern(900, 3)),
                  image(0x0A, 0x05, 0x0800C000, 0x0134, pattern(700, 4))}));
    QCOMPARE(bus.knowPackage(package), 4);
    QString error;
    const QJsonArray chunks = hvrbfixture::dump(package, &error).value(QStringLiteral("chunks")).toArray();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(chunks.size(), 5);
    auto bytesOf = [&chunks](int n) {
        return QByteArray::fromHex(
            chunks.at(n).toObject().value("image").toObject().value("fw_hex").toString().toLatin1());
    };

    MainWindow w(nullptr, QDir::homePath(), 14);
    w.parts().firmwareScanTimer.stop();
    w.parts().firmwareFolder.m_folder = dir.path();
    w.parts().firmwareFolder.m_packageFile = QStringLiteral("fw_kavri_v0134.hvrb");
    CanHandler &can = w.parts().can;
    can.setPort(pair.adapterPath(), CanPortSettings::Daxo);
    can.openPort();
    QVERIFY(waitUntil([&] { return w.isCanOpen(); }, 20000));
    bus.start();
    // The presence ping reads the present units' registers first.
    QVERIFY(waitUntil([&] { return can.m_reg_kavri.m_parsed && can.m_reg_snib[0].m_parsed && can.m_reg_snib[1].m_parsed; },
                      LongWait));
    QVERIFY(can.isSnibPresent(0) && can.isSnibPresent(1));

    // The engine's paced steps (100 ms and more) are taken early; the order stays.
    QTimer fastForward;
    QObject::connect(&fastForward, &QTimer::timeout, [&can] {
        if (can.firmwareEngine().stepInterval() >= 100)
            can.firmwareEngine().stepHandling();
    });
    fastForward.start(10);

    bool held = false;
    ModalDriver driver;
    driver.then([&](QWidget *top) {
        held = can.run_held() && qobject_cast<DialogCanFirmwareDownload *>(top);
        bus.setSilent(0x14, false);
    });
    const int traceBefore = bus.trace().size();
    w.on_canFirmwareDownload();
    const int traceAtReturn = bus.trace().size();
    QVERIFY(held);
    QVERIFY(!can.run_held());
    QVERIFY(!can.firmwareDownloadRunning());
    const QString result = w.statusBar()->currentMessage();
    QVERIFY2(result.startsWith(QStringLiteral("Firmware update done (")), qPrintable(result));

    // Each written node holds its package image byte for byte; the KAVRI got
    // its boot loader, then its application.
    QCOMPARE(bus.unit(1)->firmware.flashedImages, (QList<QByteArray>{bytesOf(1), bytesOf(2)}));
    QCOMPARE(bus.unit(0x11)->firmware.flashedImages, QList<QByteArray>{bytesOf(3)});
    QCOMPARE(bus.unit(0x12)->firmware.flashedImages, QList<QByteArray>{bytesOf(3)});
    // The display at the package version is not touched, nor is pod 3 while held.
    QCOMPARE(bus.unit(10)->firmware.startRequests, 0);
    for (int i = traceBefore; i < traceAtReturn; ++i) {
        QVERIFY(!toNode(bus.trace().at(i), 10));
        QVERIFY(!toNode(bus.trace().at(i), 0x14));
    }

    // Released: the presence ping reads the pod that came while held.
    QVERIFY(waitUntil(
        [&] {
            for (int i = traceAtReturn; i < bus.trace().size(); ++i)
                if (toNode(bus.trace().at(i), 0x14))
                    return true;
            return false;
        },
        LongWait));
    // The written units report the package's version from then on.
    QVERIFY(waitUntil(
        [&] {
            const QStringList list = can.getFirmwareMatchList();
            return list.contains(QStringLiteral("i010C0011,v0134,0"))
                   && list.contains(QStringLiteral("i11080011,v0134,1"));
        },
        LongWait));

    // Every frame the tool sent carries its own node.
    for (const QCanMsg &m : bus.trace())
        QCOMPARE(m.id & 0xFFu, 0xFEu);
    QVERIFY(driver.unexpected.isEmpty());
    can.closePort();
}

QTEST_MAIN(TestCanFirmwareRoad)
#include "tst_canfirmwareroad.moc"
