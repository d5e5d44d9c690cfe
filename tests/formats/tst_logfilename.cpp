// Log-file names: the two readings of a name in use, and the names the
// download writers give new logs.
#include "formats/logfilename.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace LogFileName;

class TstLogFileName : public QObject
{
    Q_OBJECT

private slots:
    void readings_data();
    void readings();
    void writerNames();
    void uniquePathNeverReusesAName();
    void q44SyncIndex_data();
    void q44SyncIndex();
};

void TstLogFileName::readings_data()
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

void TstLogFileName::readings()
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

void TstLogFileName::writerNames()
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

void TstLogFileName::uniquePathNeverReusesAName()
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

void TstLogFileName::q44SyncIndex_data()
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

void TstLogFileName::q44SyncIndex()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QFETCH(quint32, index);
    quint32 got = 0;
    QCOMPARE(q44LogIndex(name, 1234, &got), ok);
    QCOMPARE(got, index);
}

QTEST_GUILESS_MAIN(TstLogFileName)
#include "tst_logfilename.moc"
