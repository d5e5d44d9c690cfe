#include "core/datetime2000.h"

#include <QtTest>

// Runs under several TZ settings (see CMakeLists.txt); DORVANIK_TEST_UTC_OFFSET
// tells the test the offset of that zone in seconds, so the expected values do
// not come from the code under test.
class TestDateTime2000 : public QObject
{
    Q_OBJECT
private slots:
    void fixedTexts_data();
    void fixedTexts();
    void boundaries();
    void invalidTime();
    void localText();
    void addDays();
    void nowBigEndian();
};

void TestDateTime2000::fixedTexts_data()
{
    QTest::addColumn<uint>("seconds");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("iso");
    QTest::newRow("epoch") << 0u << "2000-01-01 00:00:00" << "20000101_000000" << "2000-01-01T00:00:00Z";
    // 2021-07-04 13:05:09 UTC is Unix 1625403909.
    QTest::newRow("summer") << (1625403909u - 946684800u) << "2021-07-04 13:05:09" << "20210704_130509"
                            << "2021-07-04T13:05:09Z";
    QTest::newRow("last") << 3348282495u << "2106-02-07 06:28:15" << "21060207_062815" << "2106-02-07T06:28:15Z";
}

void TestDateTime2000::fixedTexts()
{
    QFETCH(uint, seconds);
    QFETCH(QString, text);
    QFETCH(QString, stamp);
    QFETCH(QString, iso);
    DateTime2000 t(seconds);
    QCOMPARE(t.toText(), text);
    QCOMPARE(t.toFileStamp(), stamp);
    QCOMPARE(t.toIsoText(), iso);
    QCOMPARE(t.toIsoDate(), iso);
    QCOMPARE(t.toTextMs(), text + ".000");
    QCOMPARE(t.toSeconds(), seconds);
}

void TestDateTime2000::boundaries()
{
    QCOMPARE(DateTime2000(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC)).toSeconds(), 0u);
    QCOMPARE(DateTime2000(QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1), Qt::UTC)).toSeconds(), 1u);
    QCOMPARE(DateTime2000(QDateTime(QDate(1960, 1, 1), QTime(0, 0), Qt::UTC)).toSeconds(), 0u);
    // Past the 32-bit Unix range the count reads as the largest one.
    QCOMPARE(DateTime2000(QDateTime(QDate(2200, 1, 1), QTime(0, 0), Qt::UTC)).toSeconds(), 3348282495u);
    QCOMPARE(DateTime2000(0u).toTextMsPlus(1500), QStringLiteral("2000-01-01 00:00:01.500"));
    // A count past 2106 wraps as the units' counters do.
    QCOMPARE(DateTime2000(3348282496u).toText(), QStringLiteral("1970-01-01 00:00:00"));
}

void TestDateTime2000::invalidTime()
{
    DateTime2000 t;
    t.setFromText(QStringLiteral("not a date"));
    QCOMPARE(t.toSeconds(), 3348282495u);
    QVERIFY(t.toText().isEmpty());
    QVERIFY(t.toFileStamp().isEmpty());
    QVERIFY(t.toIsoText().isEmpty());
    QVERIFY(t.toLocalText().isEmpty());
}

void TestDateTime2000::localText()
{
    const int offset = qEnvironmentVariableIntValue("DORVANIK_TEST_UTC_OFFSET");
    DateTime2000 t;
    t.setFromText(QStringLiteral("2000-01-01 01:00:00"));
    QCOMPARE(qint64(t.toSeconds()), qint64(3600 - offset));
    QCOMPARE(t.dateTime.timeSpec(), Qt::UTC);
    QCOMPARE(t.toLocalText(), QStringLiteral("2000-01-01 01:00:00"));
    DateTime2000 u(QDateTime(QDate(2000, 1, 1), QTime(1, 0), Qt::LocalTime));
    QCOMPARE(u.toText(), QDateTime::fromSecsSinceEpoch(946684800 + 3600 - offset, Qt::UTC)
                             .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

void TestDateTime2000::addDays()
{
    DateTime2000 t(86400u);
    t.addDays(-1);
    QCOMPARE(t.toSeconds(), 0u);
}

void TestDateTime2000::nowBigEndian()
{
    const uint before = DateTime2000::nowSeconds();
    QByteArray b("x");
    DateTime2000::appendNowBigEndian(b);
    const uint after = DateTime2000::nowSeconds();
    QCOMPARE(b.size(), 5);
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + 1);
    const uint v = uint(p[0]) << 24 | uint(p[1]) << 16 | uint(p[2]) << 8 | p[3];
    QVERIFY(v >= before && v <= after);
    const qint64 unixNow = QDateTime::currentSecsSinceEpoch();
    QVERIFY(qAbs(qint64(after) - (unixNow - 946684800)) <= 1);
}

QTEST_GUILESS_MAIN(TestDateTime2000)
#include "tst_datetime2000.moc"
