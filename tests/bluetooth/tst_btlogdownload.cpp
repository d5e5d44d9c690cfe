// The Bluetooth log download dialog over the redbox parser, the parser's
// lines answered by the simulated unit's log store: which logs are read,
// what lands in the folder, and how failures, stalls, hostile ranges and an
// early close end.
#include "bluetooth/bthandler.h"
#include "bluetooth/btredboxparser.h"
#include "bluetooth/ui/dialogdivelogdownload.h"
#include "core/crc.h"
#include "support/bluetooth/btlogfixture.h"
#include "support/bluetooth/fastlinktimings.h"
#include "support/bluetooth/kavrisim.h"
#include "support/bluetooth/kavrisimredbox.h"
#include "support/formats/hvrbfixture.h"
#include "support/serial/ptypair.h"
#include "support/waits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

namespace {

constexpr int LongWait = 30000;
constexpr quint32 kSerial = 0x0012ABCD;
using btlogfixture::btLog;

QJsonArray logRows(quint32 number, int count)
{
    return btlogfixture::logRows(number, count, 5);
}

bool writeLocalLog(const QString &path, const QJsonArray &rows)
{
    return hvrbfixture::build(QJsonArray{QJsonObject{
        {QStringLiteral("path"), path},
        {QStringLiteral("chunks"),
         QJsonArray{QJsonObject{{QStringLiteral("tag"), QStringLiteral("TEXT")}, {QStringLiteral("text"), "old"}},
                    QJsonObject{{QStringLiteral("tag"), QStringLiteral("EVG2")}, {QStringLiteral("evg"), rows}}}}}});
}

QStringList hvrbFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.hvrb")}, QDir::Files, QDir::Name);
}

// The parser's lines go to the unit's log store; its answers come back on
// the event loop, one line at a time, as the link hands them over.
struct Link
{
    BtRedboxParser parser;
    KavriSimRedbox unit;
    QList<QByteArray> fromTool;
    bool silent = false;

    Link()
    {
        QObject::connect(&parser, &BtRedboxParser::sigWriteData, &parser, [this](const QByteArray &data) {
            const QByteArray line = data.trimmed();
            fromTool << line;
            QList<QByteArray> out;
            unit.handleLine(line, out);
            if (silent)
                return;
            for (const QByteArray &reply : out)
                QMetaObject::invokeMethod(
                    &parser, [this, reply] { parser.handleWriteData(reply); }, Qt::QueuedConnection);
        });
    }
    QList<QByteArray> sent(const QByteArray &prefix) const
    {
        QList<QByteArray> out;
        for (const QByteArray &l : fromTool)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
};

} // namespace

class TestBtLogDownload : public QObject
{
    Q_OBJECT

private slots:
    void onlyMissingAndGrownLogs();
    void corruptBlocksFailEachLog();
    void stallsAndHostileRanges();
    void hostileNumbers_data();
    void hostileNumbers();
    void closingMidLogLeavesNothing();
    void kavriPlusFindsItsCopies();
    void logGoesOnWhileTheWindowIsBusy();
    void nextDownloadReadsOnlyGrownLogs_data();
    void nextDownloadReadsOnlyGrownLogs();
};

void TestBtLogDownload::onlyMissingAndGrownLogs()
{
    QTemporaryDir dir;
    Link link;
    link.parser.m_folder = dir.path();
    link.unit.setSerial(kSerial);
    link.unit.setBlockSize(48);
    QMap<int, QJsonArray> rows;
    for (int n = 5; n <= 7; ++n) {
        rows.insert(n, logRows(quint32(n), 30));
        link.unit.addLog(quint32(n), btLog(rows.value(n)), 30);
    }
    // Log 5 is on disk complete (more events than the unit reports), log 6
    // with fewer, and a second, shorter copy of log 6 does not hide the longer one.
    QVERIFY(writeLocalLog(dir.filePath("rb0012ABCD_5_31.hvrb"), logRows(5, 31)));
    QVERIFY(writeLocalLog(dir.filePath("rb0012ABCD_6_12.hvrb"), logRows(6, 12)));
    QVERIFY(writeLocalLog(dir.filePath("rb0012ABCD_6_4.hvrb"), logRows(6, 4)));
    // Another unit's log 7 is not ours.
    QVERIFY(writeLocalLog(dir.filePath("rb00000099_7_90.hvrb"), logRows(7, 90)));
    // A short copy of log 7 holds the very name the new copy gets: the save
    // must leave it as it is and take the next free name.
    QVERIFY(writeLocalLog(dir.filePath("rb0012ABCD_7_30_20240305_102030.hvrb"), logRows(7, 9)));
    QMap<QString, QByteArray> before;
    for (const QString &name : hvrbFiles(dir.path())) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        before.insert(name, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }

    DialogDivelogDownload d(&link.parser, kSerial, dir.path());
    d.show();
    QVERIFY(waitUntil([&] { return d.download().isDone(); }, LongWait));
    QVERIFY2(QRegularExpression("^Dive log done \\d+\\.\\d sec$").match(d.m_resultText).hasMatch(),
             qPrintable(d.m_resultText));
    QVERIFY(!d.isVisible());
    QCOMPARE(d.m_progress->value(), 100);

    QCOMPARE(link.sent("D0?"), (QList<QByteArray>{"D0?", "D0?00000005", "D0?00000006", "D0?00000007"}));
    QCOMPARE(link.sent("D0:"), (QList<QByteArray>{"D0:00000006,00000000,FFFFFFFF", "D0:00000007,00000000,FFFFFFFF"}));
    QStringList expected = before.keys();
    expected << "rb0012ABCD_6_30_20240305_102030.hvrb" << "rb0012ABCD_7_30_20240305_102030(1).hvrb";
    expected.sort();
    QCOMPARE(hvrbFiles(dir.path()), expected);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QFile f(dir.filePath(it.key()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256), it.value());
    }
    for (const QString &name : {QStringLiteral("rb0012ABCD_6_30_20240305_102030.hvrb"),
                                QStringLiteral("rb0012ABCD_7_30_20240305_102030(1).hvrb")}) {
        const QJsonObject dump = hvrbfixture::dump(dir.filePath(name));
        QCOMPARE(dump.value("chunks").toArray().at(1).toObject().value("evg").toArray(),
                 rows.value(name.section(QLatin1Char('_'), 1, 1).toInt()));
    }
}

void TestBtLogDownload::corruptBlocksFailEachLog()
{
    QTemporaryDir dir;
    Link link;
    link.parser.m_folder = dir.path();
    link.unit.setBlockSize(40);
    link.unit.setCorruptBlock(2);
    for (int n = 5; n <= 7; ++n)
        link.unit.addLog(quint32(n), btLog(logRows(quint32(n), 30)), 30);
    for (const bool rbe : {false, true}) {
        link.unit.setEndCode(rbe, 0);
        link.fromTool.clear();
        DialogDivelogDownload d(&link.parser, kSerial, dir.path());
        QVERIFY(waitUntil([&] { return d.download().isDone(); }, LongWait));
        QVERIFY2(d.m_resultText.endsWith(QStringLiteral(", 3 logs failed")), qPrintable(d.m_resultText));
        QCOMPARE(link.sent("D0:").size(), 3);
        QVERIFY(hvrbFiles(dir.path()).isEmpty());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(d.download().errors().at(0).contains(QStringLiteral("failed its check")));
    }
}

void TestBtLogDownload::stallsAndHostileRanges()
{
    QTemporaryDir dir;
    Link link;
    link.parser.m_folder = dir.path();
    link.unit.setBlockSize(40);
    link.unit.addLog(5, btLog(logRows(5, 30)), 30);
    link.unit.addLog(6, btLog(logRows(6, 30)), 30);
    link.unit.setStallAfterBlock(1);
    LogDownloadTiming quick;
    quick.waitLimitMs = 600;
    {
        DialogDivelogDownload d(&link.parser, kSerial, dir.path(), nullptr, quick);
        QVERIFY(waitUntil([&] { return d.download().isDone(); }, LongWait));
        QVERIFY2(d.m_resultText.endsWith(QStringLiteral(", 2 logs failed")), qPrintable(d.m_resultText));
        QVERIFY(d.download().errors().at(0).startsWith(QStringLiteral("Log 5: no data from the unit")));
        QCOMPARE(link.sent("D0:").size(), 2);
        QVERIFY(hvrbFiles(dir.path()).isEmpty());
    }

    // 0..0xFFFFFFFF is refused without listing anything.
    link.unit.setRange(0, 0xFFFFFFFFu);
    link.fromTool.clear();
    {
        DialogDivelogDownload d(&link.parser, kSerial, dir.path());
        QVERIFY(waitUntil([&] { return d.download().isDone(); }, LongWait));
        QVERIFY2(d.m_resultText.startsWith(QStringLiteral("Dive log download refused")), qPrintable(d.m_resultText));
        QCOMPARE(link.fromTool, (QList<QByteArray>{"D0?", "D0N"}));
    }

    // A unit that never answers the range ends the run with a text.
    link.silent = true;
    {
        DialogDivelogDownload d(&link.parser, kSerial, dir.path(), nullptr, quick);
        QVERIFY(waitUntil([&] { return d.download().isDone(); }, LongWait));
        QVERIFY2(d.m_resultText.contains(QStringLiteral("did not list")), qPrintable(d.m_resultText));
    }
}

// The unit's length and "still to come" figures only drive the progress
// shown: whatever they say, every checked block is kept and the log is
// written, and the share shown stays within 0..100 (0 for a length of 0 or
// more left than the length).
void TestBtLogDownload::hostileNumbers_data()
{
    QTest::addColumn<QByteArray>("total");     // empty: the true length
    QTest::addColumn<QByteArray>("remaining"); // empty: the true count
    QTest::addColumn<QString>("lastShare");    // in the status of the last block
    QTest::newRow("more left than announced") << QByteArray("100") << QByteArray() << "100.0";
    QTest::newRow("left 2^32-1") << QByteArray() << QByteArray("4294967295") << "0.0";
    QTest::newRow("length 0") << QByteArray("0") << QByteArray() << "0.0";
    QTest::newRow("length negative") << QByteArray("-1") << QByteArray() << "0.0";
    QTest::newRow("length beyond 32 bits") << QByteArray("4294967296") << QByteArray() << "0.0";
    QTest::newRow("length 2^32-1") << QByteArray("4294967295") << QByteArray() << "100.0";
    QTest::newRow("left not a number") << QByteArray() << QByteArray("x") << "100.0";
}

void TestBtLogDownload::hostileNumbers()
{
    QFETCH(QByteArray, total);
    QFETCH(QByteArray, remaining);
    QFETCH(QString, lastShare);
    QTemporaryDir dir;
    Link link;
    link.parser.m_folder = dir.path();
    link.unit.setSerial(kSerial);
    link.unit.setBlockSize(40);
    const QJsonArray rows = logRows(5, 30);
    const QByteArray data = btLog(rows);
    link.unit.addLog(5, data, 30);
    link.unit.setHostileNumbers(total, remaining);
    QSignalSpy status(&link.parser, &BtRedboxParser::eventRedboxFileStatus);
    QSignalSpy blocks(&link.parser, &BtRedboxParser::eventRedboxFileBlock);

    DialogDivelogDownload d(&link.parser, kSerial, dir.path());
    QVERIFY(waitUntil([&] { return d.download().isDone(); }, LongWait));
    QVERIFY2(d.download().errors().isEmpty(), qPrintable(d.m_resultText));
    QCOMPARE(hvrbFiles(dir.path()), QStringList{"rb0012ABCD_5_30_20240305_102030.hvrb"});
    const QJsonObject dump = hvrbfixture::dump(dir.filePath(hvrbFiles(dir.path()).at(0)));
    QCOMPARE(dump.value("chunks").toArray().at(1).toObject().value("evg").toArray(), rows);

    // The header's status and one per block: each share, in its text and as
    // its progress, within 0..100.
    const QRegularExpression shown("^Redbox 12abcd : 5 \\((\\d+\\.\\d)%\\)$");
    QStringList shares;
    for (const auto &args : status) {
        const QString text = args.at(0).toString();
        if (!text.contains(QStringLiteral(" : ")))
            continue; // the index replies and the end of the log
        const QRegularExpressionMatch m = shown.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        shares << m.captured(1);
        const double share = m.captured(1).toDouble();
        QVERIFY2(share >= 0.0 && share <= 100.0, qPrintable(text));
        QVERIFY2(args.at(1).toInt() >= 0 && args.at(1).toInt() <= 100, qPrintable(text));
    }
    QCOMPARE(shares.size(), 1 + link.unit.blocksSent());
    QCOMPARE(shares.last(), lastShare);
    QCOMPARE(blocks.size(), link.unit.blocksSent());
    for (const auto &args : blocks)
        QVERIFY2(args.at(0).toInt() >= 0 && args.at(0).toInt() <= 100, qPrintable(QString::number(args.at(0).toInt())));
    QCOMPARE(link.unit.blocksSent(), (data.size() + 39) / 40);
    QCOMPARE(link.sent("D0N").size(), 2 + link.unit.blocksSent()); // after the range, the header, each block
}

void TestBtLogDownload::closingMidLogLeavesNothing()
{
    QTemporaryDir dir;
    Link link;
    link.parser.m_folder = dir.path();
    link.unit.setBlockSize(40);
    const QByteArray data = btLog(logRows(5, 30));
    link.unit.addLog(5, data, 30);
    link.unit.setStallAfterBlock(2);
    {
        DialogDivelogDownload d(&link.parser, kSerial, dir.path());
        d.show();
        QVERIFY(waitUntil(
            [&] {
                QMutexLocker lock(&link.parser.m_mutex);
                return link.parser.m_data.size() == 80;
            },
            LongWait));
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QVERIFY(d.m_resultText.isEmpty());
    }
    // The unit goes on and ends the log after all: nothing is written.
    QVERIFY(!link.parser.m_transfer_active);
    const QByteArray rest = data.mid(80);
    link.parser.handleWriteData("RBD:5,0,0," + rest.toHex() + "," + QByteArray::number(crc8(0, rest)));
    link.parser.handleWriteData("RBS:0");
    link.parser.handleWriteData("RBE:0");
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A KAVRI+ reports its serial in the ZVK2 pair; its first-generation serial
// never comes. The run knows the unit by that serial: a complete copy on disk
// is not read again, and a new log is named by it, whatever serial the log's
// own header carries.
void TestBtLogDownload::kavriPlusFindsItsCopies()
{
    QTemporaryDir dir;
    PtyPair pty(dir.path());
    QVERIFY(pty.start());
    KavriSimRedbox store;
    store.setSerial(119);
    store.addLog(5, btLog(logRows(5, 30)), 30);
    store.addLog(6, btLog(logRows(6, 30)), 30);
    KavriSim sim;
    sim.setStatusLine("IDZVK:5C3D,0205");
    sim.addService(&store);
    QVERIFY(sim.open(pty.unitPath()));
    const QString folder = dir.filePath(QStringLiteral("dive"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeLocalLog(QDir(folder).filePath("rb00005C3D_5_30.hvrb"), logRows(5, 30)));

    BtHandler bt(fastLinkTimings());
    bt.setRedboxFolder(folder);
    bt.m_portName = pty.adapterPath();
    bt.openPort();
    QVERIFY(waitUntil(
        [&] {
            BtInfo info;
            bt.getBtInfo(info);
            return bt.isConnected() && info.m_zvk2_serial.valid;
        },
        LongWait));
    {
        DialogDivelogDownload d(&bt);
        QVERIFY(waitUntil([&] { return d.download().isDone(); }, LongWait));
        QVERIFY2(d.m_resultText.startsWith(QStringLiteral("Dive log done")), qPrintable(d.m_resultText));
    }
    QStringList read;
    for (const QByteArray &line : sim.received())
        if (line.startsWith("D0:"))
            read << QString::fromLatin1(line);
    QCOMPARE(read, QStringList{"D0:00000006,00000000,FFFFFFFF"});
    QCOMPARE(hvrbFiles(folder), (QStringList{"rb00005C3D_5_30.hvrb", "rb00005C3D_6_30_20240305_102030.hvrb"}));
    bt.closePort();
}

// The unit waits for an answer to every block of a log. The link answers on
// its port thread, so a window busy with something else (a long drawing, a
// modal wait) does not hold the transfer up: the whole log arrives and is
// written while this thread takes no events.
void TestBtLogDownload::logGoesOnWhileTheWindowIsBusy()
{
    QTemporaryDir dir;
    PtyPair pty(dir.path());
    QVERIFY(pty.start());
    KavriSimRedbox store;
    store.setSerial(kSerial);
    store.setBlockSize(64);
    const QJsonArray rows = logRows(5, 200);
    const QByteArray data = btLog(rows);
    store.addLog(5, data, 200);
    KavriSim sim;
    sim.addService(&store);
    QVERIFY(sim.open(pty.unitPath()));
    const QString folder = dir.filePath(QStringLiteral("dive"));
    QVERIFY(QDir().mkpath(folder));

    // Port thread only: the blocks seen so far, and how many of the first
    // few the unit had the answer to by then.
    int blocksSeen = 0;
    std::atomic<int> answeredFirst{0};
    BtHandler bt(fastLinkTimings());
    bt.setRedboxFolder(folder);
    bt.m_portName = pty.adapterPath();
    bt.openPort();
    QVERIFY(waitUntil([&] { return bt.isConnected(); }, LongWait));
    BtRedboxParser &parser = bt.m_redboxParser;
    {
        QMutexLocker lock(&parser.m_mutex);
        parser.m_unit_serial = kSerial;
    }
    QStringList statuses;
    QObject::connect(&bt, &BtHandler::sigDownloadStatus, &bt, [&](const QString &text) { statuses << text; });
    // A block is answered on the line before it is checked: by its progress
    // signal, on the port thread, the answer is already on its way to the
    // unit (the header's and one per block so far).
    QObject::connect(
        &parser, &BtRedboxParser::eventRedboxFileBlock, &parser,
        [&] {
            if (++blocksSeen > 3)
                return;
            QElapsedTimer t;
            t.start();
            while (sim.countReceived("D0N") < 1 + blocksSeen && t.elapsed() < 5000)
                QThread::yieldCurrentThread();
            if (sim.countReceived("D0N") >= 1 + blocksSeen)
                ++answeredFirst;
        },
        Qt::DirectConnection);
    parser.request_redbox_file(5);
    QElapsedTimer clock;
    clock.start();
    auto written = [&] {
        QMutexLocker lock(&parser.m_mutex);
        return parser.m_file_written;
    };
    while (!written() && clock.elapsed() < LongWait)
        QThread::yieldCurrentThread();
    QVERIFY(written());
    QCOMPARE(store.blocksSent(), (data.size() + 63) / 64);
    QCOMPARE(answeredFirst.load(), 3);
    QCOMPARE(hvrbFiles(folder).size(), 1);
    QVERIFY2(hvrbFiles(folder).at(0).startsWith(QStringLiteral("rb0012ABCD_5_200")), qPrintable(hvrbFiles(folder).at(0)));
    const QJsonObject dump = hvrbfixture::dump(QDir(folder).filePath(hvrbFiles(folder).at(0)));
    QCOMPARE(dump.value("chunks").toArray().at(1).toObject().value("evg").toArray(), rows);

    // Every status of the log reaches the window once it takes events again,
    // in order, and all in one delivery: the header's, one per block, the end's.
    const int blocks = (data.size() + 63) / 64;
    QVERIFY(waitUntil([&] { return statuses.size() >= blocks + 2; }, LongWait));
    QCOMPARE(statuses.size(), blocks + 2);
    QCOMPARE(statuses.first(), QStringLiteral("Redbox 12abcd : 5 (0.0%)"));
    QCOMPARE(statuses.at(blocks), QStringLiteral("Redbox 12abcd : 5 (100.0%)"));
    QCOMPARE(statuses.last(), QString());
    for (int i = 1; i < blocks; ++i) {
        const QRegularExpression percent(QStringLiteral("\\(([0-9.]+)%\\)$"));
        QVERIFY2(percent.match(statuses.at(i)).captured(1).toDouble()
                     <= percent.match(statuses.at(i + 1)).captured(1).toDouble(),
                 qPrintable(statuses.at(i) + " then " + statuses.at(i + 1)));
    }
    QCOMPARE(bt.redboxStatusBatches(), quint64(1));
    bt.closePort();
}

// Downloads in a row from one unit: the second finds every log the first
// wrote and reads none, also when the logs carry another serial (in "RBH:"
// and in their own serial entry) than the one the unit reports and the run
// knows it by; a log the unit has grown since is read again, once.
void TestBtLogDownload::nextDownloadReadsOnlyGrownLogs_data()
{
    QTest::addColumn<quint32>("reported");
    QTest::addColumn<quint32>("logSerial");
    QTest::newRow("serials equal") << kSerial << kSerial;
    QTest::newRow("logs carry another serial") << 0x1A2Bu << kSerial;
}

void TestBtLogDownload::nextDownloadReadsOnlyGrownLogs()
{
    QFETCH(quint32, reported);
    QFETCH(quint32, logSerial);
    QTemporaryDir dir;
    Link link;
    link.parser.m_folder = dir.path();
    link.unit.setSerial(logSerial);
    link.unit.setBlockSize(48);
    auto addLog = [&](quint32 n, int count) {
        QJsonArray rows = logRows(n, count - 1);
        rows.insert(1, QJsonArray{0, 0x5002, double(logSerial)});
        link.unit.addLog(n, btLog(rows), quint32(rows.size()));
    };
    for (quint32 n = 1; n <= 3; ++n)
        addLog(n, 20);
    // What one download read, by log index.
    auto download = [&] {
        link.fromTool.clear();
        DialogDivelogDownload d(&link.parser, reported, dir.path());
        d.show();
        if (!waitUntil([&] { return d.download().isDone(); }, LongWait))
            return QList<QByteArray>{"timeout"};
        if (!d.m_resultText.startsWith(QStringLiteral("Dive log done")) || d.m_resultText.contains("failed"))
            return QList<QByteArray>{d.m_resultText.toUtf8()};
        return link.sent("D0:");
    };
    auto name = [&](quint32 n, int count) {
        return QString::asprintf("rb%08X_%u_%d_20240305_102030.hvrb", reported, n, count);
    };

    QCOMPARE(download().size(), 3);
    const QStringList first{name(1, 20), name(2, 20), name(3, 20)};
    QCOMPARE(hvrbFiles(dir.path()), first);
    QCOMPARE(download(), QList<QByteArray>());
    QCOMPARE(hvrbFiles(dir.path()), first);

    addLog(2, 30);
    QCOMPARE(download(), QList<QByteArray>{"D0:00000002,00000000,FFFFFFFF"});
    QStringList grown = first;
    grown.insert(2, name(2, 30));
    QCOMPARE(hvrbFiles(dir.path()), grown);
    QCOMPARE(download(), QList<QByteArray>());
}

QTEST_MAIN(TestBtLogDownload)
#include "tst_btlogdownload.moc"
