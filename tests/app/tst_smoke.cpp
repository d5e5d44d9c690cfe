// The real program, started as a user would, with a fixture home folder and
// both address variables unset, under the connect recorder: it makes its
// folders, shows its window, ends cleanly on SIGTERM with its window settings
// saved, and contacts nothing but loopback.
#include "core/crypttext.h"
#include "support/net/connectrecorder.h"
#include "support/testpaths.h"
#include "web/networkconfig.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TestSmoke : public QObject
{
    Q_OBJECT

private slots:
    void version();
    void loopbackParsing();
    void startRunStop();
};

void TestSmoke::version()
{
    QByteArray out;
    QCOMPARE(testsupport::runProcess(QStringLiteral(DORVANIK_BINARY), {QStringLiteral("--version")}, &out), 0);
    QCOMPARE(out.trimmed(), QByteArray("Dorvanik 1.44"));
}

void TestSmoke::loopbackParsing()
{
    // The recorder's own parsing, on lines as strace writes them. The outside
    // address is the unit's default one: the address the program would reach
    // for unless told otherwise, so the one the recorder must flag. It is only
    // text here.
    const QString unit = QString::fromLatin1(NetworkConfig::DefaultQ44Address);
    const QString trace = QStringLiteral(
        "12 connect(3, {sa_family=AF_INET, sin_port=htons(9), sin_addr=inet_addr(\"127.0.0.1\")}, 16) = -1\n"
        "12 connect(4, {sa_family=AF_INET6, sin6_port=htons(9), sin6_flowinfo=htonl(0), inet_pton(AF_INET6, \"::1\", "
        "&sin6_addr), sin6_scope_id=0}, 28) = -1\n"
        "13 connect(5, {sa_family=AF_UNIX, sun_path=\"/tmp/x\"}, 110) = 0\n"
        "13 connect(6, {sa_family=AF_INET, sin_port=htons(80), sin_addr=inet_addr(\"%1\")}, 16 <unfinished ...>\n"
        "14 connect(7, {sa_family=AF_INET6, sin6_port=htons(80), sin6_flowinfo=htonl(0), inet_pton(AF_INET6, "
        "\"::ffff:127.0.0.2\", &sin6_addr), sin6_scope_id=0}, 28) = 0\n").arg(unit);
    const QStringList all = testsupport::ConnectRecorder::parseTrace(trace);
    QCOMPARE(all, (QStringList{QStringLiteral("AF_INET 127.0.0.1"), QStringLiteral("AF_INET6 ::1"),
                               QStringLiteral("AF_INET ") + unit, QStringLiteral("AF_INET6 ::ffff:127.0.0.2")}));
    QStringList outside;
    for (const QString &a : all)
        if (!testsupport::ConnectRecorder::isLoopback(a))
            outside << a;
    QCOMPARE(outside, QStringList{QStringLiteral("AF_INET ") + unit});

    // And live: a program that knocks on a closed loopback port is seen doing so.
    if (!testsupport::ConnectRecorder::available())
        QSKIP("strace is not installed (tools/setup test installs it)");
    QTemporaryDir dir;
    testsupport::ConnectRecorder recorder(dir.path());
    const QString knock = QStringLiteral(
        "import socket\n"
        "s = socket.socket()\n"
        "try:\n    s.connect(('127.0.0.1', 9))\nexcept OSError:\n    pass\n");
    QVERIFY(recorder.start(testsupport::python(), {QStringLiteral("-c"), knock},
                           QProcessEnvironment::systemEnvironment()));
    QVERIFY(recorder.waitForFinished(60000));
    QCOMPARE(recorder.exitCode(), 0);
    QVERIFY(recorder.addresses().contains(QStringLiteral("AF_INET 127.0.0.1")));
    QVERIFY(recorder.nonLoopback().isEmpty());
}

void TestSmoke::startRunStop()
{
    if (!testsupport::ConnectRecorder::available())
        QSKIP("strace is not installed (tools/setup test installs it)");

    QTemporaryDir dir;
    const QString home = dir.path() + QStringLiteral("/home");
    const QString config = dir.path() + QStringLiteral("/config");
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.halvoryn/rb")));
    QVERIFY(QDir().mkpath(config));
    // Accepted before: the agreement does not hold the start.
    CryptText accepted;
    accepted.setText(QStringLiteral("Dorvanik_v1.44"));
    QCOMPARE(accepted.saveFile(home + QStringLiteral("/.halvoryn/rb/dorvanik.data")), 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DORVANIK_SERVER_URL"));
    env.remove(QStringLiteral("DORVANIK_Q44_ADDRESS"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The leak checker stops threads with ptrace, which strace already holds;
    // leaks of the window are checked by the in-process tests.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    const QString probe = dir.path() + QStringLiteral("/exposed");
    env.insert(QStringLiteral("DORVANIK_EXPOSE_PROBE"), probe);

    testsupport::ConnectRecorder recorder(dir.path());
    recorder.traceAlso(QStringLiteral("openat,clone,clone3"));
    QVERIFY(recorder.start(QStringLiteral(DORVANIK_BINARY), {}, env));
    const qint64 pid = recorder.programPid();
    QVERIFY(pid > 0);

    // The window is on screen, and 3 s later (past the start-up scans) the folders are there.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(probe), 60000);
    QTest::qWait(3000);
    for (const char *sub : {"/.halvoryn/rb/fw", "/.halvoryn/rb/dive", "/.halvoryn/rb/plan"})
        QVERIFY2(QFileInfo(home + QLatin1String(sub)).isDir(), sub);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home + QStringLiteral("/.halvoryn/rb/dorvanik.db")), 30000);

    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QVERIFY(recorder.waitForFinished(60000));
    QVERIFY2(recorder.exitedNormally(), recorder.errors().right(2000).constData());
    QCOMPARE(recorder.exitCode(), 0);

    QSettings saved(config + QStringLiteral("/Halvoryn/Dorvanik.conf"), QSettings::IniFormat);
    for (const char *key : {"mainWindowGeometry", "mainWindowState", "selection", "track_select", "bt_port"})
        QVERIFY2(saved.contains(QLatin1String(key)), key);
    QCOMPARE(saved.value(QStringLiteral("selection")).toString(), QStringLiteral("0"));
    QCOMPARE(saved.value(QStringLiteral("bt_port")).toString(), QStringLiteral("COM1"));

    QVERIFY(QFile::exists(recorder.tracePath()));
    QVERIFY2(recorder.nonLoopback().isEmpty(), qPrintable(recorder.nonLoopback().join(QLatin1Char(','))));

    // The HTTP library is set up (it reads the TLS library's configuration
    // then) before the program starts a thread of its own: its set-up is not
    // safe beside other threads.
    QFile trace(recorder.tracePath());
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(trace.readAll()).split(QLatin1Char('\n'));
    const QRegularExpression threadStart(QStringLiteral("^\\d+\\s+clone3?\\("));
    int setUpAt = -1, firstThreadAt = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (setUpAt < 0 && lines[i].contains(QLatin1String("openat(")) && lines[i].contains(QLatin1String("openssl.cnf")))
            setUpAt = i;
        if (firstThreadAt < 0 && threadStart.match(lines[i]).hasMatch())
            firstThreadAt = i;
    }
    QVERIFY(setUpAt >= 0);
    QVERIFY(firstThreadAt > 0);
    QVERIFY2(setUpAt < firstThreadAt, qPrintable(lines.value(firstThreadAt)));
}

QTEST_GUILESS_MAIN(TestSmoke)
#include "tst_smoke.moc"
