// The Q44 unit's HTTP client: its page parsers, and real exchanges with the
// loopback stand-in of the unit, including the faults it must survive.
#include "formats/redboxlogfile.h"
#include "support/detector.h"
#include "support/timergaps.h"
#include "support/waits.h"
#include "support/web/peakmemory.h"
#include "support/wifi/q44httpsim.h"
#include "web/httpexchange.h"
#include "wifi/q44webfilehandling.h"
#include "wifi/q44webthread.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <QTemporaryDir>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using testsupport::Q44HttpSim;

namespace {

QByteArray sha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every file under root with its content hash.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out.insert(p, sha256(p));
    }
    return out;
}

// A GET as a browser makes it, by Qt's own HTTP client rather than the
// program's; status 0 when no answer came.
struct Fetched {
    int status = 0;
    QByteArray type;
    QByteArray body;
};
Fetched fetch(QNetworkAccessManager &net, const QUrl &url)
{
    std::unique_ptr<QNetworkReply> reply(net.get(QNetworkRequest(url)));
    Fetched out;
    if (!waitUntil([&] { return reply->isFinished(); }, 20000))
        return out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.type = reply->rawHeader("Content-Type");
    out.body = reply->readAll();
    return out;
}

// What takes a fraction of a second here may take a few on a loaded CI
// machine; the faults these bounds catch take minutes.
constexpr qint64 SlowMachineMs = 5000;

} // namespace

class TestQ44webfilehandling : public QObject
{
    Q_OBJECT

private:
    Q44HttpSim m_sim;
    NetworkConfig m_config;

    static Q44WebFileHandling::Timeouts quick()
    {
        Q44WebFileHandling::Timeouts t;
        t.systemInfo = t.command = t.list = t.range = 2;
        return t;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sim.startServer());
        m_config.q44Address = m_sim.address();
    }
    void init() { m_sim.clearRequests(); }

    void systemPage_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("info");
        QTest::newRow("unit page") << Q44HttpSim::systemPageFor(1234)
                                   << QStringLiteral("SN:Q44-1234\nRTC_UTC:2024-05-01 10:11:12\n"
                                                     "SYS_NAME:q44v1\nSYS_BUILD:2024-04-01 10:00\nSYS_TAG:2023.02\nSYS_BR:main\n"
                                                     "APP_DATE:2024-04-02\nAPP_VER:1.2.3\nAPP_HEX:0x10203");
        QTest::newRow("label on the last line gives nothing")
            << QByteArray("<p>UUID</p><p>abc</p><p>SN</p>") << QStringLiteral("STM_UUID:abc");
        QTest::newRow("empty value after a label") << QByteArray("<table><tr><td>SN</td><td></td></tr>"
                                                                 "<tr><td>PCB version</td><td>3</td></tr></table>")
                                                   << QStringLiteral("SN:\nSTM_PCB:3");
        QTest::newRow("labels match exactly") << QByteArray("<p>SN:</p><p>x</p><p>sn</p><p>y</p>") << QString();
        QTest::newRow("line breaks and entities")
            << QByteArray("<p>STM FW version<br>1 &amp; 2</p>") << QStringLiteral("STM_FW:1 & 2");
        QTest::newRow("sys version without BR_TAG")
            << QByteArray("<p>Sys version</p><p>HOSTNAME=a BUILD_DATE=b c BR=e</p>")
            << QStringLiteral("SYS_NAME:a\nSYS_BUILD:b c\nSYS_BR:e");
        QTest::newRow("text after NUL ignored") << QByteArray("<p>SN</p><p>Q44-7</p>\0<p>UUID</p><p>u</p>", 41)
                                                << QStringLiteral("SN:Q44-7");
    }
    void systemPage()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, info);
        QCOMPARE(Q44WebFileHandling::systemInfoFromText(Q44WebFileHandling::pageToText(html.simplified())), info);
    }

    void listAndCounts()
    {
        const struct {
            const char *html;
            const char *list;
        } lists[] = {
            {"<tr><td>q44_12_a</td></tr><tr><td>77</td></tr>", "12:77\n"},
            {"<p>q44_x</p><p>5</p>", "0:5\n"},
            {"<p>q44</p><p>5</p><p>q44_3</p><p>1520</p>", "3:1520\n"},
            {"<p>head</p><p>q44_1_a</p><p>10</p><p>q44_2_b</p><p></p><p>20</p><p>q44_9_c</p>", "1:10\n2:20\n"},
        };
        for (const auto &c : lists)
            QCOMPARE(Q44WebFileHandling::redboxListFromText(Q44WebFileHandling::pageToText(c.html)),
                     QString::fromLatin1(c.list));

        const struct {
            const char *body;
            int count;
        } counts[] = {{"range:0-9,count:10,", 10}, {"\"range:0-9,count:10\"", 0}, {"", -1},
                      {"count:5,range:1", 0},     {"range:0-9,count:,", 0},     {"x range:0-9, count: 3 ,", 3}};
        for (const auto &c : counts)
            QCOMPARE(Q44WebFileHandling::countFromBody(c.body), c.count);
        QCOMPARE(Q44WebFileHandling::imageContentType("jpg"), QStringLiteral("image/jpeg"));
        QCOMPARE(Q44WebFileHandling::imageContentType("PNG"), QStringLiteral("image/PNG"));
    }

    void addressComesFromConfiguration()
    {
        qunsetenv(NetworkConfig::Q44AddressVariable);
        // Unset, the unit's own address is only built into the URL, never contacted.
        QCOMPARE(Q44WebFileHandling().makeUrl(QStringLiteral("redbox.php?range")),
                 QUrl(QStringLiteral("http://%1/redbox.php?range").arg(NetworkConfig::DefaultQ44Address)));
        qputenv(NetworkConfig::Q44AddressVariable, m_sim.address().toLatin1());
        QCOMPARE(Q44WebFileHandling().makeUrl(QStringLiteral("system.php")),
                 QUrl(QStringLiteral("http://%1/system.php").arg(m_sim.address())));
        qunsetenv(NetworkConfig::Q44AddressVariable);
        QVERIFY(m_sim.requests().isEmpty());
    }

    void liveExchanges()
    {
        Q44WebFileHandling c(m_config);
        c.timeouts = quick();
        QStringList steps;
        connect(&c, &Q44WebFileHandling::s_progressText, this, [&](const QString &s) { steps << s; });
        m_sim.setSerial(4321);
        QVERIFY(c.getSystemInfo().startsWith(QLatin1String("SN:Q44-4321\n")));
        m_sim.setSerial(1234);
        m_sim.setLog(3, {QStringLiteral("q44-1234_3_5.hvrb"), "abc", QStringLiteral("5")});
        m_sim.setLog(7, {QStringLiteral("q44-1234_7_9.hvrb"), "def", QStringLiteral("9")});
        QCOMPARE(c.getRedboxList(), QStringLiteral("3:5\n7:9\n"));
        QCOMPARE(c.getRedboxInfo(), QStringLiteral("range:3-7,count:2,"));
        QCOMPARE(c.getRedboxCount(), 2);
        QCOMPARE(steps, QStringList({"Get system info", "Get redbox list", "Get redbox range", "Get redbox range"}));

        QCOMPARE(c.systemReboot(), 0);
        const Q44HttpSim::Request post = m_sim.requests().constLast();
        QCOMPARE(post.method, QStringLiteral("POST"));
        QCOMPARE(post.target, QStringLiteral("system.php"));
        QVERIFY(post.body.contains("Content-Disposition: form-data; name=\"reboot\"\r\n\r\ncommand\r\n"));

        // The unit sees each request with the fields, in the order, it has
        // always been sent them; only the connection is no longer kept.
        const QByteArray host = "Host: " + m_sim.address().toLatin1() + "\r\n";
        const QByteArray last = "Connection: close\r\nAccept-Encoding: gzip, deflate\r\nAccept-Language: "
                                + HttpExchange::acceptLanguage(QLocale::system().name()) + "\r\nUser-Agent: Mozilla/5.0";
        QCOMPARE(m_sim.requests().first().head, "GET /system.php HTTP/1.1\r\n" + host + last);
        const int at = post.head.indexOf("boundary=\"") + 10;
        const QByteArray boundary = post.head.mid(at, post.head.indexOf('"', at) - at);
        QVERIFY(!boundary.isEmpty());
        QCOMPARE(QByteArray(post.head).replace(boundary, "B"),
                 "POST /system.php HTTP/1.1\r\n" + host
                     + "Content-Type: multipart/form-data; boundary=\"B\"\r\nMIME-Version: 1.0\r\nContent-Length: "
                     + QByteArray::number(post.body.size()) + "\r\n" + last);
        QCOMPARE(QByteArray(post.body).replace(boundary, "B"),
                 QByteArray("--B\r\nContent-Disposition: form-data; name=\"reboot\"\r\n\r\ncommand\r\n--B--\r\n"));

        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("fw-v1.2.3-q44v1-20240101_000000.hvrm"));
        const QByteArray imageBytes = QByteArray(300000, 'x') + QByteArray(1, '\0') + "end";
        writeFile(image, imageBytes);
        QCOMPARE(c.uploadFirmware(image), 0);
        QCOMPARE(m_sim.uploads().value(QStringLiteral("uploadedfile")), imageBytes);
        QCOMPARE(m_sim.uploads().value(QStringLiteral("submit")), QByteArray("Upload Image"));
        QVERIFY(m_sim.requests().constLast().body.contains(
            "name=\"uploadedfile\"; filename=\"fw-v1.2.3-q44v1-20240101_000000.hvrm\""));
        const int before = m_sim.requests().size();
        QCOMPARE(c.uploadFirmware(dir.filePath(QStringLiteral("missing.hvrm"))), -2);
        QCOMPARE(m_sim.requests().size(), before);
        m_sim.removeLog(3);
        m_sim.removeLog(7);
    }

    // The program opens the system's browser on the unit's address: the
    // stand-in answers there a plain page naming the unit as its system page
    // does, whose every link stays on the unit and answers, and the pages the
    // client reads answer as they always did.
    void homePageForABrowser()
    {
        m_sim.setSerial(4321);
        const auto restore = qScopeGuard([this] { m_sim.setSerial(1234); });
        QNetworkAccessManager net;
        net.setProxy(QNetworkProxy::NoProxy);
        const QUrl home(QStringLiteral("http://%1/").arg(m_sim.address()));
        const Fetched page = fetch(net, home);
        QCOMPARE(page.status, 200);
        QCOMPARE(page.type, QByteArray("text/html; charset=utf-8"));
        QVERIFY2(page.body.contains("<title>Q44-4321</title>"), page.body.constData());
        QVERIFY(page.body.contains("HOSTNAME=q44v1 BUILD_DATE=2024-04-01 10:00 BR_TAG=2023.02 BR=main"));
        QVERIFY(!page.body.toLower().contains("<script"));
        QVERIFY(!page.body.toLower().contains("src="));
        QStringList links;
        const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
        for (auto it = href.globalMatch(QString::fromUtf8(page.body)); it.hasNext();) {
            const QUrl link = home.resolved(QUrl(it.next().captured(1)));
            QCOMPARE(link.authority(), home.authority());
            QCOMPARE(fetch(net, link).status, 200);
            links << link.path();
        }
        QVERIFY2(links.contains("/system.php") && links.contains("/redboxlog.php"), qPrintable(links.join(' ')));

        const Fetched system = fetch(net, home.resolved(QUrl(QStringLiteral("system.php"))));
        QCOMPARE(system.status, 200);
        QCOMPARE(system.type, QByteArray("text/html"));
        QCOMPARE(system.body, Q44HttpSim::systemPageFor(4321));
        m_sim.setSerial(1234);
        QVERIFY(fetch(net, home).body.contains("<title>Q44-1234</title>"));
        QCOMPARE(fetch(net, home.resolved(QUrl(QStringLiteral("missing.php")))).status, 404);
    }

    // Each call has a connection of its own, even to a unit that would keep
    // one open: a whole sync opens one per request and leaves none open.
    // What the unit sets as a cookie is never sent back. A call from another
    // thread than the client's gets its answer too.
    void connectionPerCallAndNoCookies()
    {
        m_sim.setSerial(1234);
        m_sim.setKeepAlive(true);
        m_sim.setCookie("session=35");
        for (int i = 0; i < 3; ++i)
            m_sim.setLog(i, {QStringLiteral("q44-1234_%1_5.hvrb").arg(i), Q44HttpSim::logBody(5, i), "5"});
        const int accepted = m_sim.connectionsAccepted();
        QTemporaryDir dir;
        {
            Q44WebThread sync;
            sync.setNetworkConfig(m_config);
            sync.setTiming({0, 5});
            QVERIFY(testsupport::startAndWait(&sync, &Q44WebThread::done, [&] { sync.startSync(dir.path(), QString()); },
                                              30000));
            QVERIFY(sync.wait(10000));
        }
        Q44WebFileHandling c(m_config);
        c.timeouts = quick();
        QString fromThread;
        std::unique_ptr<QThread> other(QThread::create([&] { fromThread = c.getSystemInfo(); }));
        other->start();
        QVERIFY(other->wait(20000));
        QVERIFY(fromThread.startsWith(QLatin1String("SN:Q44-1234\n")));
        m_sim.setCookie(QByteArray());
        m_sim.setKeepAlive(false);
        for (int i = 0; i < 3; ++i)
            m_sim.removeLog(i);

        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
        const QList<Q44HttpSim::Request> sent = m_sim.requests();
        // System page, range, list, three logs, and the other thread's page.
        QCOMPARE(sent.size(), 7);
        QSet<int> connections;
        for (const Q44HttpSim::Request &r : sent) {
            connections.insert(r.connection);
            QVERIFY2(!r.head.toLower().contains("\ncookie:"), r.head.constData());
        }
        QCOMPARE(connections.size(), sent.size());
        QCOMPARE(m_sim.connectionsAccepted() - accepted, sent.size());
        WAIT_COMPARE(m_sim.openConnections(), 0, 5000);
    }

    // A refused command or upload is a failure, not a success: an error
    // status, and a status outside 2xx that the network layer lets through.
    void errorStatusIsFailure()
    {
        Q44WebFileHandling c(m_config);
        c.timeouts = quick();
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("a.hvrm"));
        writeFile(image, "img");
        for (Q44HttpSim::Fault fault : {Q44HttpSim::Fault::Status500, Q44HttpSim::Fault::Redirect}) {
            m_sim.setFault(QStringLiteral("system.php"), fault);
            m_sim.setFault(QStringLiteral("upload.php"), fault);
            QCOMPARE(c.systemPoweroff(), -1);
            QCOMPARE(c.uploadFirmware(image), -1);
            QCOMPARE(c.getSystemInfo(), QString());
        }
        m_sim.setFault(QStringLiteral("system.php"), Q44HttpSim::Fault::None);
        m_sim.setFault(QStringLiteral("upload.php"), Q44HttpSim::Fault::None);
        QCOMPARE(c.systemRecovery(), 0);
    }

    void downloadNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("written");
        QTest::newRow("plain") << QStringLiteral("q44-5_3_x.hvrb") << true;
        QTest::newRow("parent") << QStringLiteral("../x.hvrb") << false;
        QTest::newRow("absolute, beside the folder") << QStringLiteral("@ROOT@/x.hvrb") << false;
        QTest::newRow("sub folder") << QStringLiteral("a/b.hvrb") << false;
        QTest::newRow("backslash") << QStringLiteral("..\\x.hvrb") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("other suffix") << QStringLiteral("q44-5_3_x.sh") << false;
    }
    // Whatever the unit calls a file, nothing lands outside the folder.
    void downloadNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, written);
        QTemporaryDir root;
        name.replace(QStringLiteral("@ROOT@"), root.path());
        const QString folder = root.filePath(QStringLiteral("dive/logs"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray log = Q44HttpSim::logBody(3);
        QVERIFY(!log.isEmpty());
        m_sim.setLog(3, {name, log, QStringLiteral("1")});
        Q44WebFileHandling c(m_config);
        c.timeouts = quick();
        const int result = c.getRedboxFile(3, folder, 5, false);
        const QMap<QString, QByteArray> files = snapshot(root.path());
        if (written) {
            QCOMPARE(result, log.size());
            QCOMPARE(files.keys(), QStringList{QDir(folder).filePath(name)});
            QCOMPARE(readAll(QDir(folder).filePath(name)), log);
            // makeUnique keeps the first copy.
            QCOMPARE(c.getRedboxFile(3, folder, 5, true), log.size());
            QVERIFY(QFile::exists(QDir(folder).filePath(name + QStringLiteral(".0"))));
        } else {
            QCOMPARE(result, 0);
            QVERIFY(files.isEmpty());
        }
        QCOMPARE(m_sim.targets().constLast(), QStringLiteral("redbox.php?id=3"));
        m_sim.removeLog(3);
    }

    // A failed exchange writes nothing and leaves the file already there as it was.
    void failedDownloads()
    {
        const QByteArray old = Q44HttpSim::logBody(4);
        const QByteArray grown = Q44HttpSim::logBody(40);
        QVERIFY(!old.isEmpty() && !grown.isEmpty());
        const QString name = QStringLiteral("q44-1234_2_40.hvrb");
        m_sim.setLog(2, {name, grown, QStringLiteral("40")});
        for (Q44HttpSim::Fault fault :
             {Q44HttpSim::Fault::Status500, Q44HttpSim::Fault::CutBody, Q44HttpSim::Fault::Stall}) {
            QTemporaryDir dir;
            writeFile(dir.filePath(name), old);
            const QByteArray hash = sha256(dir.filePath(name));
            m_sim.setFault(QStringLiteral("redbox.php?id="), fault);
            Q44WebFileHandling c(m_config);
        c.timeouts = quick();
            QCOMPARE(c.getRedboxFile(2, dir.path(), 1, false), -1);
            QCOMPARE(sha256(dir.filePath(name)), hash);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
            QTemporaryDir empty;
            QCOMPARE(c.getRedboxFile(2, empty.path(), 1, false), -1);
            QVERIFY(QDir(empty.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        }
        m_sim.setFault(QStringLiteral("redbox.php?id="), Q44HttpSim::Fault::None);
        m_sim.removeLog(2);
    }

    // A grown log takes the old name only when it reads back with at least
    // the old copy's events; anything else leaves the old copy untouched.
    void grownLogReplacement()
    {
        const QByteArray old = Q44HttpSim::logBody(4);
        const QByteArray grown = Q44HttpSim::logBody(40, 1);
        const QByteArray shorter = Q44HttpSim::logBody(2, 2);
        QVERIFY(!old.isEmpty() && !grown.isEmpty() && !shorter.isEmpty());
        const QString name = QStringLiteral("q44-1234_2_x.hvrb");
        const struct {
            const char *what;
            QByteArray served;
            bool replaced;
        } cases[] = {
            {"grown", grown, true},
            {"unreadable", QByteArray(5000, 'Z'), false},
            {"fewer events", shorter, false},
            {"grown but truncated inside", grown.left(grown.size() - 100), false},
        };
        for (const auto &k : cases) {
            QTemporaryDir dir;
            const QString path = dir.filePath(name);
            writeFile(path, old);
            m_sim.setLog(2, {name, k.served, QStringLiteral("40")});
            Q44WebFileHandling c(m_config);
            c.timeouts = quick();
            const int result = c.getRedboxFile(2, dir.path(), 5, false, 1234);
            QVERIFY2((result > 0) == k.replaced, k.what);
            QVERIFY2(readAll(path) == (k.replaced ? k.served : old), k.what);
            QVERIFY2(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() == 1, k.what);
        }
        m_sim.removeLog(2);
    }

    // The unit names the file it sends. Only its own earlier copy of the log
    // asked for (its serial, that index) may give way; any other file of that
    // name stays byte for byte, and the log is kept under the next free name.
    // Fetched again, the same log adds no further copy.
    void unitNamesReplaceOnlyTheirOwnLog_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("keptAs");
        QTest::newRow("another unit's CAN or Bluetooth log")
            << QStringLiteral("rb00001234_5_3.hvrb") << QStringLiteral("rb00001234_5_3(1).hvrb");
        QTest::newRow("another Q44 unit's log") << QStringLiteral("q44-99_2_3.hvrb") << QStringLiteral("q44-99_2_3(1).hvrb");
        QTest::newRow("another log of this unit")
            << QStringLiteral("q44-1234_7_3.hvrb") << QStringLiteral("q44-1234_7_3(1).hvrb");
        QTest::newRow("this log, serial not as the unit writes it")
            << QStringLiteral("q44-01234_2_3.hvrb") << QStringLiteral("q44-01234_2_3(1).hvrb");
        QTest::newRow("its own earlier copy") << QStringLiteral("q44-1234_2_3.hvrb") << QStringLiteral("q44-1234_2_3.hvrb");
    }
    void unitNamesReplaceOnlyTheirOwnLog()
    {
        QFETCH(QString, name);
        QFETCH(QString, keptAs);
        const QByteArray old = Q44HttpSim::logBody(3, 5);
        const QByteArray served = Q44HttpSim::logBody(12, 6); // more events than the file there
        QVERIFY(!old.isEmpty() && !served.isEmpty());
        QTemporaryDir dir;
        writeFile(dir.filePath(name), old);
        writeFile(dir.filePath(QStringLiteral("rb00009999_1_1.hvrb")), Q44HttpSim::logBody(1, 7));
        QMap<QString, QByteArray> expected = snapshot(dir.path());
        expected.insert(dir.filePath(keptAs), QCryptographicHash::hash(served, QCryptographicHash::Sha256));
        m_sim.setLog(2, {name, served, QStringLiteral("12")});
        Q44WebFileHandling c(m_config);
        c.timeouts = quick();
        QCOMPARE(c.getRedboxFile(2, dir.path(), 5, false, 1234), served.size());
        QCOMPARE(snapshot(dir.path()), expected);
        QCOMPARE(c.getRedboxFile(2, dir.path(), 5, false, 1234), served.size());
        QCOMPARE(snapshot(dir.path()), expected);
        m_sim.removeLog(2);
    }

    // With every free name of its kind taken, the log is not kept, and
    // nothing in the folder is written over.
    void noFreeNameLeavesTheFolder()
    {
        QTemporaryDir dir;
        const QString name = QStringLiteral("rb00001234_5_3");
        writeFile(dir.filePath(name + QStringLiteral(".hvrb")), Q44HttpSim::logBody(3, 5));
        for (int n = 1; n <= 99; ++n)
            writeFile(dir.filePath(QStringLiteral("%1(%2).hvrb").arg(name).arg(n)), QByteArray::number(n));
        const QMap<QString, QByteArray> before = snapshot(dir.path());
        m_sim.setLog(2, {name + QStringLiteral(".hvrb"), Q44HttpSim::logBody(12, 6), QStringLiteral("12")});
        Q44WebFileHandling c(m_config);
        c.timeouts = quick();
        QCOMPARE(c.getRedboxFile(2, dir.path(), 5, false, 1234), 0);
        QCOMPARE(snapshot(dir.path()), before);
        m_sim.removeLog(2);
    }

    // A download is kept when the log reader reads it as a log: an event
    // group of any form, also one the unit recorded nothing in. What it cannot
    // read, and a body shorter than announced, are never kept.
    void readBack_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("kind"); // as read back; 0: not kept
        const auto rows = [](int n) {
            QJsonArray out;
            for (int i = 1; i <= n; ++i)
                out.append(QJsonArray{i, 6, 1000 + i});
            return out;
        };
        using F = Q44HttpSim::Fault;
        QTest::newRow("fourth event-group form")
            << Q44HttpSim::containerBody({QJsonObject{{"tag", "EVG4"}, {"evg", rows(5)}}}) << int(F::None)
            << int(RedboxLogFile::KindEvg4);
        QTest::newRow("log without events")
            << Q44HttpSim::containerBody({QJsonObject{{"tag", "EVG2"}, {"evg", QJsonArray()}}}) << int(F::None)
            << int(RedboxLogFile::KindEvg2OrRaw);
        QTest::newRow("unreadable") << QByteArray(5000, 'Z') << int(F::None) << 0;
        QTest::newRow("container without an event group")
            << Q44HttpSim::containerBody({QJsonObject{{"tag", "TEXT"}, {"text", "q44 log"}}}) << int(F::None) << 0;
        QTest::newRow("short body") << Q44HttpSim::logBody(12) << int(F::CutBody) << 0;
    }
    void readBack()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, fault);
        QFETCH(int, kind);
        QVERIFY(!body.isEmpty());
        const QString name = QStringLiteral("q44-1234_2_x.hvrb");
        m_sim.setLog(2, {name, body, QStringLiteral("5")});
        m_sim.setFault(QStringLiteral("redbox.php?id="), Q44HttpSim::Fault(fault));
        QTemporaryDir dir;
        Q44WebFileHandling c(m_config);
        c.timeouts = quick();
        const int result = c.getRedboxFile(2, dir.path(), 5, false);
        m_sim.setFault(QStringLiteral("redbox.php?id="), Q44HttpSim::Fault::None);
        m_sim.removeLog(2);
        if (kind == 0) {
            QVERIFY(result <= 0);
            QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
            return;
        }
        QCOMPARE(result, body.size());
        QCOMPARE(readAll(dir.filePath(name)), body);
        RedboxLogFile reader;
        QCOMPARE(reader.readLogFile(dir.filePath(name), true), 1);
        QCOMPARE(reader.kind(), kind);
    }

    // Pages a unit could send to make the page-to-lines step slow: each is
    // turned into lines in one pass over it.
    void hostilePagesParseFast_data()
    {
        QTest::addColumn<QByteArray>("page");
        const int size = 2 << 20;
        QTest::newRow("ampersands") << QByteArray(size, '&');
        QTest::newRow("numeric entity starts") << QByteArray("&#").repeated(size / 2);
        QTest::newRow("entity names without end") << QByteArray("&amp").repeated(size / 4);
        QTest::newRow("tags") << QByteArray("<b>").repeated(size / 3);
        QTest::newRow("cells") << QByteArray("<td>x&").repeated(size / 6);
        QTest::newRow("one open tag") << QByteArray("<") + QByteArray(size, 'a');
    }
    void hostilePagesParseFast()
    {
        QFETCH(QByteArray, page);
        QElapsedTimer t;
        t.start();
        const QString text = Q44WebFileHandling::pageToText(page);
        const qint64 ms = t.elapsed();
        qInfo("%s: %lld ms for %d bytes", QTest::currentDataTag(), ms, int(page.size()));
        // A fraction of a second on an idle machine; a pass per "&" takes
        // minutes. The bound leaves room for a loaded one, and for the
        // sanitizers' trees, where the one pass takes seconds.
        QVERIFY2(ms < SlowMachineMs * testsupport::WorkSlowdown, qPrintable(QString::number(ms)));
        QVERIFY(Q44WebFileHandling::systemInfoFromText(text).isEmpty());
    }

    // Hostile answers to each kind of call, made on this (the GUI) thread as
    // the main window makes them: the call fails, the folder stays byte for
    // byte as it was, memory stays near what the call may hold, this
    // thread's timers keep firing, and a refused length ends the call at
    // once. A head or a chunk of any size is bounded like a body, also from
    // a unit that writes faster than the client reads. A cancel ends the
    // call within its bound, and nothing is read or asked for after it:
    // the connection is closed and no request follows.
    void hostileAnswers_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("atMostMs"); // 0: bounded by the call's time-out only
        QTest::addColumn<int>("cancelMs"); // 0: not cancelled
        using F = Q44HttpSim::Fault;
        const struct {
            const char *call;
            F fault;
            int atMostMs;
            int cancelMs;
        } rows[] = {
            {"system page", F::Endless, 0, 0},        {"system page", F::HugeLength, 1500, 0},
            {"system page", F::Drip, 0, 0},           {"system page", F::EntityFlood, 0, 0},
            {"system page", F::Flood, 0, 0},          {"system page", F::HugeChunk, 1500, 0},
            {"system page", F::EndlessHeaderLine, 1500, 0}, {"system page", F::EndlessHeaders, 1500, 0},
            {"log list", F::Endless, 0, 0},           {"log list", F::EntityFlood, 0, 0},
            {"log list", F::HugeChunk, 1500, 0},      {"command", F::Endless, 0, 0},
            {"command", F::HugeLength, 1500, 0},      {"command", F::Drip, 0, 0},
            {"command", F::HugeChunk, 1500, 0},       {"command", F::EndlessHeaders, 1500, 0},
            {"upload", F::Endless, 0, 0},             {"upload", F::HugeLength, 1500, 0},
            {"upload", F::Flood, 0, 0},               {"upload", F::EndlessHeaderLine, 1500, 0},
            {"log", F::Endless, 0, 0},                {"log", F::HugeLength, 1500, 0},
            {"log", F::Drip, 0, 0},                   {"log", F::ChunkedCut, 0, 0},
            {"log", F::EmptyBody, 0, 0},              {"log", F::Flood, 0, 0},
            {"log", F::HugeChunk, 1500, 0},           {"log", F::EndlessHeaderLine, 1500, 0},
            {"log", F::EndlessHeaders, 1500, 0},      {"log", F::Drip, 0, 100},
            {"log", F::Endless, 0, 100},              {"log", F::Flood, 0, 100},
            {"log", F::HugeChunk, 0, 100},            {"log", F::EndlessHeaderLine, 0, 100},
            {"log", F::EndlessHeaders, 0, 100},       {"system page", F::HugeChunk, 0, 100},
            // Bytes the library reads and throws away count like the others.
            {"log", F::ChunkExtension, 1000, 0},      {"upload", F::ChunkExtension, 1000, 0},
        };
        const QMap<F, const char *> names{
            {F::Endless, "endless"},         {F::HugeLength, "huge length"},   {F::Drip, "drip"},
            {F::EntityFlood, "entity flood"}, {F::ChunkedCut, "chunked cut"},  {F::EmptyBody, "empty body"},
            {F::Flood, "flood"},             {F::HugeChunk, "huge chunk"},     {F::EndlessHeaderLine, "endless header line"},
            {F::EndlessHeaders, "endless headers"}, {F::ChunkExtension, "endless chunk extension"}};
        for (const auto &r : rows)
            QTest::addRow("%s, %s%s", r.call, names.value(r.fault), r.cancelMs ? ", cancelled" : "")
                << QString::fromLatin1(r.call) << int(r.fault) << r.atMostMs << r.cancelMs;
    }
    void hostileAnswers()
    {
        QFETCH(QString, call);
        QFETCH(int, fault);
        QFETCH(int, atMostMs);
        QFETCH(int, cancelMs);
        const QByteArray log = Q44HttpSim::logBody(12);
        QVERIFY(!log.isEmpty());
        const QString name = QStringLiteral("q44-1234_2_12.hvrb");
        m_sim.setLog(2, {name, log, QStringLiteral("12")});
        m_sim.setLog(5, {QStringLiteral("q44-1234_5_3.hvrb"), "x", QStringLiteral("3")});
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("q44-1234_1_3.hvrb")), Q44HttpSim::logBody(3));
        const QString image = dir.filePath(QStringLiteral("fw-v1.2.3-q44v1-20240101_000000.hvrm"));
        writeFile(image, QByteArray(100000, 'i'));
        const QMap<QString, QByteArray> before = snapshot(dir.path());
        const QString prefix = call == QLatin1String("system page") || call == QLatin1String("command")
                                   ? QStringLiteral("system.php")
                                   : call == QLatin1String("log list") ? QStringLiteral("redboxlog.php")
                                   : call == QLatin1String("upload")   ? QStringLiteral("upload.php")
                                                                       : QStringLiteral("redbox.php?id=");
        m_sim.setFault(prefix, Q44HttpSim::Fault(fault));
        m_sim.setFloodBytes(900 << 10); // under the page cap: it is parsed
        m_sim.setDripMs(300); // even the shortest answer outlasts its call

        Q44WebFileHandling c(m_config);
        c.timeouts = quick();
        c.timeouts.firmware = 5;
        const int callTimeout = call == QLatin1String("log") || call == QLatin1String("upload") ? 5 : 2;
        testsupport::TimerGaps gaps;
        qint64 cancelledAt = -1;
        int requestsAtCancel = -1;
        bool inCall = false;
        QElapsedTimer took;
        if (cancelMs > 0)
            QTimer::singleShot(cancelMs, &c, [&] {
                if (!inCall)
                    return; // it ended by itself before
                cancelledAt = took.elapsed();
                requestsAtCancel = m_sim.requests().size();
                emit c.externalStopDownload();
            });
        testsupport::PeakMemory memory;
        QVERIFY(memory.start());
        took.start();
        gaps.start();
        bool failed = false;
        inCall = true;
        if (call == QLatin1String("system page"))
            failed = c.getSystemInfo().isEmpty();
        else if (call == QLatin1String("log list"))
            failed = c.getRedboxList().isEmpty();
        else if (call == QLatin1String("command"))
            failed = c.systemReboot() == -1;
        else if (call == QLatin1String("upload"))
            failed = c.uploadFirmware(image) == -1;
        else
            failed = c.getRedboxFile(2, dir.path(), callTimeout, false) <= 0;
        inCall = false;
        gaps.stop();
        const qint64 ms = took.elapsed();
        const qint64 longestGap = gaps.longest();
        // The call has closed its connection: the unit sees it gone at once.
        const bool closed = waitUntil([&] { return m_sim.openConnections() == 0; }, 1500 * testsupport::WorkSlowdown);
        const int requestsAfter = m_sim.requests().size();
        m_sim.setFault(prefix, Q44HttpSim::Fault::None);
        m_sim.removeLog(2);
        m_sim.removeLog(5);
        qInfo("%s: %lld ms (cancelled at %lld), peak +%lld KiB, longest timer gap %lld ms", QTest::currentDataTag(),
              ms, cancelledAt, memory.growth() >> 10, longestGap);
        QVERIFY(failed);
        QCOMPARE(snapshot(dir.path()), before);
        QVERIFY2(memory.within(qint64(12) << 20), qPrintable(QString::number(memory.growth())));
        QVERIFY2(longestGap < SlowMachineMs, qPrintable(QString::number(longestGap)));
        // The call's own time-out is wall time; the work around it (reading
        // what the peer streams until a cap) runs slower in checked builds.
        const int slack = (atMostMs ? atMostMs : 1500) * testsupport::WorkSlowdown;
        QVERIFY2(ms < (atMostMs ? 0 : callTimeout * 1000) + slack, qPrintable(QString::number(ms)));
        QVERIFY2(closed, "the connection stays open after the call");
        if (cancelledAt >= 0) {
            QVERIFY2(ms - cancelledAt < 1500, qPrintable(QString::number(ms - cancelledAt)));
            // The call asks once; Cancel asks nothing more. On a busy machine
            // the one request may be on its way and reach the unit only after
            // the Cancel was counted.
            QVERIFY2(requestsAfter >= requestsAtCancel && requestsAfter <= std::max(requestsAtCancel, 1),
                     qPrintable(QStringLiteral("%1 at the cancel, %2 after").arg(requestsAtCancel).arg(requestsAfter)));
        }
    }

    // A reply that comes after the time-out is abandoned, and an external
    // stop ends the wait at once.
    void timeoutAndStop()
    {
        m_sim.setFault(QStringLiteral("system.php"), Q44HttpSim::Fault::Stall);
        Q44WebFileHandling c(m_config);
        c.timeouts = quick();
        c.timeouts.systemInfo = 1;
        QElapsedTimer t;
        t.start();
        QCOMPARE(c.getSystemInfo(), QString());
        QVERIFY(t.elapsed() >= 900);

        c.timeouts.systemInfo = 60;
        QTimer::singleShot(200, &c, &Q44WebFileHandling::externalStopDownload);
        t.restart();
        QCOMPARE(c.getSystemInfo(), QString());
        QVERIFY(t.elapsed() < 30000);
        QCOMPARE(c.systemReboot(), -1);

        // A stop told before the call began (its signal then reached no
        // loop) is seen through the stop check: the call does not wait, and
        // asks the unit for nothing.
        c.setStopCheck([] { return true; });
        const int asked = m_sim.requests().size();
        t.restart();
        QCOMPARE(c.getSystemInfo(), QString());
        QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(m_sim.requests().size(), asked);
        m_sim.setFault(QStringLiteral("system.php"), Q44HttpSim::Fault::None);
    }
};

QTEST_GUILESS_MAIN(TestQ44webfilehandling)
#include "tst_q44webfilehandling.moc"
