// Log-file names: the two readings of a name in use, and the names the
// download writers give new logs.
#include "formats/chunkfile.h"
#include "formats/eventrecord.h"
#include "formats/logfilename.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace LogFileName;

class TestLogFileName : public QObject
{
    Q_OBJECT

private slots:
    void readings_data();
    void readings();
    void writerNames();
    void uniquePathNeverReusesAName();
    void newLogNames_data();
    void newLogNames();
    void savingNeverReplacesALog();
    void q44SyncIndex_data();
    void q44SyncIndex();
};

void TestLogFileName::readings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("baseSerial");   // scan: base name, prefix skipped
    QTest::addColumn<QString>("baseNumber");
    QTest::addColumn<QString>("fullNumber");   // folder list: whole name
    QTest::addColumn<QString>("decimalSerial"); // empty when the decimal reading fails
    QTest::addColumn<quint32>("hexSerial");
    const int rb = int(Family::Backpack), q44 = int(Family::Q44), dive = int(Family::Q44Dive);
    QTest::newRow("backpack hex") << "rb0001A2B3_12_3.hvrb" << rb << "0001A2B3" << "12" << "12" << ""
                                  << 0x1A2B3u;
    QTest::newRow("backpack digits") << "rb00012345_7.hvrb" << rb << "00012345" << "7" << "7.hvrb" << "12345"
                                     << 0x12345u;
    QTest::newRow("q44") << "q44-1234_56.hvrb" << q44 << "1234" << "56" << "56.hvrb" << "" << 0u;
    QTest::newRow("q44 dive") << "q44-1234_dive_7.hvrb" << dive << "1234" << "7" << "7.hvrb" << "" << 0u;
    QTest::newRow("q44 dated") << "q44-1234_8_20240101.hvrb" << q44 << "1234" << "8" << "8" << "" << 0u;
    QTest::newRow("other") << "dive.hvrb" << int(Family::Other) << "" << "" << "" << "" << 0u;
}

void TestLogFileName::readings()
{
    QFETCH(QString, name);
    QFETCH(int, family);
    QFETCH(QString, baseSerial);
    QFETCH(QString, baseNumber);
    QFETCH(QString, fullNumber);
    QFETCH(QString, decimalSerial);
    QFETCH(quint32, hexSerial);
    const Fields base = fieldsOfBaseName(name);
    const Fields full = fieldsOfFullName(name);
    QCOMPARE(int(base.family), family);
    QCOMPARE(int(full.family), family);
    QCOMPARE(base.serial, baseSerial);
    QCOMPARE(base.number, baseNumber);
    QCOMPARE(full.number, fullNumber);
    if (family == int(Family::Backpack)) {
        qint64 sn = -1;
        QCOMPARE(backpackSerialAsDecimal(base.serial, &sn), !decimalSerial.isEmpty());
        if (!decimalSerial.isEmpty())
            QCOMPARE(QString::number(sn), decimalSerial);
        QCOMPARE(backpackSerialAsHex(full.serial), hexSerial);
    }
    // A copied log keeps its download prefix; the scan reads from its "rb".
    QCOMPARE(fieldsOfBaseName(QStringLiteral("Dorvanik_") + name).serial,
             family == int(Family::Backpack) ? baseSerial : QString());
}

void TestLogFileName::writerNames()
{
    const QDateTime start(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC);
    QCOMPARE(backpackName(0x0012ABCD, 7, 1200, start), QStringLiteral("rb0012ABCD_7_1200_20240305_102030"));
    QCOMPARE(backpackName(0x0012ABCD, 7, 1200, start) + timeoutSuffix(),
             QStringLiteral("rb0012ABCD_7_1200_20240305_102030_timeout"));
    QCOMPARE(backpackName(0xABC, 4294967295u, 0), QStringLiteral("rb00000ABC_4294967295_0"));
    // The stamp is the UTC reading whatever zone the time is held in.
    QCOMPARE(backpackFallbackName(0x1F, 3, start.toOffsetFromUtc(3600)), QStringLiteral("rb0000001F_3_20240305_1020"));
    QCOMPARE(q44Name(1234, 5, 60), QStringLiteral("q44-1234_5_60"));
    QCOMPARE(q44Name(1234, 5, 60, start), QStringLiteral("q44-1234_5_60_20240305_102030"));
    QCOMPARE(q44FallbackName(-1, 2, start), QStringLiteral("q44--1_2_20240305_1020"));
    QCOMPARE(q44NameFilter(1234), QStringLiteral("q44-1234_*.hvrb"));
}

void TestLogFileName::uniquePathNeverReusesAName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = dir.filePath(QStringLiteral("rb0012ABCD_7_1200"));
    const auto touch = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    QCOMPARE(uniqueFilePath(base, QStringLiteral(".hvrb")), base + QStringLiteral(".hvrb"));
    QVERIFY(touch(base + QStringLiteral(".hvrb")));
    QCOMPARE(uniqueFilePath(base, QStringLiteral(".hvrb")), base + QStringLiteral("(1).hvrb"));
    for (int n = 1; n <= 98; ++n)
        QVERIFY(touch(base + QStringLiteral("(%1).hvrb").arg(n)));
    QCOMPARE(uniqueFilePath(base, QStringLiteral(".hvrb")), base + QStringLiteral("(99).hvrb"));
    QVERIFY(touch(base + QStringLiteral("(99).hvrb")));
    QCOMPARE(uniqueFilePath(base, QStringLiteral(".hvrb")), QString());
}

using Rows = QVector<EvgEntry>;
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(LogFileName::Writer)

// Start 2024-03-05 10:20:30 UTC in seconds since 2000.
static constexpr quint32 kStart = 762949230u;

void TestLogFileName::newLogNames_data()
{
    QTest::addColumn<LogFileName::Writer>("writer");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<int>("fill"); // filler entries appended (code 0x200)
    QTest::addColumn<bool>("timeout");
    QTest::addColumn<QString>("base");
    QTest::addColumn<quint32>("serial");
    const auto bt = LogFileName::Writer::Bluetooth;
    const auto zvk = LogFileName::Writer::CanBackpack;
    const auto q44 = LogFileName::Writer::CanQ44;
    const quint32 sn = 0x0012ABCD;

    // The clock entry comes 30 s into the log: the start is its value less 30.
    const Rows dated{{0, 0x100, 7}, {30, 0x1B4, kStart + 30}};
    QTest::newRow("bt dated") << bt << dated << 1198 << false << "rb0012ABCD_7_1200_20240305_102030" << sn;
    QTest::newRow("bt timeout") << bt << dated << 1198 << true << "rb0012ABCD_7_1200_20240305_102030_timeout" << sn;
    QTest::newRow("bt no log number: fallback")
        << bt << Rows{{30, 0x1B4, kStart}} << 5 << false << "rb0012ABCD_9_20261212_1630" << sn;
    QTest::newRow("bt fallback timeout") << bt << Rows{} << 0 << true << "rb0012ABCD_9_20261212_1630_timeout" << sn;
    QTest::newRow("bt clock not past its seconds: no date")
        << bt << Rows{{0, 0x100, 7}, {40, 0x1B4, 40}} << 0 << false << "rb0012ABCD_7_2" << sn;
    QTest::newRow("bt reads no 0x1E8")
        << bt << Rows{{0, 0x100, 7}, {0, 0x1E8, kStart}} << 0 << false << "rb0012ABCD_7_2" << sn;
    QTest::newRow("erased end counts the entries before it")
        << bt << Rows{{0, 0x100, 7}, {0, 0x200, 1}, {0, 0x200, 2}, {0, 0xFFFF, 0xFFFFFFFF}, {0, 0xFFFF, 0xFFFFFFFF}}
        << 0 << false << "rb0012ABCD_7_3" << sn;
    QTest::newRow("only the first 0xFFFF entry is looked at")
        << zvk << Rows{{0, 0x100, 7}, {0, 0xFFFF, 5}, {0, 0xFFFF, 0xFFFFFFFF}} << 0 << false << "rb0012ABCD_7_3"
        << sn;
    QTest::newRow("can: later clock wins, seconds of the last found")
        << zvk << Rows{{0, 0x100, 2}, {10, 0x1B4, kStart}, {60, 0x1E8, kStart + 60}} << 0 << false
        << "rb0012ABCD_2_3_20240305_102030" << sn;
    QTest::newRow("can: 0x5002 names the serial and gives the seconds")
        << zvk << Rows{{0, 0x100, 2}, {10, 0x1B4, kStart + 90}, {90, 0x5002, 0x00BEEF01}} << 0 << false
        << "rb00BEEF01_2_3_20240305_102030" << quint32(0x00BEEF01);
    QTest::newRow("can: erased 0x5002 keeps the serial")
        << zvk << Rows{{0, 0x100, 2}, {10, 0x1B4, kStart + 90}, {90, 0x5002, 0xFFFFFFFF}} << 0 << false
        << "rb0012ABCD_2_3_20240305_102030" << sn;
    QTest::newRow("can: no date when s >= t")
        << zvk << Rows{{0, 0x100, 2}, {500, 0x1B4, 400}} << 0 << false << "rb0012ABCD_2_2" << sn;
    QTest::newRow("can: no clock at all") << zvk << Rows{{0, 0x100, 2}} << 0 << false << "rb0012ABCD_2_1" << sn;
    QTest::newRow("q44") << q44 << Rows{{0, 0x100, 4}, {5, 0x8051, kStart + 8}, {8, 0x8050, 123456}} << 0 << false
                         << "q44-123456_4_3_20240305_102030" << quint32(123456);
    QTest::newRow("q44 takes any serial, later clock 0x800D")
        << q44 << Rows{{0, 0x100, 4}, {5, 0x8051, 100}, {9, 0x800D, kStart + 9}, {9, 0x8050, 0xFFFFFFFF}} << 0
        << false << "q44--1_4_4_20240305_102030" << quint32(0xFFFFFFFF);
    QTest::newRow("q44 fallback") << q44 << Rows{{0, 0x200, 1}} << 0 << false << "q44-1223629_9_20261212_1630"
                                  << sn;
}

void TestLogFileName::newLogNames()
{
    QFETCH(LogFileName::Writer, writer);
    QFETCH(Rows, rows);
    QFETCH(int, fill);
    QFETCH(bool, timeout);
    QFETCH(QString, base);
    QFETCH(quint32, serial);
    EvgList2 events;
    for (const EvgEntry &e : rows)
        events.append(e);
    for (int i = 0; i < fill; ++i)
        events.append(quint16(100 + i), 0x200, quint32(i));
    const QDateTime now(QDate(2026, 12, 12), QTime(16, 30, 59), Qt::UTC);
    const NewLogName name = newLogName(writer, events, 0x0012ABCD, 9, now, timeout);
    QCOMPARE(name.base, base);
    QCOMPARE(name.serial, serial);
}

// With every name of a log taken, the log fails and no existing file changes.
void TestLogFileName::savingNeverReplacesALog()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ChunkFile file;
    qbbchunks chunk;
    chunk.init(ChunkTag::TEXT);
    chunk.data = QByteArray("new log");
    file.addChunk(chunk);

    const QString base = QStringLiteral("rb0012ABCD_7_1200_20240305_102030");
    SaveResult first = saveNewLog(file, dir.path(), base);
    QCOMPARE(first.rc, 0);
    QCOMPARE(first.path, dir.filePath(base + QStringLiteral(".hvrb")));
    SaveResult second = saveNewLog(file, dir.path(), base);
    QCOMPARE(second.rc, 0);
    QCOMPARE(second.path, dir.filePath(base + QStringLiteral("(1).hvrb")));

    QMap<QString, QByteArray> digests;
    for (int n = 2; n <= 99; ++n) {
        QFile f(dir.filePath(base + QStringLiteral("(%1).hvrb").arg(n)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old log " + QByteArray::number(n));
    }
    const QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(names.size(), 100);
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        digests.insert(name, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    const SaveResult refused = saveNewLog(file, dir.path(), base);
    QCOMPARE(refused.rc, NamesTaken);
    QVERIFY(refused.path.isEmpty());
    QVERIFY(refused.error.contains(base));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), names); // nothing left behind
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256), digests.value(name));
    }

    // A folder that cannot be written fails the log with a text.
    const SaveResult nowhere = saveNewLog(file, dir.filePath(QStringLiteral("missing")), base);
    QVERIFY(nowhere.rc < 0);
    QVERIFY(!nowhere.error.isEmpty());
}

void TestLogFileName::q44SyncIndex_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("index");
    QTest::newRow("log 7") << "q44-1234_7_a.hvrb" << true << 7u;
    QTest::newRow("index last") << "q44-1234_9.hvrb" << true << 9u;
    QTest::newRow("upper case") << "Q44-1234_3_x.hvrb" << false << 0u;
    QTest::newRow("other unit") << "q44-12345_7_a.hvrb" << false << 0u;
    QTest::newRow("no index") << "q44-1234.hvrb" << false << 0u;
    QTest::newRow("index not a number") << "q44-1234_dive_7.hvrb" << false << 0u;
}

void TestLogFileName::q44SyncIndex()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QFETCH(quint32, index);
    quint32 got = 0;
    QCOMPARE(q44LogIndex(name, 1234, &got), ok);
    QCOMPARE(got, index);
}

QTEST_GUILESS_MAIN(TestLogFileName)
#include "tst_logfilename.moc"
