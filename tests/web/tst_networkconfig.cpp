// Where the program may connect: defaults, accepted overrides, and values
// that cannot be used, which count as unset and are reported.
#include "web/networkconfig.h"

#include <QtTest>

class TestNetworkconfig : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void fromEnvironment_data();
    void fromEnvironment();
    void endpoints();
};

void TestNetworkconfig::defaults()
{
    const NetworkConfig c = NetworkConfig::fromEnvironment(QProcessEnvironment());
    QVERIFY(!c.hasServer());
    QVERIFY(c.serverEndpoint(QStringLiteral("/hvr/hvr_config.xml")).isEmpty());
    QCOMPARE(c.q44Address, QString::fromLatin1(NetworkConfig::DefaultQ44Address));
    QCOMPARE(c.q44WebUrl(), QStringLiteral("http://%1").arg(NetworkConfig::DefaultQ44Address));
    QVERIFY(QUrl(c.homePageUrl).host().endsWith(QStringLiteral(".invalid")));
    QVERIFY(c.supportMail.endsWith(QStringLiteral(".invalid")));
    QCOMPARE(c.homePageHost(), QStringLiteral("www.halvoryn.invalid"));
    QCOMPARE(c.requestTimeoutMs, 30000);
    QVERIFY(c.problems.isEmpty());
}

void TestNetworkconfig::fromEnvironment_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("q44");
    QTest::addColumn<QString>("expectServer");  // empty: no server
    QTest::addColumn<QString>("expectQ44");
    QTest::addColumn<int>("problems");

    const QString unit = QString::fromLatin1(NetworkConfig::DefaultQ44Address);
    QTest::newRow("loopback stand-ins") << QStringLiteral("http://127.0.0.1:8080/") << QStringLiteral("127.0.0.1:9000")
                                        << QStringLiteral("http://127.0.0.1:8080") << QStringLiteral("127.0.0.1:9000") << 0;
    QTest::newRow("https without port, blanks around") << QStringLiteral("  https://127.0.0.1  ") << QStringLiteral(" localhost ")
                                                       << QStringLiteral("https://127.0.0.1") << QStringLiteral("localhost") << 0;
    QTest::newRow("v6 with port") << QString() << QStringLiteral("[::1]:8080") << QString() << QStringLiteral("[::1]:8080") << 0;
    QTest::newRow("unset both") << QString() << QString() << QString() << unit << 0;
    QTest::newRow("server: other scheme") << QStringLiteral("ftp://127.0.0.1/") << QString() << QString() << unit << 1;
    QTest::newRow("server: no host") << QStringLiteral("http://") << QString() << QString() << unit << 1;
    QTest::newRow("server: with a path") << QStringLiteral("http://127.0.0.1/x/y") << QString() << QString() << unit << 1;
    QTest::newRow("server: user info") << QStringLiteral("http://u:p@127.0.0.1/") << QString() << QString() << unit << 1;
    QTest::newRow("server: not a url") << QStringLiteral("127.0.0.1 8080") << QString() << QString() << unit << 1;
    QTest::newRow("q44: url instead of address") << QString() << QStringLiteral("http://127.0.0.1/") << QString() << unit << 1;
    QTest::newRow("q44: port out of range") << QString() << QStringLiteral("127.0.0.1:70000") << QString() << unit << 1;
    QTest::newRow("q44: path") << QString() << QStringLiteral("127.0.0.1/admin") << QString() << unit << 1;
    QTest::newRow("q44: bad v6") << QString() << QStringLiteral("[12.3]:80") << QString() << unit << 1;
    QTest::newRow("both bad") << QStringLiteral("gopher://x") << QStringLiteral("a b") << QString() << unit << 2;
}

void TestNetworkconfig::fromEnvironment()
{
    QFETCH(QString, server);
    QFETCH(QString, q44);
    QFETCH(QString, expectServer);
    QFETCH(QString, expectQ44);
    QFETCH(int, problems);

    QProcessEnvironment env;
    if (!server.isNull())
        env.insert(QStringLiteral("DORVANIK_SERVER_URL"), server);
    if (!q44.isNull())
        env.insert(QStringLiteral("DORVANIK_Q44_ADDRESS"), q44);
    const NetworkConfig c = NetworkConfig::fromEnvironment(env);
    QCOMPARE(c.hasServer(), !expectServer.isEmpty());
    if (!expectServer.isEmpty())
        QCOMPARE(c.serverUrl.toString(), expectServer);
    QCOMPARE(c.q44Address, expectQ44);
    QCOMPARE(c.problems.size(), problems);
    for (const QString &p : c.problems)
        QVERIFY(p.contains(QStringLiteral("DORVANIK_")) && p.contains(QStringLiteral("malformed")));
}

void TestNetworkconfig::endpoints()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("DORVANIK_SERVER_URL"), QStringLiteral("http://127.0.0.1:8123/"));
    const NetworkConfig c = NetworkConfig::fromEnvironment(env);
    QCOMPARE(c.serverEndpoint(QStringLiteral("/hvr/hvr_config.xml")),
             QUrl(QStringLiteral("http://127.0.0.1:8123/hvr/hvr_config.xml")));
    QCOMPARE(c.serverEndpoint(QStringLiteral("/ServiceWeb/Upload_v2")).path(), QStringLiteral("/ServiceWeb/Upload_v2"));
}

QTEST_GUILESS_MAIN(TestNetworkconfig)
#include "tst_networkconfig.moc"
