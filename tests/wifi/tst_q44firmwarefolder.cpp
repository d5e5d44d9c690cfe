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
    QTest::newRow("two parts") << QStringLiteral("fw-v2.5-q44v1.hvrm") << 0u;
    QTest::newRow("not a number") << QStringLiteral("fw-v2.x.1-q44v1.hvrm") << 0u;
    QTest::newRow("part too large") << QStringLiteral("fw-v2.256.1-q44v1.hvrm") << 0u;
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
    QVERIFY(finder.m_selectedFile.isEmpty());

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
    QCOMPARE(finder.m_selectedFile, QStringLiteral("fw-v2.10.1-q44v1-c.hvrm"));

    finder.m_folder = dir.path() + QStringLiteral("/missing");
    QCOMPARE(finder.findNewest(), 0);
    QVERIFY(finder.m_selectedFile.isEmpty());
}

QTEST_GUILESS_MAIN(TestQ44firmwarefolder)
#include "tst_q44firmwarefolder.moc"
