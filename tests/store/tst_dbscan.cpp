// The dive-folder scan and its log parsing, on real log files written with the
// formats library and a real SQLite file read back with the sqlite3 tool.
#include "store/dbscanfilefoldertask.h"
#include "support/store/logfixtures.h"
#include "support/store/sqlite3cli.h"
#include "support/testpaths.h"

#include "core/datetime2000.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <limits>
#include <thread>

using namespace logfixtures;
using storetest::sql3;

namespace {

QDateTime d2000(quint32 s) { return DateTime2000(s).dateTime; }

// Backpack log of one dive: the example every other backpack case varies.
QVector<EventRecord> zvkOneDive()
{
    return {ev(0, 0x0100, 12),        ev(5000, 0x01E8, 700000000), ev(60000, 0x01BB, 0),
            fev(70000, 0x0129, 10.2f), fev(80000, 0x0129, 15.7f),   fev(90000, 0x014F, 3.4f),
            ev(660000, 0x01BB, 1),    ev(700000, 0x0129, 0)};
}

// Every row of one table, read through the table class on a connection of its own.
template <class Table, class Record>
QVector<Record> allRows(const QString &db)
{
    QVector<Record> rows;
    {
        Table t(db, QStringLiteral("TestRead"));
        t.selectAll(rows);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("TestRead"));
    return rows;
}

QVector<RedboxRecord> redboxRows(const QString &db) { return allRows<RedboxTable, RedboxRecord>(db); }
QVector<DiveRecord> diveRows(const QString &db) { return allRows<DivesTable, DiveRecord>(db); }

} // namespace

class TestDbScan : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parseFileName_data();
    void parseFileName();
    void backpackLog();
    void backpackClocksAndUnitWords();
    void backpackDepthRounding_data();
    void backpackDepthRounding();
    void backToBackDives_data();
    void backToBackDives();
    void hostileDepthAndCeiling_data();
    void hostileDepthAndCeiling();
    void q44Log();
    void q44TruncatedAndShortLogs_data();
    void q44TruncatedAndShortLogs();
    void q44SingleDiveLog();
    void logsThatAreNotParsed();
    void folderScanLifecycle();
    void failedWriteLeavesFileForNextScan_data();
    void failedWriteLeavesFileForNextScan();
    void schemaVersionRebuildAndUnreadableVersion();
    void lockedDatabaseKeepsItsTables();
    void reparseReplacesLeftoverDives();
    void digestMatchesQtOnEveryLength();
    void missingFolderTouchesNothing();
    void stopEndsOnlyTheCurrentRun();
    void stopRightAfterStart();
    void scanAndReaderConcurrently();

private:
    // Scans the folder once and returns the end text.
    QString scan();
    // One file in an otherwise empty folder, scanned; returns its Redbox row.
    RedboxRecord scanOne(const QVector<EventRecord> &events, const QString &name = QStringLiteral("rb1_1.hvrb"));

    QTemporaryDir *m_tmp = nullptr;
    QString m_folder;
    QString m_db;
};

void TestDbScan::init()
{
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    m_folder = m_tmp->filePath(QStringLiteral("dive"));
    QVERIFY(QDir().mkpath(m_folder));
    m_db = m_tmp->filePath(QStringLiteral("dorvanik.db"));
}

void TestDbScan::cleanup()
{
    delete m_tmp;
    m_tmp = nullptr;
}

QString TestDbScan::scan()
{
    DbScanFileFolderTask task(m_folder, m_db);
    QSignalSpy progress(&task, &DbScanFileFolderTask::sigProgressInfo);
    if (!testsupport::startAndWait(&task, &DbScanFileFolderTask::sigScanDone, [&] { task.startScan(); }, 20000))
        return QStringLiteral("timeout");
    return progress.isEmpty() ? QString() : progress.last().at(0).toString();
}

RedboxRecord TestDbScan::scanOne(const QVector<EventRecord> &events, const QString &name)
{
    const QString path = QDir(m_folder).filePath(name);
    if (writeEvg3Log(path, events) != 0)
        qWarning() << "fixture not written" << path;
    scan();
    const QVector<RedboxRecord> rows = redboxRows(m_db);
    return rows.isEmpty() ? RedboxRecord() : rows.first();
}

void TestDbScan::parseFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sn");
    QTest::addColumn<int>("rNum");
    QTest::newRow("hex serial") << "rb0001A2B3_12_3.hvrb" << "" << 12;
    QTest::newRow("decimal serial") << "rb00012345_7_1.hvrb" << "12345" << 7;
    QTest::newRow("q44") << "q44-1234_56.hvrb" << "1234" << 56;
    QTest::newRow("q44 dive") << "q44-1234_dive_7.hvrb" << "1234" << 7;
    QTest::newRow("q44 no number") << "q44-1234_x.hvrb" << "1234" << 0;
    QTest::newRow("q44 three parts") << "q44-1234_8_20240101.hvrb" << "1234" << 8;
    QTest::newRow("prefixed") << "Dorvanik_rb00012345_7.hvrb" << "12345" << 7;
    QTest::newRow("other") << "dive.hvrb" << "" << 0;
    QTest::newRow("rb only") << "rb.hvrb" << "" << 0;
}

void TestDbScan::parseFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, sn);
    QFETCH(int, rNum);
    RedboxRecord r;
    r.fileName = name;
    DbScanFileFolderTask::parseFileName(r);
    QCOMPARE(r.sn, sn);
    QCOMPARE(r.rNum, rNum);
}

void TestDbScan::backpackLog()
{
    const RedboxRecord row = scanOne(zvkOneDive());
    QCOMPARE(row.rType, 1);
    QCOMPARE(row.rNum, 12);
    QCOMPARE(row.eventCount, 8);
    QCOMPARE(row.parseCount, 1);
    QCOMPARE(row.diveCount, 1);
    QCOMPARE(row.sysRTC, d2000(699999995));
    const QVector<DiveRecord> dives = diveRows(m_db);
    QCOMPARE(dives.size(), 1);
    const DiveRecord &d = dives.first();
    QCOMPARE(d.fkRedboxItem, row.fkRedbox);
    QCOMPARE(d.sysRTC, d2000(699999995 + 60));
    QCOMPARE(d.idxStart, 2);
    QCOMPARE(d.idxEnd, 7);
    QCOMPARE(d.duration, 10.0);
    QCOMPARE(d.maxDepth, 16.0);
    QCOMPARE(d.maxCeiling, 3.0);
    QCOMPARE(d.diveMode, 2);
    QCOMPARE(d.GFL, -1.0);
    QCOMPARE(sql3(m_db, "SELECT sysRTC, duration, maxDepth FROM Dives;"),
             QStringLiteral("2022.03.07T20:27:35Z|10.0|16.0"));
}

void TestDbScan::backpackClocksAndUnitWords()
{
    // 0x01B4 comes first: the dives between the two clocks are timed from it
    // and it stays the log's clock.
    const RedboxRecord row = scanOne({ev(0, 0x0100, 3),
                                      ev(1000, 0x5002, 0x1A2B3C),
                                      ev(1000, 0x5002, 0x999),
                                      ev(1000, 0x5001, 0x0102),
                                      ev(1000, 0x5034, 1),
                                      ev(1000, 0x5035, 2),
                                      ev(1000, 0x5036, 0xABCDEF01),
                                      ev(1000, 0x5037, 4),
                                      ev(2000, 0x01B4, 1000),
                                      ev(10000, 0x01BB, 0),
                                      ev(20000, 0x01BB, 1),
                                      ev(22000, 0x01BB, 1),
                                      ev(30000, 0x01E8, 5000),
                                      ev(40000, 0x01BB, 0),
                                      ev(100000, 0x0129, 0)},
                                     QStringLiteral("rb0001A2B3_12_3.hvrb"));
    QCOMPARE(row.sn, QStringLiteral("1A2B3C"));
    QCOMPARE(row.fwVer, QStringLiteral("0x00000102"));
    QCOMPARE(row.uuid, QStringLiteral("00000001-00000002-ABCDEF01-00000004"));
    QCOMPARE(row.rNum, 3);
    QCOMPARE(row.sysRTC, d2000(998));
    QCOMPARE(row.diveCount, 2);
    const QVector<DiveRecord> dives = diveRows(m_db);
    QCOMPARE(dives.size(), 2);
    QCOMPARE(dives.at(0).sysRTC, d2000(998 + 10));
    QCOMPARE(dives.at(0).idxEnd, 11);
    // The second start is after 0x01E8 set the clock to 4970.
    QCOMPARE(dives.at(1).sysRTC, d2000(4970 + 40));
    QCOMPARE(dives.at(1).idxEnd, 15);
    QCOMPARE(dives.at(1).duration, 1.0);
    QCOMPARE(dives.at(1).maxDepth, 1.0);
    QCOMPARE(dives.at(1).maxCeiling, 0.0);

    // Three of four identifier words leave uuid as it was.
    QFile::remove(row.fileNamePath);
    const RedboxRecord row2 = scanOne({ev(0, 0x0100, 3), ev(1, 0x5034, 1), ev(1, 0x5035, 2), ev(1, 0x5036, 3)},
                                      QStringLiteral("rb00000077_5.hvrb"));
    QCOMPARE(row2.uuid, QString());
    QCOMPARE(row2.sn, QStringLiteral("77"));
}

void TestDbScan::backpackDepthRounding_data()
{
    QTest::addColumn<float>("depth");
    QTest::addColumn<double>("expected");
    QTest::newRow("15.0") << 15.0f << 16.0;
    QTest::newRow("15.7") << 15.7f << 16.0;
    QTest::newRow("14.9") << 14.9f << 15.0;
}

void TestDbScan::backpackDepthRounding()
{
    QFETCH(float, depth);
    QFETCH(double, expected);
    scanOne({ev(0, 0x0100, 1), ev(1000, 0x01BB, 0), fev(2000, 0x0129, depth), ev(3000, 0x01BB, 1)});
    const QVector<DiveRecord> dives = diveRows(m_db);
    QCOMPARE(dives.size(), 1);
    QCOMPARE(dives.first().maxDepth, expected);
}

void TestDbScan::backToBackDives_data()
{
    QTest::addColumn<QVector<EventRecord>>("events");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dives"); // idxStart|idxEnd|maxDepth of each row, as sqlite3 prints them
    // Each dive starts on the event right after the previous one's end.
    QTest::newRow("backpack") << QVector<EventRecord>{ev(0, 0x0100, 5),
                                                      ev(1000, 0x01BB, 0), fev(2000, 0x0129, 10.0f),
                                                      ev(3000, 0x01BB, 1),
                                                      ev(4000, 0x01BB, 0), fev(5000, 0x0129, 20.0f),
                                                      ev(6000, 0x01BB, 1),
                                                      ev(7000, 0x01BB, 0), fev(8000, 0x0129, 30.0f),
                                                      ev(9000, 0x01BB, 1)}
                              << "rb1_5.hvrb" << "1|4|11.0\n4|7|21.0\n7|10|31.0";
    QTest::newRow("q44") << QVector<EventRecord>{ev(0, 0x8000, 1), ev(0, 0x0100, 42),
                                                 ev(1000, 0x8000, 10), ev(1000, 0x0100, 1), fev(2000, 0x8008, 10.0f),
                                                 ev(3000, 0x8000, 11),
                                                 ev(4000, 0x8000, 10), ev(4000, 0x0100, 2), fev(5000, 0x8008, 20.0f),
                                                 ev(6000, 0x8000, 11),
                                                 ev(7000, 0x8000, 10), ev(7000, 0x0100, 3), fev(8000, 0x8008, 30.0f),
                                                 ev(9000, 0x8000, 11)}
                         << "q44-1_42.hvrb" << "2|6|11.0\n6|10|21.0\n10|14|31.0";
}

// Every dive the log holds is a Dives row, also one that starts on the event
// right after the previous dive's end.
void TestDbScan::backToBackDives()
{
    QFETCH(QVector<EventRecord>, events);
    QFETCH(QString, name);
    QFETCH(QString, dives);
    const RedboxRecord row = scanOne(events, name);
    QCOMPARE(row.diveCount, 3);
    QCOMPARE(sql3(m_db, "SELECT count(*) FROM Dives;"), QStringLiteral("3"));
    QCOMPARE(sql3(m_db, "SELECT idxStart, idxEnd, maxDepth FROM Dives ORDER BY idxStart;"), dives);
}

void TestDbScan::hostileDepthAndCeiling_data()
{
    QTest::addColumn<int>("kind"); // 0 backpack, 1 Q44, 2 Q44 single dive
    QTest::addColumn<int>("code");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("stored");
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Shape
    {
        const char *name;
        float value;
        const char *depth;   // depth is rounded after adding one half
        const char *ceiling;
    };
    // Out-of-range values end at the int limits, a NaN at 0; the table keeps 6 digits.
    const Shape shapes[] = {{"NaN", nan, "0.0", "0.0"},
                            {"+inf", inf, "2147480000.0", "2147480000.0"},
                            {"-inf", -inf, "-2147480000.0", "-2147480000.0"},
                            {"1e30", 1e30f, "2147480000.0", "2147480000.0"},
                            {"-3e9", -3e9f, "-2147480000.0", "-2147480000.0"},
                            {"-2.7", -2.7f, "-2.0", "-3.0"}};
    struct Code
    {
        int kind;
        int code;
        bool depth;
    };
    const Code codes[] = {{0, 0x0129, true}, {0, 0x014F, false}, {1, 0x0129, true}, {1, 0x8008, true},
                          {1, 0x8019, false}, {2, 0x8008, true},  {2, 0x8019, false}};
    for (const Code &c : codes)
        for (const Shape &sh : shapes)
            QTest::addRow("kind %d code %04X %s", c.kind, c.code, sh.name)
                << c.kind << c.code << sh.value << QString::fromLatin1(c.depth ? sh.depth : sh.ceiling);
}

void TestDbScan::hostileDepthAndCeiling()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(float, value);
    QFETCH(QString, stored);
    QVector<EventRecord> events;
    if (kind == 0)
        events = {ev(0, 0x0100, 1), ev(1000, 0x01BB, 0), fev(2000, quint16(code), value), ev(3000, 0x01BB, 1)};
    else if (kind == 1)
        events = {ev(0, 0x8000, 1), ev(0, 0x0100, 2), ev(1000, 0x8000, 10), ev(1000, 0x0100, 3),
                  fev(2000, quint16(code), value), ev(3000, 0x8000, 11)};
    else
        events = {ev(0, 0x8000, 10), ev(0, 0x0100, 4), fev(2000, quint16(code), value)};
    const bool depth = code == 0x0129 || code == 0x8008;
    scanOne(events, kind == 0 ? QStringLiteral("rb1_1.hvrb") : QStringLiteral("q44-1_1.hvrb"));
    QCOMPARE(sql3(m_db, depth ? "SELECT maxDepth FROM Dives;" : "SELECT maxCeiling FROM Dives;"), stored);
}

void TestDbScan::q44Log()
{
    const RedboxRecord row = scanOne({ev(0, 0x8000, 1),
                                      ev(0, 0x0100, 42),
                                      ev(100, 0x8050, 0x1A2B3C),
                                      ev(100, 0x8001, 0xDEAD),
                                      ev(100, 0x8056, 1), ev(100, 0x8057, 2), ev(100, 0x8058, 3), ev(100, 0x8059, 4),
                                      ev(3000, 0x800D, 800000000),
                                      // dive 1: decompression model 1 without GFL
                                      ev(60000, 0x8000, 10), ev(60000, 0x0100, 7),
                                      fev(61000, 0x800F, 1.013f), fev(61000, 0x800F, 2.0f),
                                      ev(61000, 0x8073, 3), ev(61000, 0x8074, 5), ev(61000, 0x8061, 1),
                                      ev(61000, 0x8062, 1), ev(61000, 0x8065, 1), fev(61000, 0x8068, 85.0f),
                                      fev(70000, 0x8008, 30.2f), fev(71000, 0x0129, 31.0f), fev(72000, 0x8019, 6.6f),
                                      ev(180000, 0x8000, 11),
                                      // dive 2: no number -> dropped but counted
                                      ev(200000, 0x8000, 10), ev(200000, 0x8073, 1),
                                      // dive 3: model 0 keeps its gradient factors unset; runs to the end
                                      ev(300000, 0x8000, 10), ev(300000, 0x0100, 9), ev(300000, 0x8062, 0),
                                      fev(301000, 0x8067, 30.0f), ev(360000, 0x0129, 0)},
                                     QStringLiteral("q44-1715004_42.hvrb"));
    QCOMPARE(row.rType, 3);
    QCOMPARE(row.rNum, 42);
    QCOMPARE(row.sn, QStringLiteral("1715004"));
    QCOMPARE(row.fwVer, QStringLiteral("0x0000DEAD"));
    QCOMPARE(row.uuid, QStringLiteral("00000001-00000002-00000003-00000004"));
    QCOMPARE(row.sysRTC, d2000(799999997));
    QCOMPARE(row.diveCount, 3);
    QCOMPARE(row.eventCount, 30);
    const QVector<DiveRecord> dives = diveRows(m_db);
    QCOMPARE(dives.size(), 2);
    const DiveRecord &a = dives.at(0);
    QCOMPARE(a.diveNumber, 7);
    QCOMPARE(a.idxStart, 9);
    QCOMPARE(a.idxEnd, 23);
    QCOMPARE(a.sysRTC, d2000(799999997 + 60));
    QCOMPARE(a.duration, 2.0);
    QCOMPARE(a.maxDepth, 32.0);
    QCOMPARE(a.maxCeiling, 7.0);
    QCOMPARE(float(a.surfP), 1.013f);
    QCOMPARE(a.diveMode, 3);
    QCOMPARE(a.diveFlag, 5);
    QCOMPARE(a.decoEnable, 1);
    QCOMPARE(a.decoModel, 1);
    QCOMPARE(a.GFE, 1);
    QCOMPARE(a.GFL, 0.0);
    QCOMPARE(a.GFH, 85.0);
    const DiveRecord &c = dives.at(1);
    QCOMPARE(c.diveNumber, 9);
    QCOMPARE(c.idxEnd, row.eventCount);
    QCOMPARE(c.GFL, -1.0);
    QCOMPARE(c.GFH, -1.0);
    QCOMPARE(c.diveMode, 0);
}

namespace {
QVector<EventRecord> shortQ44Log(int which)
{
    switch (which) {
    case 0: return {ev(0, 0x8000, 1)};
    case 1: return {ev(0, 0x8000, 1), ev(0, 0x0100, 8), ev(5000, 0x8000, 10)};
    default: return {ev(0, 0x8000, 1), ev(0, 0x0100, 8), ev(5000, 0x8000, 10), ev(5000, 0x0100, 2)};
    }
}
} // namespace

void TestDbScan::q44TruncatedAndShortLogs_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("diveCount");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("rNum");
    QTest::newRow("start event only") << 0 << 0 << 0 << 5;
    QTest::newRow("ends on a dive start") << 1 << 1 << 0 << 8;
    QTest::newRow("ends after the dive number") << 2 << 1 << 1 << 8;
}

void TestDbScan::q44TruncatedAndShortLogs()
{
    QFETCH(int, which);
    QFETCH(int, diveCount);
    QFETCH(int, rows);
    QFETCH(int, rNum);
    const RedboxRecord row = scanOne(shortQ44Log(which), QStringLiteral("q44-77_5_timeout.hvrb"));
    QCOMPARE(row.rType, 3);
    QCOMPARE(row.parseCount, 1);
    QCOMPARE(row.rNum, rNum);
    QCOMPARE(row.diveCount, diveCount);
    QCOMPARE(diveRows(m_db).size(), rows);
}

void TestDbScan::q44SingleDiveLog()
{
    const RedboxRecord row = scanOne({ev(0, 0x8000, 10), ev(0, 0x0100, 4), ev(1000, 0x800D, 5000),
                                      ev(2000, 0x800A, 9000), fev(3000, 0x8008, 12.0f), ev(3000, 0x8062, 1),
                                      fev(3000, 0x8067, 40.0f), ev(600000, 0x0129, 0)},
                                     QStringLiteral("q44-1234_dive_7.hvrb"));
    QCOMPARE(row.rType, 4);
    QCOMPARE(row.rNum, 7);
    QCOMPARE(row.sn, QStringLiteral("1234"));
    QCOMPARE(row.diveCount, 1);
    QCOMPARE(row.sysRTC, d2000(8998));
    const QVector<DiveRecord> dives = diveRows(m_db);
    QCOMPARE(dives.size(), 1);
    QCOMPARE(dives.first().diveNumber, 4);
    QCOMPARE(dives.first().idxStart, 0);
    QCOMPARE(dives.first().idxEnd, 8);
    QCOMPARE(dives.first().sysRTC, d2000(8998));
    QCOMPARE(dives.first().duration, 10.0);
    QCOMPARE(dives.first().maxDepth, 13.0);
    QCOMPARE(dives.first().GFL, 40.0);
    QCOMPARE(dives.first().GFH, 0.0);
}

void TestDbScan::logsThatAreNotParsed()
{
    // A single-dive log cut right after its start, an unknown first event and
    // a container without events keep parseCount 0 and are tried again.
    writeEvg3Log(QDir(m_folder).filePath(QStringLiteral("q44-1_dive_1.hvrb")), {ev(0, 0x8000, 10)});
    writeEvg3Log(QDir(m_folder).filePath(QStringLiteral("q44-1_dive_2.hvrb")),
                 {ev(0, 0x8000, 10), ev(0, 0x0129, 2)});
    writeEvg3Log(QDir(m_folder).filePath(QStringLiteral("rb1_2.hvrb")), {ev(0, 0x0200, 1), ev(1, 0x0100, 2)});
    writeEvg3Log(QDir(m_folder).filePath(QStringLiteral("rb1_3.hvrb")), {});
    QFile junk(QDir(m_folder).filePath(QStringLiteral("junk.hvrb")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a log");
    junk.close();
    QCOMPARE(scan(), QStringLiteral("Processed 5 files"));
    QCOMPARE(sql3(m_db, "SELECT count(*), sum(parseCount), sum(rType) FROM Redbox;"), QStringLiteral("5|0|0"));
    QCOMPARE(scan(), QStringLiteral("Processed 0 files"));
    QCOMPARE(sql3(m_db, "SELECT count(*), sum(parseCount) FROM Redbox; SELECT count(*) FROM Dives;"),
             QStringLiteral("5|0\n0"));

    // A duplicate-marked row is never parsed.
    sql3(m_db, "DELETE FROM Redbox; ");
    writeEvg3Log(QDir(m_folder).filePath(QStringLiteral("rb1_2.hvrb")), zvkOneDive());
    QCOMPARE(scan(), QStringLiteral("Processed 5 files"));
    sql3(m_db, "UPDATE Redbox SET DUP = 1, parseCount = 0; DELETE FROM Dives;");
    scan();
    QCOMPARE(sql3(m_db, "SELECT sum(parseCount) FROM Redbox; SELECT count(*) FROM Dives;"), QStringLiteral("0\n0"));
}

void TestDbScan::folderScanLifecycle()
{
    const QStringList names{QStringLiteral("rb00012345_7_1.hvrb"), QStringLiteral("diver's log.hvrb"),
                            QStringLiteral("100%1 %2.hvrb"), QStringLiteral("Tauchgänge_Ærø.hvrb"),
                            QStringLiteral("rb0001A2B3_12_3.hvrb"), QStringLiteral("q44-1234_dive_7.hvrb")};
    for (const QString &n : names) {
        if (n.startsWith(QLatin1String("q44")))
            writeEvg3Log(QDir(m_folder).filePath(n), {ev(0, 0x8000, 10), ev(0, 0x0100, 1), ev(60000, 0x0129, 0)});
        else
            QCOMPARE(writeEvg3Log(QDir(m_folder).filePath(n), zvkOneDive()), 0);
    }
    // Not a log by name, and a link to a log: both left alone.
    writeEvg3Log(QDir(m_folder).filePath(QStringLiteral("notes.txt")), zvkOneDive());
    QFile::link(QDir(m_folder).filePath(names.first()), QDir(m_folder).filePath(QStringLiteral("link.hvrb")));

    QCOMPARE(scan(), QStringLiteral("Processed 6 files"));
    QCOMPARE(sql3(m_db, "PRAGMA user_version;"), QStringLiteral("5"));
    QCOMPARE(sql3(m_db, "SELECT count(*) FROM Redbox; SELECT count(*) FROM Dives;"), QStringLiteral("6\n6"));
    for (const QString &n : names) {
        const QString path = QDir(m_folder).absoluteFilePath(n);
        QCOMPARE(sql3(m_db, QStringLiteral("SELECT fileName, parseCount, DUP FROM Redbox WHERE fileNamePath = '%1';")
                                .arg(QString(path).replace(QLatin1Char('\''), QLatin1String("''")))),
                 n + QStringLiteral("|1|0"));
    }
    // The digest is SHA-256 of the content, as Python computes it.
    QByteArray pyOut;
    testsupport::runProcess(testsupport::python(),
                            {QStringLiteral("-c"),
                             QStringLiteral("import hashlib,sys;print(hashlib.sha256(open(sys.argv[1],'rb').read())."
                                            "hexdigest())"),
                             QDir(m_folder).filePath(names.first())},
                            &pyOut);
    QCOMPARE(sql3(m_db, "SELECT CRC FROM Redbox WHERE fileName = 'rb00012345_7_1.hvrb';"),
             QString::fromLatin1(pyOut).trimmed());
    QCOMPARE(sql3(m_db, "SELECT sn, rNum FROM Redbox WHERE fileName = 'rb0001A2B3_12_3.hvrb';"),
             QStringLiteral("|12"));

    // An unchanged folder: nothing inserted, nothing rewritten.
    const QString before = sql3(m_db, "SELECT * FROM Redbox ORDER BY 1; SELECT * FROM Dives ORDER BY 1;");
    QCOMPARE(scan(), QStringLiteral("Processed 0 files"));
    QCOMPARE(sql3(m_db, "SELECT * FROM Redbox ORDER BY 1; SELECT * FROM Dives ORDER BY 1;"), before);

    // A deleted file takes its row and dives along.
    QVERIFY(QFile::remove(QDir(m_folder).filePath(names.at(1))));
    QCOMPARE(scan(), QStringLiteral("Processed 0 files"));
    QCOMPARE(sql3(m_db, "SELECT count(*) FROM Redbox; SELECT count(*) FROM Dives;"), QStringLiteral("5\n5"));
    QCOMPARE(sql3(m_db, "SELECT count(*) FROM Dives WHERE fkRedboxItem NOT IN (SELECT fkRedbox FROM Redbox);"),
             QStringLiteral("0"));

    // Same size, other content: a new key, parsed once, the old dives gone.
    const QString changed = QDir(m_folder).filePath(names.at(2));
    const int oldKey = sql3(m_db, "SELECT fkRedbox FROM Redbox WHERE fileName = '100%1 %2.hvrb';").toInt();
    QVector<EventRecord> other = zvkOneDive();
    other[0].value = 13;
    QCOMPARE(writeEvg3Log(changed, other), 0);
    QCOMPARE(scan(), QStringLiteral("Processed 1 files"));
    QCOMPARE(sql3(m_db, "SELECT fkRedbox > " + QString::number(oldKey) +
                            ", rNum, parseCount FROM Redbox WHERE fileName = '100%1 %2.hvrb';"),
             QStringLiteral("1|13|1"));
    QCOMPARE(sql3(m_db, "SELECT count(*) FROM Dives WHERE fkRedboxItem = " + QString::number(oldKey) + ";"),
             QStringLiteral("0"));
    QCOMPARE(sql3(m_db, "SELECT count(*) FROM Redbox; SELECT count(*) FROM Dives;"), QStringLiteral("5\n5"));
}

void TestDbScan::failedWriteLeavesFileForNextScan_data()
{
    QTest::addColumn<QString>("failingWrite");
    QTest::newRow("Redbox update") << "BEFORE UPDATE ON Redbox";
    QTest::newRow("dive insert") << "BEFORE INSERT ON Dives";
}

void TestDbScan::failedWriteLeavesFileForNextScan()
{
    // Neither the dives of a file nor its parse results may stay behind alone:
    // the next scan would otherwise add the dives a second time.
    QFETCH(QString, failingWrite);
    writeEvg3Log(QDir(m_folder).filePath(QStringLiteral("rb1_1.hvrb")), zvkOneDive());
    {
        DbScanFileFolderTask setup(m_folder, m_db);
        QVERIFY(setup.ensureTables());
    }
    sql3(m_db, "CREATE TRIGGER refuse " + failingWrite + " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    QCOMPARE(scan(), QStringLiteral("Processed 1 files"));
    const QString counts = QStringLiteral(
        "SELECT count(*), sum(parseCount), sum(diveCount) FROM Redbox; SELECT count(*) FROM Dives;");
    QCOMPARE(sql3(m_db, counts), QStringLiteral("1|0|0\n0"));
    sql3(m_db, "DROP TRIGGER refuse;");
    QCOMPARE(scan(), QStringLiteral("Processed 0 files"));
    QCOMPARE(sql3(m_db, counts), QStringLiteral("1|1|1\n1"));
    scan();
    QCOMPARE(sql3(m_db, counts), QStringLiteral("1|1|1\n1"));
}

void TestDbScan::schemaVersionRebuildAndUnreadableVersion()
{
    writeEvg3Log(QDir(m_folder).filePath(QStringLiteral("rb1_1.hvrb")), zvkOneDive());
    QCOMPARE(scan(), QStringLiteral("Processed 1 files"));
    sql3(m_db, "PRAGMA user_version = 4;");
    QCOMPARE(scan(), QStringLiteral("Processed 1 files"));
    QCOMPARE(sql3(m_db, "PRAGMA user_version; SELECT count(*), min(fkRedbox) FROM Redbox; SELECT count(*) FROM Dives;"),
             QStringLiteral("5\n1|1\n1"));

    // A file that cannot be read as a database is kept as it is under a new
    // name, and a new index is built in its place.
    QFile db(m_db);
    QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray garbage(8192, 'x');
    db.write(garbage);
    db.close();
    QCOMPARE(scan(), QStringLiteral("Processed 1 files"));
    const QStringList kept = QDir(m_tmp->path()).entryList({QStringLiteral("dorvanik.damaged-*.db")});
    QCOMPARE(kept.size(), 1);
    QFile keptFile(QDir(m_tmp->path()).filePath(kept.first()));
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), garbage);
    QCOMPARE(sql3(m_db, "PRAGMA user_version; SELECT count(*) FROM Dives;"), QStringLiteral("5\n1"));
}

void TestDbScan::lockedDatabaseKeepsItsTables()
{
    // While another program holds the database locked, the version cannot be
    // read; a lock that ends while the scan is still busy must not let it take
    // the unread version for an old one and drop the tables.
    writeEvg3Log(QDir(m_folder).filePath(QStringLiteral("rb1_1.hvrb")), zvkOneDive());
    QCOMPARE(scan(), QStringLiteral("Processed 1 files"));
    QProcess holder;
    holder.setProgram(testsupport::python());
    // Each statement of the scan's table set-up waits up to 5 s for the lock:
    // the lock ends after the version read gave up (3 x 5 s) and well before
    // a drop that followed it would give up (4 x 5 s).
    holder.setArguments({QStringLiteral("-c"),
                         QStringLiteral("import sqlite3,sys,time\n"
                                        "c=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                                        "c.execute('BEGIN EXCLUSIVE')\n"
                                        "print('locked',flush=True)\n"
                                        "time.sleep(17.5)\n"
                                        "c.execute('ROLLBACK')\n"),
                         m_db});
    holder.start();
    QVERIFY(holder.waitForReadyRead(20000));
    QCOMPARE(holder.readAll().trimmed(), QByteArray("locked"));
    {
        // Its result depends on when the lock ends; the rows are what counts.
        DbScanFileFolderTask task(m_folder, m_db);
        task.ensureTables();
    }
    QVERIFY(holder.waitForFinished(30000));
    QCOMPARE(sql3(m_db, "PRAGMA user_version; SELECT count(*) FROM Redbox; SELECT count(*) FROM Dives;"),
             QStringLiteral("5\n1\n1"));
}

void TestDbScan::reparseReplacesLeftoverDives()
{
    // A row still waiting for its parse may hold dives of an earlier parse
    // that did not finish; parsing again must replace them, not add to them.
    writeEvg3Log(QDir(m_folder).filePath(QStringLiteral("rb1_1.hvrb")), zvkOneDive());
    QCOMPARE(scan(), QStringLiteral("Processed 1 files"));
    sql3(m_db, "UPDATE Redbox SET parseCount = 0, diveCount = 0;");
    QCOMPARE(scan(), QStringLiteral("Processed 0 files"));
    QCOMPARE(sql3(m_db, "SELECT parseCount, diveCount FROM Redbox; SELECT count(*) FROM Dives;"),
             QStringLiteral("1|1\n1"));
}

void TestDbScan::digestMatchesQtOnEveryLength()
{
    // Around the 64-byte block, its padding limit and the scan's 1 MiB reads.
    const int lengths[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 1 << 20, (1 << 20) + 1, 3 * (1 << 20) - 7};
    for (const int n : lengths) {
        QByteArray data(n, Qt::Uninitialized);
        for (int i = 0; i < n; ++i)
            data[i] = char((i * 131 + n) & 0xFF);
        const QString path = QDir(m_folder).filePath(QStringLiteral("len%1.hvrb").arg(n));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), qint64(n));
        f.close();
        QCOMPARE(DbScanFileFolderTask::fileSha256Hex(path),
                 QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
    }
    // An unreadable file has the digest of no content, as before.
    QCOMPARE(DbScanFileFolderTask::fileSha256Hex(QDir(m_folder).filePath(QStringLiteral("missing.hvrb"))),
             QString::fromLatin1(QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256).toHex()));
}

void TestDbScan::missingFolderTouchesNothing()
{
    m_folder = m_tmp->filePath(QStringLiteral("nowhere"));
    QCOMPARE(scan(), QStringLiteral("Processed 0 files"));
    QVERIFY(!QFile::exists(m_db));
}

void TestDbScan::stopEndsOnlyTheCurrentRun()
{
    for (int i = 0; i < 4; ++i)
        writeEvg3Log(QDir(m_folder).filePath(QStringLiteral("rb1_%1.hvrb").arg(i)), zvkOneDive());
    DbScanFileFolderTask task(m_folder, m_db);
    // Runs in the scan thread, so the stop lands while the first file is processed.
    connect(
        &task, &DbScanFileFolderTask::sigProgressInfo, &task,
        [&task](const QString &t) {
            if (t == QLatin1String("Process file 1 of 4"))
                task.stop();
        },
        Qt::DirectConnection);
    QSignalSpy progress(&task, &DbScanFileFolderTask::sigProgressInfo);
    const auto start = [&task] { task.startScan(); };
    QVERIFY(testsupport::startAndWait(&task, &DbScanFileFolderTask::sigScanDone, start, 20000));
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Processed 1 files"));
    QVERIFY(task.wait(5000));
    // The next run goes through every file.
    task.disconnect(&task);
    QVERIFY(testsupport::startAndWait(&task, &DbScanFileFolderTask::sigScanDone, start, 20000));
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Processed 3 files"));
    QCOMPARE(sql3(m_db, "SELECT count(*) FROM Dives;"), QStringLiteral("4"));
}

void TestDbScan::stopRightAfterStart()
{
    // A stop that comes before the thread reaches its first line still ends
    // the run after one file, rather than after the whole folder.
    for (int i = 0; i < 40; ++i)
        writeEvg3Log(QDir(m_folder).filePath(QStringLiteral("rb1_%1.hvrb").arg(i)), zvkOneDive());
    DbScanFileFolderTask task(m_folder, m_db);
    QSignalSpy progress(&task, &DbScanFileFolderTask::sigProgressInfo);
    QVERIFY(testsupport::startAndWait(&task, &DbScanFileFolderTask::sigScanDone,
                                      [&task] {
                                          task.startScan();
                                          task.stop();
                                      },
                                      20000));
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Processed 1 files"));
}

void TestDbScan::scanAndReaderConcurrently()
{
    const int files = 120;
    for (int i = 0; i < files; ++i)
        writeEvg3Log(QDir(m_folder).filePath(QStringLiteral("rb%1_1.hvrb").arg(i)), zvkOneDive());
    // Make the tables first so the reader has something to read from the start.
    {
        DbScanFileFolderTask setup(m_folder, m_db);
        QVERIFY(setup.ensureTables());
    }
    DbScanFileFolderTask task(m_folder, m_db);
    std::atomic<bool> finished{false};
    std::atomic<int> reads{0}, failures{0}, torn{0};
    // The reader runs beside the scan as the dive list would, on its own connection.
    std::thread reader([&] {
        {
            RedboxTable red(m_db, QStringLiteral("reader_r"));
            while (!finished.load()) {
                QSqlQuery q(QSqlDatabase::database(QStringLiteral("reader_r")));
                // A file's dives are visible exactly when its parsed row is.
                if (!q.exec(QStringLiteral("SELECT count(*) FROM Redbox r WHERE (CASE WHEN parseCount > 0 THEN "
                                           "diveCount ELSE 0 END) != (SELECT count(*) FROM Dives d WHERE "
                                           "d.fkRedboxItem = r.fkRedbox)"))
                    || !q.next()) {
                    ++failures;
                    continue;
                }
                if (q.value(0).toInt() != 0)
                    ++torn;
                ++reads;
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("reader_r"));
    });
    // The reader reads before the scan starts and goes on through it: a scan
    // of these small logs can end before a thread just started opens its
    // connection.
    QVERIFY(waitUntil([&] { return reads.load() > 0 || failures.load() > 0; }, 20000));
    const bool ok = testsupport::startAndWait(&task, &DbScanFileFolderTask::sigScanDone,
                                              [&task] { task.startScan(); }, 60000);
    finished = true;
    reader.join();
    QVERIFY(ok);
    QVERIFY(reads.load() > 0);
    QCOMPARE(torn.load(), 0);
    QCOMPARE(failures.load(), 0);
    QCOMPARE(sql3(m_db, "SELECT count(*), sum(parseCount) FROM Redbox; SELECT count(*) FROM Dives;"),
             QStringLiteral("%1|%1\n%1").arg(files));
}

QTEST_GUILESS_MAIN(TestDbScan)
#include "tst_dbscan.moc"
