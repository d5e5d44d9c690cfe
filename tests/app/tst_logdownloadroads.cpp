// Both log downloads the whole road. CAN: the main window's launcher with
// its hold, the dialog's steps over the transport and the simulated
// backpack's log-file service on a pty. Bluetooth: the launcher, the link's
// port thread and parser, and the simulated unit's log store on a pty. The
// files are read back by the program's own reader and by the independent
// fixture script.
#include "app/launcherrules.h"
#include "app/mainwindow.h"
#include "bluetooth/ui/dialogdivelogdownload.h"
#include "cantools/ui/dialogcandivelogdownload.h"
#include "core/cryptkeys.h"
#include "formats/firmwareimage.h"
#include "formats/redboxlogfile.h"
#include "logview/ui/divelogtreewidget.h"
#include "store/dbscanfilefoldertask.h"
#include "support/app/windowparts.h"
#include "support/bluetooth/kavrisim.h"
#include "support/bluetooth/kavrisimredbox.h"
#include "support/bluetooth/kavrisimstock.h"
#include "support/can/simdivelogs.h"
#include "support/can/serialsim.h"
#include "support/formats/hvrbfixture.h"
#include "support/ui/modaldriver.h"
#include "support/waits.h"
#include "web/dbsendtovask.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QDir>
#include <QtEndian>
#include <QJsonArray>
#include <QJsonObject>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using testsupport::ModalDriver;
using testsupport::onDialog;

namespace {

constexpr int LongWait = 20000;
constexpr quint32 kStart = 762949230u; // 2024-03-05 10:20:30 UTC, seconds since 2000

// One log's entries: its number, a clock entry 30 s in, fillers up to count.
QJsonArray logRows(quint32 number, int count, quint32 serialEntry = 0)
{
    QJsonArray rows;
    rows.append(QJsonArray{0, 0x100, double(number)});
    rows.append(QJsonArray{30, 0x1B4, double(kStart + 30)});
    if (serialEntry)
        rows.append(QJsonArray{30, 0x5002, double(serialEntry)});
    while (rows.size() < count)
        rows.append(QJsonArray{double(100 + rows.size()), 0x200, double(rows.size() * 7)});
    return rows;
}

// The content the unit stores: its size field covers the cipher blocks after
// the 12-byte head, so an even entry count leaves no stray entry.
QByteArray canLog(const QJsonArray &rows)
{
    const int plain = 12 + rows.size() * 8;
    const int padded = (plain + 15) / 16 * 16;
    return hvrbfixture::hex(QStringLiteral("canlog"),
                            QJsonObject{{QStringLiteral("entries"), rows}, {QStringLiteral("size"), padded - 12}},
                            CryptKeys::canLogKey());
}

bool writeLocalLog(const QString &path, const QJsonArray &rows)
{
    QString error;
    const bool ok = hvrbfixture::build(
        QJsonArray{QJsonObject{
            {QStringLiteral("path"), path},
            {QStringLiteral("chunks"),
             QJsonArray{QJsonObject{{QStringLiteral("tag"), QStringLiteral("TEXT")}, {QStringLiteral("text"), "old"}},
                        QJsonObject{{QStringLiteral("tag"), QStringLiteral("EVG2")}, {QStringLiteral("evg"), rows}}}}}},
        &error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok;
}

// Log-file requests the unit received: (command, argument) of each.
QList<QPair<quint32, quint32>> logRequests(const QList<can_msg_t> &frames)
{
    QList<QPair<quint32, quint32>> out;
    QByteArray message;
    for (const can_msg_t &f : frames) {
        if (CanId::number(f.id) != 6u || CanId::node(f.id) != 0xFE)
            continue;
        const int kind = f.data[1] >> 4;
        if (kind == 1) { // first frame of a segmented message
            message = QByteArray(reinterpret_cast<const char *>(f.data + 3), 5);
        } else if (kind == 2 && !message.isEmpty()) {
            message += QByteArray(reinterpret_cast<const char *>(f.data + 2), 6);
            if (message.size() >= 15) {
                const auto *p = reinterpret_cast<const uchar *>(message.constData());
                out.append({qFromLittleEndian<quint32>(p + 7), qFromLittleEndian<quint32>(p + 11)});
                message.clear();
            }
        }
    }
    return out;
}

int registerFrames(const QList<can_msg_t> &frames)
{
    int n = 0;
    for (const can_msg_t &f : frames)
        if (CanId::number(f.id) == 7u || CanId::number(f.id) == 8u)
            ++n;
    return n;
}

QStringList hvrbFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.hvrb")}, QDir::Files, QDir::Name);
}

QMap<QString, QByteArray> digests(const QString &folder)
{
    QMap<QString, QByteArray> out;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(QDir(folder).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out.insert(name, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    return out;
}

} // namespace

// A backpack (node 1) behind a DAXO adapter on a pty, and a main window whose
// CAN object has it open, its presence ping running as in use.
struct LogBus
{
    QTemporaryDir dir;
    PtyPair pair{dir.path()};
    SerialSimUnit sim{SerialAdapterPeer::Daxo, UnitTA::Kavri};
    std::unique_ptr<MainWindow> w;

    bool start()
    {
        if (!pair.start() || !sim.open(pair.unitPath()))
            return false;
        w = std::make_unique<MainWindow>(nullptr, QDir::homePath(), 0);
        w->parts().diveScanTimer.stop();
        w->parts().can.setPort(pair.adapterPath(), CanPortSettings::Daxo);
        w->parts().can.openPort();
        if (!waitUntil([&] { return w->isCanOpen(); }, LongWait))
            return false;
        sim.setBroadcasting(true);
        return waitUntil([&] { return w->parts().can.isKavriPresent(); }, LongWait);
    }

    ~LogBus()
    {
        if (w)
            w->parts().can.closePort();
    }
};

// A Kavri unit with its log store on a pty, and a main window whose
// Bluetooth link is up to it with the unit's serial known.
struct BtLogRig
{
    QTemporaryDir dir;
    PtyPair pair{dir.path()};
    KavriSimRedbox store;
    KavriSimStock stock;
    KavriSim sim;
    std::unique_ptr<MainWindow> w;
    quint32 serial = 0;

    // stockUnit: the demo's unit, with its stock logs, in place of the
    // empty log store; reported, when not 0, the serial its status gives in
    // place of the one its logs carry.
    bool start(bool stockUnit = false, quint32 reported = 0)
    {
        if (stockUnit) {
            QString error;
            if (!stock.attach(sim, &error)) {
                qWarning("%s", qPrintable(error));
                return false;
            }
            if (reported)
                stock.firmware.setBackpackSerial(reported);
        } else {
            sim.addService(&store);
        }
        if (!pair.start() || !sim.open(pair.unitPath()))
            return false;
        w = std::make_unique<MainWindow>(nullptr, QDir::homePath(), 0);
        w->parts().diveScanTimer.stop();
        w->parts().bt.m_portName = pair.adapterPath();
        w->parts().bt.openPort();
        const bool up = waitUntil(
            [&] {
                BtInfo info;
                w->parts().bt.getBtInfo(info);
                serial = quint32(info.m_zvk_serial.get());
                return w->parts().bt.isConnected() && info.m_zvk_serial.valid;
            },
            LongWait);
        if (!stockUnit) {
            store.setSerial(serial);
            store.setBlockSize(64);
        }
        return up;
    }
};

// The Bluetooth download from its menu slot to the dialog's end.
bool runBtDownload(MainWindow &w)
{
    ModalDriver driver;
    driver.then(onDialog<DialogDivelogDownload>(
        [&](DialogDivelogDownload *d) {
            QVERIFY(waitUntil([&] { return d->download().isDone(); }, 60000));
        },
        true));
    w.on_menu_divelog_download();
    return driver.unexpected.isEmpty() && driver.seen.size() == 1;
}

class TestLogDownloadRoads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void threeLogsTwoRead();
    void stallsAndRefusals();
    void closingMidLogLeavesNothing();
    void bluetoothRoad();
    void failedLogOutlastsBackgroundTexts();
    void demoUnitTwiceListsEachDiveOnce_data();
    void demoUnitTwiceListsEachDiveOnce();
    void canDownloadsInARowReadOnlyGrownLogs();
};

void TestLogDownloadRoads::init()
{
    // Each case starts from an empty dive folder.
    QDir(QDir::homePath() + QStringLiteral("/.halvoryn")).removeRecursively();
}

void TestLogDownloadRoads::threeLogsTwoRead()
{
    LogBus bus;
    const QJsonArray log1 = logRows(1, 12, 0x00C0FFEE), log2 = logRows(2, 10), log3 = logRows(3, 10);
    bus.sim.unit.logs.insert(1, canLog(log1));
    bus.sim.unit.logs.insert(2, canLog(log2));
    bus.sim.unit.logs.insert(3, canLog(log3));
    bus.sim.unit.chunkSize = 40; // several chunks per log
    bus.sim.unit.logFirst = 1;
    bus.sim.unit.logLast = 3;
    QVERIFY(bus.start());
    MainWindow &w = *bus.w;
    CanHandler &can = w.parts().can;
    const QString folder = w.parts().diveFolder;
    const quint32 serial = can.getKavriSerial();
    // Log 2 is on disk with fewer events than the unit holds, log 3 with more.
    const QString old2 = QDir(folder).filePath(QString::asprintf("rb%08X_2_4.hvrb", serial));
    const QString old3 = QDir(folder).filePath(QString::asprintf("rb%08X_3_40.hvrb", serial));
    QVERIFY(writeLocalLog(old2, logRows(2, 4)));
    QVERIFY(writeLocalLog(old3, logRows(3, 40)));
    const QMap<QString, QByteArray> before = digests(folder);

    // A register job is in flight when the hold is taken: the dialog waits
    // for the transport to fall idle before its first request.
    can.clearRegisterKavri();
    can.handlePingTimeout();
    const int firstFrame = bus.sim.unit.received.size();

    ModalDriver driver;
    driver.then(onDialog<DialogCanDivelogDownload>(
        [&](DialogCanDivelogDownload *d) {
            QVERIFY(can.run_held());
            QVERIFY(waitUntil([&] { return d->download().isDone() || !d->isVisible(); }, 60000));
        },
        true));
    w.on_menu_divelog_can_download();
    QVERIFY(driver.unexpected.isEmpty());
    QVERIFY(!can.run_held());
    QVERIFY2(w.statusBar()->currentMessage().startsWith(QStringLiteral("Dive log done ")),
             qPrintable(w.statusBar()->currentMessage()));
    QVERIFY(!w.statusBar()->currentMessage().contains(QStringLiteral("failed")));
    QVERIFY(w.parts().diveScanTimer.isActive());

    // Exactly the right two were read; sizes were asked only where a copy was.
    const QList<can_msg_t> frames = bus.sim.unit.received.mid(firstFrame);
    QList<QPair<quint32, quint32>> asked = logRequests(frames);
    QCOMPARE(asked, (QList<QPair<quint32, quint32>>{{0, 1}, {5, 2}, {5, 3}, {4, 1}, {4, 2}}));
    // Once the first log request went out, no register or level request followed.
    int firstLog = 0;
    while (firstLog < frames.size() && CanId::number(frames.at(firstLog).id) != 6u)
        ++firstLog;
    QCOMPARE(registerFrames(frames.mid(firstLog)), 0);

    const QStringList expected{QStringLiteral("rb00C0FFEE_1_12_20240305_102030.hvrb"),
                               QStringLiteral("rb00C0FFEE_2_10_20240305_102030.hvrb"),
                               QFileInfo(old2).fileName(), QFileInfo(old3).fileName()};
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    QCOMPARE(hvrbFiles(folder), sortedExpected);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(digests(folder).value(it.key()), it.value());

    const QList<QPair<QString, QJsonArray>> written{{expected.at(0), log1}, {expected.at(1), log2}};
    for (int i = 0; i < written.size(); ++i) {
        const QString path = QDir(folder).filePath(written.at(i).first);
        RedboxLogFile reader;
        QCOMPARE(reader.readLogFile(path, true), 1);
        QCOMPARE(reader.events().size(), written.at(i).second.size());
        QString error;
        const QJsonObject dump = hvrbfixture::dump(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QJsonArray chunks = dump.value(QStringLiteral("chunks")).toArray();
        QCOMPARE(chunks.size(), 2);
        QCOMPARE(chunks.at(0).toObject().value(QStringLiteral("tag")).toString(), QStringLiteral("TEXT"));
        // The serial log 1 names serves log 2 as well.
        QCOMPARE(chunks.at(0).toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("Redbox file created by Dorvanik 1.44\nSN: 00C0FFEE\nSEQ: %1\nCANID: 0x01").arg(i + 1));
        QCOMPARE(chunks.at(1).toObject().value(QStringLiteral("tag")).toString(), QStringLiteral("EVG2"));
        QCOMPARE(chunks.at(1).toObject().value(QStringLiteral("evg")).toArray(), written.at(i).second);
    }
}

// A unit that stops mid-log, a log that does not decipher and a range no unit
// can hold: each fails with a text, and the run goes on to its end.
void TestLogDownloadRoads::stallsAndRefusals()
{
    LogBus bus;
    bus.sim.unit.logs.insert(1, canLog(logRows(1, 10)));
    bus.sim.unit.logs.insert(2, QByteArray(64, 'x')); // no log under our key
    bus.sim.unit.logs.insert(3, canLog(logRows(3, 200)));
    bus.sim.unit.logs.insert(4, canLog(logRows(4, 10)));
    bus.sim.unit.chunkSize = 200;
    bus.sim.unit.logFirst = 1;
    bus.sim.unit.logLast = 4;
    QVERIFY(bus.start());
    CanHandler &can = bus.w->parts().can;
    const QString folder = bus.w->parts().diveFolder;
    QDir().mkpath(folder);

    // Log 3 stops after its first chunk; the unit still answers later requests.
    bus.sim.unit.stallAfterChunks = 1;
    bus.sim.unit.stallOnlyLog = 3;
    {
        LogDownloadTiming timing;
        timing.waitLimitMs = 1500;
        RegisterTaskHold hold(can);
        DialogCanDivelogDownload d(&can, false, 0, UnitTA::Kavri, folder, nullptr, timing);
        d.show();
        QVERIFY(waitUntil([&] { return d.download().isDone(); }, 60000));
        QCOMPARE(d.download().failedLogs(), 2);
        QVERIFY2(d.m_resultText.endsWith(QStringLiteral(", 2 logs failed")), qPrintable(d.m_resultText));
        QCOMPARE(d.download().errors().size(), 2);
        QVERIFY(d.download().errors().at(0).startsWith(QStringLiteral("Log 2: the content could not be deciphered")));
        QVERIFY(d.download().errors().at(1).startsWith(QStringLiteral("Log 3: no data from the unit")));
    }
    const QStringList files = hvrbFiles(folder);
    QCOMPARE(files.size(), 2);
    QVERIFY(files.at(0).startsWith(QStringLiteral("rb00000000_1_10_")));
    QVERIFY(files.at(1).startsWith(QStringLiteral("rb00000000_4_10_")));

    // 0..0xFFFFFFFF is refused at once, and nothing is asked after the range.
    bus.sim.unit.logFirst = 0;
    bus.sim.unit.logLast = 0xFFFFFFFFu;
    const int mark = bus.sim.unit.received.size();
    {
        RegisterTaskHold hold(can);
        DialogCanDivelogDownload d(&can, false, 0, UnitTA::Kavri, folder);
        QVERIFY(waitUntil([&] { return d.download().isDone(); }, LongWait));
        QVERIFY2(d.m_resultText.startsWith(QStringLiteral("Dive log download refused")), qPrintable(d.m_resultText));
        QVERIFY(d.download().plan().entries.isEmpty());
    }
    QCOMPARE(logRequests(bus.sim.unit.received.mid(mark)), (QList<QPair<quint32, quint32>>{{0, 1}}));

    // A request of someone else's still waits for its answer (a unit that
    // never replies): the range is not asked for until it has ended.
    bus.sim.unit.logLast = 0;
    const int quietMark = bus.sim.unit.received.size();
    {
        RegisterTaskHold hold(can);
        can.getVersion(0x55);
        QVERIFY(can.mfm_pending());
        DialogCanDivelogDownload d(&can, false, 0, UnitTA::Kavri, folder);
        QVERIFY(waitUntil([&] { return d.download().statusText() == QStringLiteral("Get unit index list... wait on port"); },
                          LongWait));
        QVERIFY(can.mfm_pending());
        QVERIFY(logRequests(bus.sim.unit.received.mid(quietMark)).isEmpty());
        QVERIFY(waitUntil([&] { return d.download().isDone(); }, LongWait));
        QVERIFY(d.m_resultText.startsWith(QStringLiteral("Dive log done")));
    }

    // While a firmware update holds the transport the download does not start.
    FirmwareImage image;
    image.m_unit_TA = 0x11;
    image.m_firmware_image = QByteArray(64, 'f');
    can.firmwareEngine().writeFirmware(image.toChunk(), 0x11);
    QVERIFY(can.firmwareDownloadRunning());
    const int firmwareMark = bus.sim.unit.received.size();
    {
        DialogCanDivelogDownload d(&can, false, 0, UnitTA::Kavri, folder);
        QVERIFY(waitUntil([&] { return d.download().isDone(); }, LongWait));
        QVERIFY2(d.m_resultText.contains(QStringLiteral("firmware update")), qPrintable(d.m_resultText));
    }
    QVERIFY(logRequests(bus.sim.unit.received.mid(firmwareMark)).isEmpty());
}

// Escape mid-log: the exec ends, the hold is released and no file appears.
void TestLogDownloadRoads::closingMidLogLeavesNothing()
{
    LogBus bus;
    bus.sim.unit.logs.insert(1, canLog(logRows(1, 400)));
    bus.sim.unit.chunkSize = 100;
    bus.sim.unit.stallAfterChunks = 2;
    bus.sim.unit.logFirst = 1;
    bus.sim.unit.logLast = 1;
    QVERIFY(bus.start());
    MainWindow &w = *bus.w;
    CanHandler &can = w.parts().can;
    ModalDriver driver;
    driver.then(onDialog<DialogCanDivelogDownload>(
        [&](DialogCanDivelogDownload *d) {
            QVERIFY(waitUntil([&] { return d->download().state() == CanLogDownload::ReadWait; }, LongWait));
            QVERIFY(waitUntil([&] { return can.m_log_content.bytes.size() >= 200; }, LongWait));
        },
        false));
    w.on_menu_divelog_can_download();
    QVERIFY(driver.unexpected.isEmpty());
    QVERIFY(!can.run_held());
    QCOMPARE(w.statusBar()->currentMessage(), QString());
    QVERIFY(hvrbFiles(w.parts().diveFolder).isEmpty());
    QVERIFY(QDir(w.parts().diveFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

QByteArray btLog(const QJsonArray &rows)
{
    return hvrbfixture::hex(QStringLiteral("btlog"), QJsonObject{{QStringLiteral("entries"), rows}},
                            CryptKeys::btLogKey());
}

// Logs 5-7 on the unit, log 6 on disk with fewer events: exactly 6 and 7 are
// read. Then every block 2 is corrupted: no log file appears, the dialog goes
// through all three and ends.
void TestLogDownloadRoads::bluetoothRoad()
{
    BtLogRig rig;
    QVERIFY(rig.start());
    MainWindow &w = *rig.w;
    KavriSimRedbox &store = rig.store;
    KavriSim &sim = rig.sim;
    const quint32 serial = rig.serial;
    QMap<int, QJsonArray> rows;
    for (int n = 5; n <= 7; ++n) {
        rows.insert(n, logRows(quint32(n), 40));
        store.addLog(quint32(n), btLog(rows.value(n)), 40);
    }
    const QString folder = w.parts().diveFolder;
    QDir().mkpath(folder);
    const QString old5 = QString::asprintf("rb%08X_5_40.hvrb", serial);
    const QString old6 = QString::asprintf("rb%08X_6_9.hvrb", serial);
    QVERIFY(writeLocalLog(QDir(folder).filePath(old5), logRows(5, 40)));
    QVERIFY(writeLocalLog(QDir(folder).filePath(old6), logRows(6, 9)));
    const QMap<QString, QByteArray> before = digests(folder);
    sim.clearReceived();

    QVERIFY(runBtDownload(w));
    QVERIFY2(QRegularExpression("^Dive log done \\d+\\.\\d sec$").match(w.statusBar()->currentMessage()).hasMatch(),
             qPrintable(w.statusBar()->currentMessage()));
    QVERIFY(w.parts().diveScanTimer.isActive());
    QCOMPARE(sim.countReceivedPrefix("D0:"), 2);
    QCOMPARE(sim.countReceived("D0:00000006,00000000,FFFFFFFF"), 1);
    QCOMPARE(sim.countReceived("D0:00000007,00000000,FFFFFFFF"), 1);
    const QString new6 = QString::asprintf("rb%08X_6_40_20240305_102030.hvrb", serial);
    const QString new7 = QString::asprintf("rb%08X_7_40_20240305_102030.hvrb", serial);
    QStringList expected{old5, old6, new6, new7};
    expected.sort();
    QCOMPARE(hvrbFiles(folder), expected);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(digests(folder).value(it.key()), it.value());
    for (int n : {6, 7}) {
        const QJsonObject dump = hvrbfixture::dump(QDir(folder).filePath(n == 6 ? new6 : new7));
        const QJsonArray chunks = dump.value(QStringLiteral("chunks")).toArray();
        QCOMPARE(chunks.at(0).toObject().value(QStringLiteral("text")).toString(),
                 QString::asprintf("Redbox file created by Dorvanik 1.44\nSN: %08X\nSEQ: %d\n", serial, n));
        QCOMPARE(chunks.at(1).toObject().value(QStringLiteral("evg")).toArray(), rows.value(n));
    }

    // Block 2 of every log is bad.
    for (const QString &name : hvrbFiles(folder))
        QFile::remove(QDir(folder).filePath(name));
    store.setCorruptBlock(2);
    sim.clearReceived();
    QVERIFY(runBtDownload(w));
    QVERIFY2(w.statusBar()->currentMessage().endsWith(QStringLiteral(", 3 logs failed")),
             qPrintable(w.statusBar()->currentMessage()));
    QCOMPARE(sim.countReceivedPrefix("D0:"), 3);
    QVERIFY(hvrbFiles(folder).isEmpty());
    QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// After a download with one failed log the status bar keeps saying so: the
// dive-folder scan and the upload pass that follow within a second wait
// behind the result until its 60 s are over on the window's status clock.
// The pass's failure is then read for its own 30 s.
void TestLogDownloadRoads::failedLogOutlastsBackgroundTexts()
{
    BtLogRig rig;
    QVERIFY(rig.start());
    MainWindow &w = *rig.w;
    KavriSimRedbox &store = rig.store;
    qint64 now = 0;
    w.parts().status.setClock([&now] { return now; });
    // Log 5 fits in one block; block 2 of log 6 arrives damaged.
    store.addLog(5, btLog(logRows(5, 4)), 4);
    store.addLog(6, btLog(logRows(6, 40)), 40);
    store.setCorruptBlock(2);
    // Counted on this thread: the upload pass emits from its own.
    testsupport::SignalCount uploads(&w.parts().upload, &DbSendToVask::sigSendDone);

    QVERIFY(runBtDownload(w));
    const QString result = w.statusBar()->currentMessage();
    QVERIFY2(result.endsWith(QStringLiteral(", 1 log failed")), qPrintable(result));
    QCOMPARE(hvrbFiles(w.parts().diveFolder).size(), 1);

    // The scan indexes the new log and the upload pass follows. The pass's
    // texts were queued before its end: let them arrive, then the last of
    // them waits behind the result: the refusing server of the tests makes
    // it a failure of the pass.
    QTRY_VERIFY_WITH_TIMEOUT(uploads.count() > 0, LongWait);
    QCoreApplication::processEvents();
    QCOMPARE(w.statusBar()->currentMessage(), result);
    QVERIFY2(w.parts().status.failureText().startsWith(QStringLiteral("Processed DB 0 files, 1 not sent: ")),
             qPrintable(w.parts().status.failureText()));
    now = 5000;
    w.updateStatusbar(QStringLiteral("Processed 1 dives"), 4000);
    QCOMPARE(w.statusBar()->currentMessage(), result);

    // A status tip borrows the bar while the pointer rests on an entry, and
    // gives it back when it leaves.
    QStatusTipEvent enter(QStringLiteral("Open the Bluetooth view"));
    QCoreApplication::sendEvent(&w, &enter);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Open the Bluetooth view"));
    QStatusTipEvent leave{QString()};
    QCoreApplication::sendEvent(&w, &leave);
    QCOMPARE(w.statusBar()->currentMessage(), result);

    // The result's time is over: the pass's failure comes out for the whole
    // of its own, the routine text on its line.
    const QString notSent = w.parts().status.failureText();
    auto *hold = apptest::find<QTimer>(w, "statusHoldTimer");
    now = MainWindow::ResultStatusMs;
    hold->start(0);
    QTRY_COMPARE(w.statusBar()->currentMessage(),
                 notSent + QLatin1String(StatusArbiter::Separator) + QStringLiteral("Processed 1 dives"));
    QVERIFY(hold->isActive());
    QCOMPARE(hold->interval(), MainWindow::FailureStatusMs);
    now = MainWindow::ResultStatusMs + MainWindow::FailureStatusMs - 1;
    w.updateStatusbar(QStringLiteral("Processed 2 dives"), 4000);
    QCOMPARE(w.statusBar()->currentMessage(),
             notSent + QLatin1String(StatusArbiter::Separator) + QStringLiteral("Processed 2 dives"));
    now = MainWindow::ResultStatusMs + MainWindow::FailureStatusMs;
    hold->start(0);
    QTRY_COMPARE(w.statusBar()->currentMessage(), QStringLiteral("Processed 2 dives"));
}

// The demo's Kavri unit, downloaded twice in a row: the second download reads
// no log and writes no file, also when the unit's status names another
// serial than its logs carry, and the dive list shows every dive once.
void TestLogDownloadRoads::demoUnitTwiceListsEachDiveOnce_data()
{
    QTest::addColumn<quint32>("reported"); // 0: the simulator's own
    QTest::newRow("serials equal") << 0u;
    QTest::newRow("unit reports another serial") << 0x5C3Du;
}

void TestLogDownloadRoads::demoUnitTwiceListsEachDiveOnce()
{
    QFETCH(quint32, reported);
    BtLogRig rig;
    QVERIFY(rig.start(true, reported));
    QCOMPARE(rig.serial, reported ? reported : KavriSimStock::Serial);
    MainWindow &w = *rig.w;
    const QString folder = w.parts().diveFolder;
    testsupport::SignalCount scans(&w.parts().scanTask, &DbScanFileFolderTask::sigScanDone);
    QVERIFY(runBtDownload(w));
    QVERIFY2(!w.statusBar()->currentMessage().contains(QStringLiteral("failed")),
             qPrintable(w.statusBar()->currentMessage()));
    QCOMPARE(rig.sim.countReceivedPrefix("D0:"), simdivelogs::kStockLogs);
    const QMap<QString, QByteArray> first = digests(folder);
    QCOMPARE(first.size(), simdivelogs::kStockLogs);
    for (const QString &name : first.keys())
        QVERIFY2(name.startsWith(QString::asprintf("rb%08X_", rig.serial)), qPrintable(name));
    // The list is refilled before the scan's end is counted here.
    QTRY_COMPARE_WITH_TIMEOUT(scans.count(), 1, LongWait);
    DivelogTreeWidget *list = apptest::find<DivelogTreeWidget>(w, "diveList");
    QCOMPARE(list->topLevelItemCount(), simdivelogs::stockDiveCount());

    rig.sim.clearReceived();
    QVERIFY(runBtDownload(w));
    QCOMPARE(rig.sim.countReceivedPrefix("D0:"), 0);
    QCOMPARE(digests(folder), first);
    QTRY_COMPARE_WITH_TIMEOUT(scans.count(), 2, LongWait);
    QCOMPARE(list->topLevelItemCount(), simdivelogs::stockDiveCount());
}

// CAN downloads in a row from one unit: the second reads no log. Log 1
// carries the unit's serial, log 3 none (its file is named by the unit's),
// and log 2 another serial, its copy already in the folder under the name the
// Bluetooth download gives it (the unit's serial): that copy is the unit's
// too. A log the unit has grown since is read again.
void TestLogDownloadRoads::canDownloadsInARowReadOnlyGrownLogs()
{
    const quint32 unitSerial = 0x5C3D;
    LogBus bus;
    bus.sim.unit.putLog(1, canLog(logRows(1, 12, unitSerial)), 12);
    bus.sim.unit.putLog(2, canLog(logRows(2, 12, 0x0012ABCD)), 12);
    bus.sim.unit.putLog(3, canLog(logRows(3, 12)), 12);
    bus.sim.unit.logFirst = 1;
    bus.sim.unit.logLast = 3;
    QVERIFY(bus.start());
    CanHandler &can = bus.w->parts().can;
    const QString folder = bus.w->parts().diveFolder;
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeLocalLog(QDir(folder).filePath(QString::asprintf("rb%08X_2_12_20240305_102030.hvrb", unitSerial)),
                          logRows(2, 12, 0x0012ABCD)));
    // The logs read by one download, by index.
    auto download = [&] {
        const int mark = bus.sim.unit.received.size();
        RegisterTaskHold hold(can);
        DialogCanDivelogDownload d(&can, false, unitSerial, UnitTA::Kavri, folder);
        d.show();
        if (!waitUntil([&] { return d.download().isDone(); }, 60000) || d.download().failedLogs() != 0)
            return QList<quint32>{0xFFFFFFFFu};
        QList<quint32> read;
        for (const auto &request : logRequests(bus.sim.unit.received.mid(mark)))
            if (request.first == 4)
                read << request.second;
        return read;
    };

    QCOMPARE(download(), (QList<quint32>{1, 3}));
    const QMap<QString, QByteArray> first = digests(folder);
    QCOMPARE(first.size(), 3);
    QCOMPARE(download(), QList<quint32>());
    QCOMPARE(digests(folder), first);

    bus.sim.unit.putLog(3, canLog(logRows(3, 20)), 20);
    QCOMPARE(download(), QList<quint32>{3});
    QCOMPARE(digests(folder).size(), 4);
    QCOMPARE(download(), QList<quint32>());
}

QTEST_MAIN(TestLogDownloadRoads)
#include "tst_logdownloadroads.moc"
