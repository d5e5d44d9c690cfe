// The newest Q44 system image by the version in its file name.
#include "wifi/q44firmwarefolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestQ44firmwarefolder : public QObject
{
    Q_OBJECT

private slots:
    void versionFromFileName_data();
    void versionFromFileName();
    void findNewest();
    void newestByNumberAndTies();
    void fieldReaders_data();
    void fieldReaders();
};

void TestQ44firmwarefolder::versionFromFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("version");
    QTest::newRow("plain") << QStringLiteral("fw-v2.5.1-q44v1-20240101.hvrm") << 0x020501u;
    QTest::newRow("two-digit parts") << QStringLiteral("fw-v10.12.3-q44v1x.hvrm") << 0x0A0C03u;
    QTest::newRow("zero patch") << QStringLiteral("fw-v1.0.0-q44v1.hvrm") << 0x010000u;
    QTest::newRow("other family") << QStringLiteral("fw-v2.5.1-q61v1.hvrm") << 0u;
    QTest::newRow("other extension") << QStringLiteral("fw-v2.5.1-q44v1.hvrb") << 0u;
    QTest::newRow("no v prefix") << QStringLiteral("fw-2.5.1-q44v1.hvrm") << 0u;
    // Missing or unreadable parts count 0, minor and patch keep their low byte:
    // images already on disk are named this way and must keep their order.
    QTest::newRow("two parts") << QStringLiteral("fw-v2.5-q44v1.hvrm") << 0x020500u;
    QTest::newRow("not a number") << QStringLiteral("fw-v2.x.1-q44v1.hvrm") << 0x020001u;
    QTest::newRow("minor wraps") << QStringLiteral("fw-v1.256.0-q44v1.hvrm") << 0x010000u;
    QTest::newRow("wide major") << QStringLiteral("fw-v300.1.2-q44v1-x.hvrm") << 0x12C0102u;
    QTest::newRow("upper case") << QStringLiteral("FW-v1.2.3-q44v1-x.hvrm") << 0u;
    QTest::newRow("upper case suffix") << QStringLiteral("fw-v1.2.3-q44v1-x.HVRM") << 0u;
    QTest::newRow("q44v2 system") << QStringLiteral("fw-v2.0.0-q44v2-20220101_000000.hvrm") << 0u;
    QTest::newRow("too few fields") << QStringLiteral("fw-v2.5.1.hvrm") << 0u;
}

void TestQ44firmwarefolder::versionFromFileName()
{
    QFETCH(QString, name);
    QFETCH(uint, version);
    QCOMPARE(Q44FirmwareFolder::versionFromFileName(name), version);
}

void TestQ44firmwarefolder::findNewest()
{
    Q44FirmwareFolder finder;
    QCOMPARE(finder.findNewest(), -1);

    QTemporaryDir dir;
    finder.m_folder = dir.path();
    QCOMPARE(finder.findNewest(), 0);
    QVERIFY(finder.m_fileName.isEmpty());

    // Newest by version, not by name order; a folder and a link with the
    // right names do not count, nor does a name that hides the pattern.
    for (const char *name : {"fw-v2.10.0-q44v1-a.hvrm", "fw-v2.9.9-q44v1-b.hvrm", "fw-v2.10.1-q44v1-c.hvrm",
                             ".fw-v8.0.0-q44v1-hidden.hvrm",
                             "fw-v9.9.9-q61v1.hvrm", "notes.txt"}) {
        QFile f(dir.path() + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/fw-v3.0.0-q44v1-dir.hvrm")));
    QVERIFY(QFile::link(dir.path() + QStringLiteral("/notes.txt"), dir.path() + QStringLiteral("/fw-v4.0.0-q44v1-l.hvrm")));
    QCOMPARE(finder.findNewest(), 0);
    QCOMPARE(finder.m_fileName, QStringLiteral("fw-v2.10.1-q44v1-c.hvrm"));

    finder.m_folder = dir.path() + QStringLiteral("/missing");
    QCOMPARE(finder.findNewest(), 0);
    QVERIFY(finder.m_fileName.isEmpty());
}

void TestQ44firmwarefolder::newestByNumberAndTies()
{
    QTemporaryDir dir;
    Q44FirmwareFolder finder;
    finder.m_folder = dir.path();
    for (const char *name : {"fw-v1.9.9-q44v1-20211231_235959.hvrm", "fw-v1.10.0-q44v1-20210101_000000.hvrm",
                             "fw-v1.10.0-q44v1-20200101_000000.hvrm", "FW-v9.0.0-q44v1-20200101_000000.hvrm",
                             "fw-v9.0.0-q44v2-20200101_000000.hvrm", "fw-v0.0.0-q44v1-20200101_000000.hvrm"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(finder.findNewest(), 0);
    QCOMPARE(finder.m_fileName, QStringLiteral("fw-v1.10.0-q44v1-20200101_000000.hvrm"));
    QCOMPARE(finder.findVersion(QStringLiteral("v1.10.0")), 0);
    QCOMPARE(finder.m_fileName, QStringLiteral("fw-v1.10.0-q44v1-20210101_000000.hvrm"));
    QCOMPARE(finder.findVersion(QString()), -1);
    QVERIFY(finder.m_fileName.isEmpty());
}

void TestQ44firmwarefolder::fieldReaders_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QDateTime>("built");
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0);
    const QDateTime t(QDate(2021, 3, 4), QTime(10, 11, 12));
    QTest::newRow("in the firmware folder") << QStringLiteral("/home/u/.halvoryn/rb/fw/fw-v1.2.3-q44v1-20210304_101112.hvrm")
                                            << "v1.2.3" << "q44v1" << t;
    // A "-" in a folder name must not shift the fields of the file's name.
    QTest::newRow("folder a-b") << QStringLiteral("/tmp/a-b/fw-v1.2.3-q44v1-20210304_101112.hvrm") << "v1.2.3"
                                << "q44v1" << t;
    QTest::newRow("other system") << QStringLiteral("fw-v2.0.0-q44v2-20220101_000000.hvrm") << "v2.0.0" << "q44v2"
                                  << QDateTime(QDate(2022, 1, 1), QTime(0, 0));
    QTest::newRow("bad time") << QStringLiteral("fw-v1.2.3-q44v1-2021_x.hvrm") << "v1.2.3" << "q44v1" << QDateTime();
    QTest::newRow("extra field") << QStringLiteral("fw-v1.2.3-q44v1-x-20210304_101112.hvrm") << QString()
                                 << QString() << epoch;
    QTest::newRow("not an image") << QStringLiteral("fw-v1.2.3-q44v1-20210304_101112.hvrb") << QString()
                                  << QString() << epoch;
}

void TestQ44firmwarefolder::fieldReaders()
{
    QFETCH(QString, path);
    QFETCH(QString, version);
    QFETCH(QString, system);
    QFETCH(QDateTime, built);
    QCOMPARE(Q44FirmwareFolder::imageVersionText(path), version);
    QCOMPARE(Q44FirmwareFolder::imageSystemName(path), system);
    QCOMPARE(Q44FirmwareFolder::imageBuildTime(path), built);
}

QTEST_GUILESS_MAIN(TestQ44firmwarefolder)
#include "tst_q44firmwarefolder.moc"
