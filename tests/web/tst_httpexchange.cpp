// The HTTP transport of every client, over real connections to the loopback
// stand-ins: a table of framings read as Python's own HTTP client reads them
// (and the bounds kept where Python would read on), whole bodies byte for
// byte, what a request puts on the wire, compressed answers and a bomb
// against the cap, the system's proxy (absolute form, a tunnel for https,
// no_proxy, a proxy that refuses or does not answer), a session's cookies, a
// file body streamed without being held, and HTTPS.
#include "support/detector.h"
#include "support/testpaths.h"
#include "support/timergaps.h"
#include "support/waits.h"
#include "support/web/fakeproxy.h"
#include "support/web/fakewebservice.h"
#include "support/web/peakmemory.h"
#include "web/httpexchange.h"
#include "web/multipartbody.h"
#include "web/networkthread.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>

using webtest::FakeProxy;
using webtest::FakeWebService;
using webtest::ProxyEnvironment;
using Outcome = TransferGuard::Outcome;

namespace {

constexpr qint64 Cap = qint64(1) << 20;

QByteArray randomBytes(int n, quint32 seed)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (int i = 0; i < n; ++i)
        b[i] = char(gen.generate() & 0xFF);
    return b;
}

// body in chunks of random sizes, some with extensions, and a trailer.
QByteArray chunked(const QByteArray &body, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray out;
    int pos = 0;
    while (pos < body.size()) {
        const int n = qMin(body.size() - pos, 1 + int(gen.bounded(70000)));
        out += QByteArray::number(n, 16) + (gen.bounded(2) ? ";name=\"value\"" : "") + "\r\n" + body.mid(pos, n) + "\r\n";
        pos += n;
    }
    return out + "0\r\nX-Checksum: none\r\n\r\n";
}

// A body in chunks of one size, as a server that writes a line at a time
// sends it: each size in at least digits digits, and an extension of three
// bytes on every extEvery-th chunk.
QByteArray evenChunks(const QByteArray &body, int size, int digits = 1, int extEvery = 0)
{
    QByteArray out;
    int n = 0;
    for (int pos = 0; pos < body.size(); pos += size) {
        const QByteArray piece = body.mid(pos, size);
        out += QByteArray::number(piece.size(), 16).rightJustified(digits, '0');
        if (extEvery > 0 && ++n % extEvery == 0)
            out += ";a=b";
        out += "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

QString header(const QJsonObject &request, const QString &name)
{
    for (const QJsonValue &h : request.value(QStringLiteral("headers")).toArray()) {
        const QJsonArray kv = h.toArray();
        if (kv.at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return kv.at(1).toString();
    }
    return QString();
}

} // namespace

class TestHttpexchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }

    void framings_data();
    void framings();
    void wholeBodiesOverTheWire_data();
    void wholeBodiesOverTheWire();
    void requestOnTheWire();
    void cookieCannotSplitARequest();
    void compression_data();
    void compression();
    void gzipBombEndsAtTheCap_data();
    void gzipBombEndsAtTheCap();
    void systemProxy();
    void fileBodyIsStreamed();
    void cancelShutsTheSink();
    void https();
    void recordPerWrite_data();
    void recordPerWrite();
    void proxyPageToTheTunnel();
    void longHandshake();
    void socks5_data();
    void socks5();
    void silenceBehindAnOpenTunnel();
    void silenceOnAKeptConnectionThroughAProxy_data();
    void silenceOnAKeptConnectionThroughAProxy();
    void muteProxyWhileTheWindowIsBusy();
    void newTunnelIsTheProxysAnswer_data();
    void newTunnelIsTheProxysAnswer();
    void readsVerdict_data();
    void readsVerdict();
    void thrownAfterABody();
    void runawayPeersEndWithinASecond_data();
    void runawayPeersEndWithinASecond();
    void answerAfterProxyCredentials_data();
    void answerAfterProxyCredentials();
    void secondTry();
    void untrustedWithAListOfItsOwn();
    void listOfItsOwnAlone();

private:
    // Runs an exchange to its end on this thread.
    static void run(HttpExchange &exchange, int timeoutMs = 20000)
    {
        QEventLoop loop;
        QObject::connect(&exchange, &HttpExchange::ended, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        exchange.start();
        loop.exec();
    }
    QString route(const QByteArray &wire, int piece = 0, bool keep = false);
    // A certificate for 127.0.0.1, 192.0.2.1 and server.invalid, made once
    // for each name; extra: more of openssl's arguments for it.
    bool certificate(QString *cert, QString *key, const QString &name = QStringLiteral("own"),
                     const QStringList &extra = {});
    // The system's authorities and that certificate, as the trusted list.
    void trustSystemAndOwn(const QString &cert);
    // A TLS stand-in serving the server document, behind a proxy that asks
    // for credentials ("diver:s3cret") with a page of pageBytes.
    static bool startBehindAskingProxy(FakeWebService &tls, FakeProxy &proxy, const QString &cert, const QString &key,
                                       int pageBytes);

    FakeWebService m_server;
    QTemporaryDir m_dir;
    int m_routes = 0;
};

void TestHttpexchange::framings_data()
{
    QTest::addColumn<QByteArray>("wire");
    // "python": as Python's http.client reads it (the same body, or a
    // failure where it fails); otherwise the verdict this client gives where
    // Python reads on without a bound or takes another reading: "done",
    // "too large", or "refused" (any other failure).
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QByteArray>("body"); // for "done"

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QTest::newRow("length") << ok + "Content-Length: 5\r\n\r\nhello" << "python" << QByteArray();
    QTest::newRow("length, body short") << ok + "Content-Length: 10\r\n\r\nhello" << "python" << QByteArray();
    QTest::newRow("length, more bytes than it") << ok + "Content-Length: 3\r\n\r\nhello" << "python" << QByteArray();
    QTest::newRow("length zero") << ok + "Content-Length: 0\r\n\r\n" << "python" << QByteArray();
    QTest::newRow("repeated equal lengths") << ok + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nok" << "python"
                                           << QByteArray();
    QTest::newRow("chunked, extensions and trailers")
        << ok + "Transfer-Encoding: chunked\r\n\r\n4;a=b\r\nwiki\r\n5 ;c\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n"
                "0\r\nExpires: never\r\nX-More: 1\r\n\r\n"
        << "python" << QByteArray();
    QTest::newRow("chunked, upper case and leading zeros")
        << ok + "Transfer-Encoding: Chunked\r\n\r\n000A\r\n0123456789\r\n0000\r\n\r\n" << "python" << QByteArray();
    QTest::newRow("line ends LF only") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 3\n\nabc") << "python"
                                       << QByteArray();
    QTest::newRow("chunked wins over a length")
        << ok + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" << "python"
        << QByteArray();
    QTest::newRow("chunked, cut before the last chunk")
        << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n" << "python" << QByteArray();
    QTest::newRow("until the close") << QByteArray("HTTP/1.0 200 OK\r\nServer: x\r\n\r\nall of it") << "python"
                                     << QByteArray();
    QTest::newRow("continue, then the answer")
        << "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok" << "python" << QByteArray();
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << "python" << QByteArray();
    QTest::newRow("not modified, a length") << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n")
                                            << "python" << QByteArray();
    QTest::newRow("error status, body") << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\nfail") << "python"
                                        << QByteArray();
    QTest::newRow("status without reason") << QByteArray("HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok") << "python"
                                           << QByteArray();
    QTest::newRow("folded field") << ok + "X-A: one\r\n two\r\nContent-Length: 2\r\n\r\nok" << "python" << QByteArray();
    QTest::newRow("no answer") << QByteArray() << "python" << QByteArray();
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << "python" << QByteArray();

    // Python takes a bare LF after chunk data for part of the line end.
    QTest::newRow("chunked, line ends LF only")
        << QByteArray("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n3\nabc\n0\n\n") << "done" << QByteArray("abc");
    // Python takes any interim status as the final one.
    QTest::newRow("early hints, then the answer")
        << "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok" << "done"
        << QByteArray("ok");
    // Python reads on where these are refused.
    QTest::newRow("lengths that differ") << ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nok!" << "refused"
                                        << QByteArray();
    // A body in another transfer coding would pass for what it codes.
    QTest::newRow("compressed coding")
        << ok + "Transfer-Encoding: gzip, chunked\r\n\r\n16\r\n"
               + QByteArray::fromHex("1f8b0800000000000203cbcf060047dddc7902000000") + "\r\n0\r\n\r\n"
                                      << "refused" << QByteArray();
    QTest::newRow("chunk longer than its size") << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nokay\r\n0\r\n\r\n"
                                               << "refused" << QByteArray();
    QTest::newRow("header line over its bound") << ok + "X-A: " + QByteArray(9000, 'a') + "\r\n\r\n" << "refused"
                                               << QByteArray();
    QTest::newRow("too many fields") << ok + QByteArray("X-N: v\r\n").repeated(200) + "\r\n" << "refused"
                                    << QByteArray();
    QTest::newRow("head over its bound")
        << ok + QByteArray("X-N: " + QByteArray(1000, 'v') + "\r\n").repeated(70) + "\r\n" << "refused" << QByteArray();
    QTest::newRow("endless interim answers") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(4000)
                                            << "refused" << QByteArray();
    // A chunk's extensions are skipped, never kept: a long one costs time, not memory.
    QTest::newRow("chunk-size line, long extensions")
        << ok + "Transfer-Encoding: chunked\r\n\r\n1;" + QByteArray(9000, 'e') + "\r\nx\r\n0\r\n\r\n" << "done"
        << QByteArray("x");
    QTest::newRow("switching protocols") << QByteArray("HTTP/1.1 101 Switching Protocols\r\n\r\n") << "refused"
                                        << QByteArray();
    // Refused before a byte of the body: a length over the cap.
    QTest::newRow("length over the cap") << ok + "Content-Length: 1048577\r\n\r\n" << "too large" << QByteArray();
    QTest::newRow("length of 30 digits") << ok + "Content-Length: " + QByteArray(30, '9') + "\r\n\r\n" << "too large"
                                        << QByteArray();
    // A chunk of any announced size is held by its bytes: cut short, or cut at the cap.
    QTest::newRow("chunk of 2^63-1, cut") << ok + "Transfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\nxxxx"
                                         << "refused" << QByteArray();
    QTest::newRow("chunk of 2^63-1, past the cap")
        << ok + "Transfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\n" + QByteArray(Cap + 1, 'x') << "too large"
        << QByteArray();
    QTest::newRow("chunk size of 40 digits")
        << ok + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray(40, 'f') + "\r\nxxxx" << "refused" << QByteArray();
    QTest::newRow("chunks over the cap together")
        << ok + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray("80000\r\n" + QByteArray(0x80000, 'c') + "\r\n").repeated(3)
        << "too large" << QByteArray();
    QTest::newRow("until the close, over the cap") << "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(Cap + 1, 'b')
                                                  << "too large" << QByteArray();
    // Python takes the first field alone; the chunks are what the library reads.
    QTest::newRow("identity, then chunked in a field of its own")
        << ok + "Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n" << "done"
        << QByteArray("ok");
    // The trailer is bounded as a head is: a line as the library keeps one,
    // its fields counted with the head's.
    QTest::newRow("trailer line past its bound")
        << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-T: " + QByteArray(5000, 't') + "\r\n\r\n"
        << "refused" << QByteArray();
    QTest::newRow("too many trailer fields")
        << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n" + QByteArray("X-T: t\r\n").repeated(200) + "\r\n"
        << "refused" << QByteArray();
    // A size is its digits, then blanks, extensions or the line end. Python
    // reads "0x10" as 16; the library would take "0" for the last chunk and
    // the rest for a trailer, and the image would be stored 16 bytes short.
    QTest::newRow("chunk size written 0x10")
        << ok + "Transfer-Encoding: chunked\r\n\r\n10\r\nABCDEFGHIJKLMNOP\r\n0x10\r\nabcdefghijklmnop\r\n0\r\n\r\n"
        << "refused" << QByteArray();
    // Where Python fails too, the library alone would read on.
    QTest::newRow("chunk size, blank, a word") << ok + "Transfer-Encoding: chunked\r\n\r\n5 x\r\nhello\r\n0\r\n\r\n"
                                              << "python" << QByteArray();
    QTest::newRow("chunk size, bare CR") << ok + "Transfer-Encoding: chunked\r\n\r\n5\rx\r\nhello\r\n0\r\n\r\n"
                                        << "python" << QByteArray();
    QTest::newRow("chunk size, blanks before extensions and line end")
        << ok + "Transfer-Encoding: chunked\r\n\r\n5 \t;c\r\nhello\r\n3\t \r\nabc\r\n0 \r\n\r\n" << "python"
        << QByteArray();
    // Python skips trailer lines unread; a line that is no field is refused.
    QTest::newRow("trailer line without a colon")
        << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nabcdefghijklmnop\r\n\r\n" << "refused"
        << QByteArray();
    QTest::newRow("trailer field name with a space")
        << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX T: t\r\n\r\n" << "refused" << QByteArray();
    QTest::newRow("trailer field without a name")
        << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n: t\r\n\r\n" << "refused" << QByteArray();
}

void TestHttpexchange::framings()
{
    QFETCH(QByteArray, wire);
    QFETCH(QString, verdict);
    QFETCH(QByteArray, body);
    // In one piece and in uneven pieces as the peer writes them: the same reading.
    struct Reading {
        Outcome outcome;
        int status;
        QByteArray body;
    };
    QVector<Reading> readings;
    for (int piece : {0, 7}) {
        if (piece && wire.size() > 4096)
            continue;
        HttpRequest request;
        request.url = QUrl(m_server.baseUrl().toString() + route(wire, piece));
        TransferGuard::Limits limits;
        limits.cap = Cap;
        HttpExchange exchange(request, limits);
        run(exchange);
        QVERIFY(exchange.isEnded());
        QVERIFY(exchange.received() <= Cap);
        readings.append({exchange.outcome(), exchange.status(), exchange.body()});
        qInfo("piece %d: outcome %d, %s", piece, int(exchange.outcome()), qPrintable(exchange.failureText()));
        // A failure is told in words of what came, never in the library's
        // words for its own limits.
        QVERIFY(!exchange.failureText().contains(QStringLiteral("Out of memory")));
    }
    const Reading &whole = readings.first();
    for (const Reading &r : readings) {
        QCOMPARE(int(r.outcome), int(whole.outcome));
        QCOMPARE(r.status, whole.status);
        QCOMPARE(r.body, whole.body);
    }
    if (verdict == QLatin1String("python")) {
        QByteArray out;
        const QByteArray line = QJsonDocument(QJsonObject{{"hex", QString::fromLatin1(wire.toHex())}}).toJson(QJsonDocument::Compact);
        QCOMPARE(testsupport::runPython(QStringLiteral("web/http_oracle.py"), {}, &out, nullptr, line + '\n'), 0);
        const QJsonObject python = QJsonDocument::fromJson(out).object();
        if (python.value("ok").toBool()) {
            QCOMPARE(int(whole.outcome), int(Outcome::Done));
            QCOMPARE(whole.status, python.value("status").toInt());
            QCOMPARE(whole.body, QByteArray::fromHex(python.value("body").toString().toLatin1()));
        } else {
            qInfo("Python: %s", qPrintable(python.value("error").toString()));
            QVERIFY(whole.outcome != Outcome::Done);
        }
    } else if (verdict == QLatin1String("done")) {
        QCOMPARE(int(whole.outcome), int(Outcome::Done));
        QCOMPARE(whole.body, body);
    } else if (verdict == QLatin1String("too large")) {
        QCOMPARE(int(whole.outcome), int(Outcome::TooLarge));
    } else {
        QVERIFY(whole.outcome != Outcome::Done && whole.outcome != Outcome::TooLarge);
    }
}

QString TestHttpexchange::route(const QByteArray &wire, int piece, bool keep)
{
    const QString file = m_dir.filePath(QStringLiteral("wire%1").arg(++m_routes));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(wire) != wire.size())
        return QString();
    f.close();
    const QString path = QStringLiteral("/raw/%1").arg(m_routes);
    m_server.route(path, QJsonObject{{"raw_file", file}, {"piece", piece}, {"keep", keep}});
    return path;
}

void TestHttpexchange::wholeBodiesOverTheWire_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("piece");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<qint64>("cap");
    const qint64 bigCap = qint64(16) << 20;
    const QByteArray body = randomBytes(3 * 1024 * 1024 + 5, 7);
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QTest::newRow("length") << ok + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body << 0 << body
                            << false << bigCap;
    QTest::newRow("length, into a file, small pieces")
        << ok + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body << 1000 << body << true
        << bigCap;
    QTest::newRow("chunked") << ok + "Transfer-Encoding: chunked\r\n\r\n" + chunked(body, 3) << 0 << body << false
                             << bigCap;
    QTest::newRow("chunked, into a file, small pieces")
        << ok + "Transfer-Encoding: chunked\r\n\r\n" + chunked(body, 4) << 777 << body << true << bigCap;
    QTest::newRow("continue, then until the close")
        << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\n\r\n" + body << 0 << body << false << bigCap;
    // Framing grows with the body, up to five times it in chunks of a byte:
    // none of it is a peer running on, nor counts against the cap.
    QTest::newRow("chunks of 64 bytes") << ok + "Transfer-Encoding: chunked\r\n\r\n" + evenChunks(body, 64) << 0
                                        << body << false << bigCap;
    const QByteArray mib = randomBytes(1024 * 1024, 9);
    for (const int size : {1, 2, 4})
        QTest::addRow("chunks of %d bytes", size) << ok + "Transfer-Encoding: chunked\r\n\r\n" + evenChunks(mib, size)
                                                  << 0 << mib << false << bigCap;
    const QByteArray nearCap = randomBytes(4 * 1024 * 1024 - 50 * 1024, 10);
    QTest::newRow("chunks of 64 bytes, near the cap") << ok + "Transfer-Encoding: chunked\r\n\r\n" + evenChunks(nearCap, 64)
                                                      << 0 << nearCap << true << qint64(4) * 1024 * 1024;
    const QByteArray small = randomBytes(300, 8);
    QTest::newRow("a byte at a time") << ok + "Transfer-Encoding: chunked\r\n\r\n" + chunked(small, 5) << 1 << small
                                      << false << bigCap;
    // Eight bytes of sizes and line ends to each byte of the body, the most
    // they may be past the first 64 KiB; extensions of a few bytes here and
    // there, far within their bound.
    QTest::newRow("chunks of a byte, sizes of four digits")
        << ok + "Transfer-Encoding: chunked\r\n\r\n" + evenChunks(mib, 1, 4) << 0 << mib << false << bigCap;
    QTest::newRow("chunks of 64 bytes, an extension on every 16th")
        << ok + "Transfer-Encoding: chunked\r\n\r\n" + evenChunks(mib, 64, 1, 16) << 0 << mib << false << bigCap;
}

// A well-formed answer arrives byte for byte, however it is framed and
// however the peer splits it.
void TestHttpexchange::wholeBodiesOverTheWire()
{
    QFETCH(QByteArray, wire);
    QFETCH(int, piece);
    QFETCH(QByteArray, body);
    QFETCH(bool, toFile);
    QFETCH(qint64, cap);
    const QString path = route(wire, piece);
    QVERIFY(!path.isEmpty());
    HttpRequest request;
    request.url = QUrl(m_server.baseUrl().toString() + path);
    TransferGuard::Limits limits;
    limits.cap = cap;
    QFile sink(m_dir.filePath(QStringLiteral("sink")));
    QVERIFY(sink.open(QIODevice::WriteOnly | QIODevice::Truncate));
    HttpExchange exchange(request, limits, toFile ? &sink : nullptr);
    run(exchange, 60000);
    qInfo("%s", qPrintable(exchange.failureText()));
    QCOMPARE(int(exchange.outcome()), int(TransferGuard::Outcome::Done));
    QCOMPARE(exchange.status(), 200);
    QCOMPARE(exchange.received(), qint64(body.size()));
    sink.close();
    QByteArray got = exchange.body();
    if (toFile) {
        QVERIFY(sink.open(QIODevice::ReadOnly));
        got = sink.readAll();
    }
    QVERIFY(got == body);
}

// Every request carries the request line, Host, its own fields, its
// session's cookies, a length for a body and the fields every request has
// carried (or its own in their place), in that order: nothing of the
// library's own. A session keeps its connection for the next request and
// sends back the cookies its server set; without one, nothing is kept.
void TestHttpexchange::requestOnTheWire()
{
    const QString path = route("HTTP/1.1 200 OK\r\nSet-Cookie: a=b; Path=/\r\nContent-Length: 2\r\n\r\nok", 0, true);
    const int mark = m_server.requests().size();
    const QByteArray language = HttpExchange::acceptLanguage(QLocale::system().name());
    const QString host = QStringLiteral("127.0.0.1:%1").arg(m_server.port());
    const auto session = HttpSession::create();

    HttpRequest get;
    get.url = QUrl(m_server.baseUrl().toString() + path + QStringLiteral("?id=3&x=%20y"));
    get.fields = {{"Cache-Control", "no-cache"}};
    HttpExchange alone(get, {});
    run(alone);
    QCOMPARE(alone.body(), QByteArray("ok"));
    get.session = session;
    HttpExchange first(get, {});
    run(first);
    QCOMPARE(first.body(), QByteArray("ok"));
    HttpRequest post;
    post.method = "POST";
    post.url = QUrl(m_server.baseUrl().toString() + path);
    post.fields = {{"User-Agent", "Dorvanik_v1.44"}, {"Content-Type", "text/plain"}};
    post.body = "3;rb1.hvrb";
    post.session = session;
    HttpExchange second(post, {});
    run(second);
    QCOMPARE(second.body(), QByteArray("ok"));
    HttpRequest unit;
    unit.url = QUrl(m_server.baseUrl().toString() + path);
    unit.connection = "close";
    HttpExchange third(unit, {});
    run(third);

    const QVector<QJsonObject> sent = m_server.requests().mid(mark);
    QCOMPARE(sent.size(), 4);
    QCOMPARE(sent[0].value("path").toString(), path + QStringLiteral("?id=3&x=%20y"));
    QCOMPARE(sent[0].value("method").toString(), QStringLiteral("GET"));
    const QJsonArray getFields{QJsonArray{"Host", host}, QJsonArray{"Cache-Control", "no-cache"},
                               QJsonArray{"Connection", "Keep-Alive"}, QJsonArray{"Accept-Encoding", "gzip, deflate"},
                               QJsonArray{"Accept-Language", QString::fromLatin1(language)},
                               QJsonArray{"User-Agent", "Mozilla/5.0"}};
    QCOMPARE(sent[0].value("headers").toArray(), getFields);
    QCOMPARE(sent[1].value("headers").toArray(), getFields);
    QCOMPARE(sent[2].value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(sent[2].value("headers").toArray(),
             (QJsonArray{QJsonArray{"Host", host}, QJsonArray{"User-Agent", "Dorvanik_v1.44"},
                         QJsonArray{"Content-Type", "text/plain"}, QJsonArray{"Cookie", "a=b"},
                         QJsonArray{"Content-Length", "10"}, QJsonArray{"Connection", "Keep-Alive"},
                         QJsonArray{"Accept-Encoding", "gzip, deflate"},
                         QJsonArray{"Accept-Language", QString::fromLatin1(language)}}));
    QCOMPARE(sent[2].value("sha256").toString(),
             QString::fromLatin1(QCryptographicHash::hash("3;rb1.hvrb", QCryptographicHash::Sha256).toHex()));
    // The session's second request came on its first one's connection.
    QCOMPARE(sent[2].value("conn").toInt(), sent[1].value("conn").toInt());
    QVERIFY(sent[0].value("conn").toInt() != sent[1].value("conn").toInt());
    QVERIFY(header(sent[3], QStringLiteral("Cookie")).isNull());
    QCOMPARE(header(sent[3], QStringLiteral("Connection")), QStringLiteral("close"));
    QVERIFY(sent[3].value("conn").toInt() != sent[2].value("conn").toInt());
}

// A cookie value with a bare carriage return in it, as a server may set
// one, would end its field early and start one of the server's choosing:
// such a field is left out of the request.
void TestHttpexchange::cookieCannotSplitARequest()
{
    const QString path = route("HTTP/1.1 200 OK\r\nSet-Cookie: a=b\rX-Injected: 1; Path=/\r\nContent-Length: 2\r\n\r\nok",
                               0, true);
    const auto session = HttpSession::create();
    HttpRequest get;
    get.url = QUrl(m_server.baseUrl().toString() + path);
    get.session = session;
    const int mark = m_server.requests().size();
    for (int i = 0; i < 2; ++i) {
        HttpExchange exchange(get, {});
        run(exchange);
        QCOMPARE(exchange.body(), QByteArray("ok"));
    }
    const QVector<QJsonObject> sent = m_server.requests().mid(mark);
    QCOMPARE(sent.size(), 2);
    QVERIFY(header(sent[1], QStringLiteral("X-Injected")).isNull());
    QCOMPARE(sent[1].value("headers").toArray().size(), sent[0].value("headers").toArray().size());
}

void TestHttpexchange::compression_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QByteArray>("body");
    const QByteArray text = QByteArray("<hvr><firmware><name>fw.hvrb</name></firmware></hvr>\n").repeated(500);
    const QString hex = QString::fromLatin1(text.toHex());
    QTest::newRow("gzip, inflated") << QJsonObject{{"body_hex", hex}, {"gzip", true}} << true << text;
    QTest::newRow("deflate, inflated") << QJsonObject{{"body_hex", hex}, {"deflate", "zlib"}} << true << text;
    QTest::newRow("bare deflate, inflated") << QJsonObject{{"body_hex", hex}, {"deflate", "raw"}} << true << text;
    QTest::newRow("plain, as it is") << QJsonObject{{"body_hex", hex}} << true << text;
    QTest::newRow("gzip short of its end") << QJsonObject{{"body_hex", hex}, {"gzip", "short"}} << false << QByteArray();
    // gzip joins files as members one after another: all of them are the body.
    QTest::newRow("gzip in two members") << QJsonObject{{"body_hex", hex}, {"gzip", "members"}} << true << text;
    QTest::newRow("a coding the library cannot undo")
        << QJsonObject{{"body_hex", hex}, {"encoding", "compress"}} << false << QByteArray();
    QTest::newRow("gzip named, plain bytes sent") << QJsonObject{{"body_hex", hex}, {"encoding", "gzip"}} << false
                                                  << QByteArray();
}

// Answers are asked for in gzip or deflate and kept as what they code; a
// coding that cannot be undone is a failure, never taken for the plain body.
void TestHttpexchange::compression()
{
    QFETCH(QJsonObject, answer);
    QFETCH(bool, done);
    QFETCH(QByteArray, body);
    const QString path = QStringLiteral("/coded/%1").arg(++m_routes);
    m_server.route(path, answer);
    HttpRequest request;
    request.url = QUrl(m_server.baseUrl().toString() + path);
    TransferGuard::Limits limits;
    limits.cap = Cap;
    HttpExchange exchange(request, limits);
    run(exchange);
    qInfo("%s", qPrintable(exchange.failureText()));
    QCOMPARE(exchange.outcome() == Outcome::Done, done);
    if (done)
        QCOMPARE(exchange.body(), body);
    else
        QVERIFY(!exchange.failureText().isEmpty());
}

void TestHttpexchange::gzipBombEndsAtTheCap_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<qint64>("cap");
    const double GiB = double(qint64(1) << 30);
    const qint64 MiB = qint64(1) << 20;
    QTest::newRow("a page's cap") << QJsonObject{{"gzip_zeros", GiB}} << Cap;
    QTest::newRow("a system image's cap") << QJsonObject{{"gzip_zeros", GiB}} << replycaps::SystemImage;
    // Pieces of 8 KiB inflate to 8 MiB each, more than one turn takes: the
    // cap falls inside handing over what the library held for the next turn.
    QTest::newRow("the cap met in a held piece")
        << QJsonObject{{"gzip_zeros", double(64 * MiB)}, {"piece", 8192}, {"pause_ms", 20}} << 6 * MiB;
}

// A small gzip answer that inflates to a gigabyte ends at the cap, counted
// after inflating, a turn of its thread's event loop at a time: the window
// goes on answering while it inflates, other transfers of that thread get
// their turns, and memory stays near what one turn takes.
void TestHttpexchange::gzipBombEndsAtTheCap()
{
    QFETCH(QJsonObject, answer);
    QFETCH(qint64, cap);
    // Counts what the body gives between two turns of the event loop of the
    // thread that drives the transfer: a zero-interval timer there ticks
    // once a turn, whatever the machine's load.
    class Discard : public QIODevice
    {
    public:
        int turns = 0;
        qint64 mostInATurn = 0;

    protected:
        qint64 readData(char *, qint64) override { return -1; }
        qint64 writeData(const char *, qint64 n) override
        {
            if (turns != m_turn) {
                m_turn = turns;
                m_inTurn = 0;
            }
            m_inTurn += n;
            mostInATurn = std::max(mostInATurn, m_inTurn);
            return n;
        }

    private:
        int m_turn = -1;
        qint64 m_inTurn = 0;
    };
    const QString path = QStringLiteral("/bomb/%1").arg(++m_routes);
    m_server.route(path, answer);
    HttpRequest request;
    request.url = QUrl(m_server.baseUrl().toString() + path);
    TransferGuard::Limits limits;
    limits.cap = cap;
    Discard sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    QElapsedTimer clock;
    clock.start();
    testsupport::PeakMemory memory;
    QVERIFY(memory.start());
    testsupport::TimerGaps gaps;
    gaps.start();
    QTimer *turn = nullptr;
    QVERIFY(networkthread::start());
    QVERIFY(networkthread::post([&turn, &sink] {
        turn = new QTimer;
        connect(turn, &QTimer::timeout, turn, [&sink] { ++sink.turns; });
        turn->start(0);
    }));
    HttpExchange exchange(request, limits, &sink);
    QVERIFY(exchange.isHosted());
    run(exchange, 60000);
    std::atomic<bool> stopped{false};
    QVERIFY(networkthread::post([&turn, &stopped] {
        delete turn;
        stopped = true;
    }));
    QTRY_VERIFY(stopped);
    gaps.stop();
    qInfo("%s after %lld ms, peak +%lld KiB, at most %lld KiB a turn, longest timer gap %lld ms",
          qPrintable(exchange.failureText()), clock.elapsed(), memory.growth() >> 10, sink.mostInATurn >> 10,
          gaps.longest());
    QCOMPARE(int(exchange.outcome()), int(Outcome::TooLarge));
    QVERIFY(exchange.received() <= cap && exchange.received() > cap - (qint64(1) << 20));
    QVERIFY2(memory.within(qint64(12) << 20), qPrintable(QString::number(memory.growth())));
    // A turn inflates a few MiB at most; the window does no part of it, and
    // its wait is held loosely only because a busy machine lengthens any wait.
    QVERIFY2(sink.mostInATurn <= 2 * HttpTransfer::TurnBytes, qPrintable(QString::number(sink.mostInATurn)));
    QVERIFY2(gaps.longest() < 1000 * testsupport::WorkSlowdown, qPrintable(QString::number(gaps.longest())));
}

// Requests that may go through a proxy take the one the system names for
// their URL (http_proxy, no_proxy): http in absolute form, with the proxy's
// user and password; the others go straight. A proxy that refuses or never
// answers is a failure that names it.
void TestHttpexchange::systemProxy()
{
    const QString path = QStringLiteral("/via");
    m_server.route(path, QJsonObject{{"body_hex", QString::fromLatin1(QByteArray("proxied").toHex())}});
    const QByteArray upstream = "127.0.0.1:" + QByteArray::number(m_server.port());
    FakeProxy proxy;
    QVERIFY(proxy.start({QStringLiteral("--upstream"), QString::fromLatin1(upstream), QStringLiteral("--auth"),
                         QStringLiteral("diver:s3cret")}));
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://server.invalid%1?a=1").arg(path));
    request.systemProxy = true;
    TransferGuard::Limits limits;
    limits.stallMs = 5000;
    {
        ProxyEnvironment env(proxy.url("diver:s3cret"), QByteArray(), QByteArray());
        HttpExchange exchange(request, limits);
        run(exchange);
        QCOMPARE(int(exchange.outcome()), int(Outcome::Done));
        QCOMPARE(exchange.status(), 200);
        QCOMPARE(exchange.body(), QByteArray("proxied"));
        QCOMPARE(exchange.proxy(), QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
    }
    // Asked for its credentials first, as a proxy that wants them does.
    const QVector<QJsonObject> heads = proxy.requests();
    QCOMPARE(heads.size(), 2);
    QVERIFY(header(heads.first(), QStringLiteral("Proxy-Authorization")).isNull());
    const QJsonObject head = heads.last();
    // The fields a network manager sent a proxy, but for the place of the
    // credentials: the library writes them after Host.
    QStringList names;
    for (const QJsonValue &h : head.value("headers").toArray())
        names << h.toArray().at(0).toString();
    QCOMPARE(names, (QStringList{"Host", "Proxy-Authorization", "Connection", "Accept-Encoding", "Accept-Language",
                                 "User-Agent"}));
    QCOMPARE(head.value("method").toString(), QStringLiteral("GET"));
    QCOMPARE(head.value("target").toString(), QStringLiteral("http://server.invalid/via?a=1"));
    QCOMPARE(header(head, QStringLiteral("Host")), QStringLiteral("server.invalid"));
    QCOMPARE(header(head, QStringLiteral("Proxy-Authorization")),
             QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("diver:s3cret").toBase64()));
    QCOMPARE(m_server.requests().last().value("path").toString(), path + QStringLiteral("?a=1"));

    // no_proxy naming the host, a request that never takes a proxy, and one
    // to this machine (which the system sends to no proxy): straight to the
    // host, here a name that resolves nowhere.
    for (bool viaSystem : {true, false}) {
        ProxyEnvironment env(proxy.url(), QByteArray(), viaSystem ? "server.invalid" : "");
        request.systemProxy = viaSystem;
        HttpExchange exchange(request, limits);
        run(exchange);
        QCOMPARE(int(exchange.outcome()), int(Outcome::Failed));
        QVERIFY(exchange.proxy().isEmpty());
    }
    {
        // The system's decision reads no_proxy alone, as Qt does; the
        // library's own reading of NO_PROXY does not overrule it.
        ProxyEnvironment env(proxy.url("diver:s3cret"), QByteArray(), QByteArray());
        qputenv("NO_PROXY", "server.invalid");
        request.systemProxy = true;
        HttpExchange exchange(request, limits);
        run(exchange);
        qunsetenv("NO_PROXY");
        QCOMPARE(int(exchange.outcome()), int(Outcome::Done));
        QCOMPARE(exchange.body(), QByteArray("proxied"));
    }
    {
        ProxyEnvironment env(proxy.url(), QByteArray(), QByteArray());
        HttpRequest local = request;
        local.url = QUrl(m_server.baseUrl().toString() + path);
        local.systemProxy = true;
        HttpExchange exchange(local, limits);
        run(exchange);
        QCOMPARE(int(exchange.outcome()), int(Outcome::Done));
        QVERIFY(exchange.proxy().isEmpty());
    }
    // Once the proxy has asked for them, its credentials go with the request
    // at once: the request through it after the first crossed once.
    QCOMPARE(proxy.requests().size(), 3);
    QVERIFY(!header(proxy.requests().last(), QStringLiteral("Proxy-Authorization")).isNull());

    // A proxy that refuses the connection, and one that never answers.
    request.systemProxy = true;
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QByteArray refusing = "http://127.0.0.1:" + QByteArray::number(closed.serverPort());
    closed.close();
    {
        ProxyEnvironment env(refusing, QByteArray(), QByteArray());
        HttpExchange exchange(request, limits);
        run(exchange);
        qInfo("refused: %s", qPrintable(exchange.failureText()));
        QCOMPARE(int(exchange.outcome()), int(Outcome::Failed));
        QVERIFY(exchange.failureText().contains(QLatin1String(refusing.mid(7))));
    }
    FakeProxy mute;
    QVERIFY(mute.start({QStringLiteral("--mute")}));
    {
        ProxyEnvironment env(mute.url(), QByteArray(), QByteArray());
        limits.stallMs = 1500;
        QElapsedTimer clock;
        clock.start();
        HttpExchange exchange(request, limits);
        run(exchange);
        qInfo("mute: %s after %lld ms", qPrintable(exchange.failureText()), clock.elapsed());
        QCOMPARE(int(exchange.outcome()), int(Outcome::Stalled));
        QCOMPARE(mute.requests().size(), 1);
    }
}

// A multipart body with a large file goes out whole, read from the file a
// piece at a time: the client never holds the file.
void TestHttpexchange::fileBodyIsStreamed()
{
    const int fileBytes = 64 * 1024 * 1024;
    const QString file = m_dir.filePath(QStringLiteral("image.hvrm"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray block = randomBytes(1 << 20, 9);
        for (int i = 0; i < fileBytes / block.size(); ++i)
            QCOMPARE(f.write(block), qint64(block.size()));
    }
    const QString path = route("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nuploaded");
    MultipartFormBody multipart;
    QVERIFY(multipart.addFilePart({{"Content-Disposition", "form-data; name=\"uploadedfile\"; filename=\"image.hvrm\""}},
                                  file));
    multipart.addPart({{"Content-Disposition", "form-data; name=\"submit\""}}, "Upload Image");
    // What the body must be, built apart from it.
    const QByteArray b = multipart.boundary();
    QCryptographicHash expected(QCryptographicHash::Sha256);
    expected.addData("--" + b + "\r\nContent-Disposition: form-data; name=\"uploadedfile\"; filename=\"image.hvrm\"\r\n\r\n");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(expected.addData(&f));
    }
    expected.addData("\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"submit\"\r\n\r\nUpload Image\r\n--" + b
                     + "--\r\n");
    const qint64 size = multipart.size();

    HttpRequest post;
    post.method = "POST";
    post.url = QUrl(m_server.baseUrl().toString() + path);
    post.fields = {{"Content-Type", multipart.contentType()}, {"MIME-Version", "1.0"}};
    post.source = &multipart;
    qint64 lastSent = 0;
    HttpExchange exchange(post, {});
    connect(&exchange, &HttpExchange::uploadProgress, this, [&](qint64 sent, qint64 total) {
        QCOMPARE(total, size);
        lastSent = sent;
    });
    const int mark = m_server.requests().size();
    testsupport::PeakMemory memory;
    QVERIFY(memory.start());
    run(exchange, 120000);
    qInfo("a body of %lld bytes sent, peak +%lld KiB", size, memory.growth() >> 10);
    QCOMPARE(int(exchange.outcome()), int(TransferGuard::Outcome::Done));
    QCOMPARE(exchange.body(), QByteArray("uploaded"));
    QCOMPARE(lastSent, size);
    QVERIFY2(memory.within(qint64(16) << 20), qPrintable(QString::number(memory.growth())));
    const QJsonObject r = m_server.requests().at(mark);
    QCOMPARE(header(r, QStringLiteral("Content-Type")),
             QStringLiteral("multipart/form-data; boundary=\"%1\"").arg(QString::fromLatin1(b)));
    QCOMPARE(header(r, QStringLiteral("Content-Length")), QString::number(size));
    QCOMPARE(r.value("size").toInt(), int(size));
    QCOMPARE(r.value("sha256").toString(), QString::fromLatin1(expected.result().toHex()));
}

// An https server is spoken to over TLS, its certificate checked: trusted,
// the answer comes; not trusted, nothing is taken from it.
// A body flooding into a file: once Cancel has returned, not a byte more
// reaches the file, though the transfer ends in a thread of its own; and
// its connection is closed.
void TestHttpexchange::cancelShutsTheSink()
{
    m_server.route(QStringLiteral("/flood"), QJsonObject{{"fault", "flood"}});
    HttpRequest get;
    get.url = QUrl(m_server.baseUrl().toString() + QStringLiteral("/flood"));
    TransferGuard::Limits limits;
    limits.cap = replycaps::SystemImage;
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    HttpExchange exchange(get, limits, &sink);
    QVERIFY(exchange.isHosted());
    qint64 told = 0;
    connect(&exchange, &HttpExchange::downloadProgress, this, [&told](qint64 received, qint64) { told = received; });
    exchange.start();
    QTRY_VERIFY_WITH_TIMEOUT(told > 1024 * 1024, 20000);
    exchange.cancel();
    QVERIFY(exchange.isEnded());
    QCOMPARE(int(exchange.outcome()), int(Outcome::Cancelled));
    const qint64 kept = sink.size();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.openStreams(), 0, 20000);
    QCOMPARE(sink.size(), kept);
}

void TestHttpexchange::https()
{
    QString cert, key;
    QVERIFY(certificate(&cert, &key));
    FakeWebService tls;
    QVERIFY(tls.startTls(cert, key));
    tls.serve(QStringLiteral("/hvr/hvr_config.xml"), QStringLiteral("<hvr/>"));
    HttpRequest get;
    get.url = QUrl(tls.baseUrl().toString() + QStringLiteral("/hvr/hvr_config.xml"));
    QCOMPARE(get.url.scheme(), QStringLiteral("https"));

    const QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
    {
        HttpExchange untrusted(get, {});
        run(untrusted);
        QCOMPARE(int(untrusted.outcome()), int(TransferGuard::Outcome::Failed));
        QVERIFY(untrusted.body().isEmpty());
        qInfo("untrusted: %s", qPrintable(untrusted.failureText()));
    }
    QSslConfiguration trusting = plain;
    trusting.setCaCertificates(QSslCertificate::fromPath(cert));
    QSslConfiguration::setDefaultConfiguration(trusting);
    HttpExchange trusted(get, {});
    run(trusted);
    QCOMPARE(int(trusted.outcome()), int(TransferGuard::Outcome::Done));
    QCOMPARE(trusted.body(), QByteArray("<hvr/>"));

    // Through the system's proxy: a tunnel, the certificate still the server's.
    FakeProxy proxy;
    QVERIFY(proxy.start({QStringLiteral("--upstream"), QStringLiteral("127.0.0.1:%1").arg(tls.port())}));
    get.url.setHost(QStringLiteral("server.invalid"));
    get.systemProxy = true;
    {
        ProxyEnvironment env(QByteArray(), proxy.url(), QByteArray());
        HttpExchange tunnelled(get, {});
        run(tunnelled);
        QCOMPARE(int(tunnelled.outcome()), int(TransferGuard::Outcome::Done));
        QCOMPARE(tunnelled.body(), QByteArray("<hvr/>"));
    }
    QSslConfiguration::setDefaultConfiguration(plain);
    {
        // Behind a tunnel the proxy opened, a certificate not trusted is the
        // server's failure: the proxy is not named.
        ProxyEnvironment env(QByteArray(), proxy.url(), QByteArray());
        HttpExchange untrusted(get, {});
        run(untrusted);
        qInfo("untrusted, through the tunnel: %s", qPrintable(untrusted.failureText()));
        QCOMPARE(int(untrusted.outcome()), int(TransferGuard::Outcome::Failed));
        QVERIFY(untrusted.failureText().contains(QStringLiteral("certificate")));
        QVERIFY(!untrusted.failureText().contains(QStringLiteral("proxy")));
    }
    QCOMPARE(proxy.requests().size(), 2);
    const QJsonObject connect = proxy.requests().first();
    QCOMPARE(connect.value("method").toString(), QStringLiteral("CONNECT"));
    QCOMPARE(connect.value("target").toString(), QStringLiteral("server.invalid:%1").arg(tls.port()));
    // The tunnel's request carries what a network manager's did.
    QCOMPARE(header(connect, QStringLiteral("User-Agent")), QStringLiteral("Mozilla/5.0"));
}

bool TestHttpexchange::certificate(QString *cert, QString *key, const QString &name, const QStringList &extra)
{
    *cert = m_dir.filePath(name + QStringLiteral("-cert.pem"));
    *key = m_dir.filePath(name + QStringLiteral("-key.pem"));
    if (QFile::exists(*cert))
        return true;
    QByteArray err;
    return testsupport::runProcess(QStringLiteral("openssl"),
                                   QStringList{"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                               "/CN=127.0.0.1", "-addext",
                                               "subjectAltName=IP:127.0.0.1,IP:192.0.2.1,DNS:server.invalid",
                                               "-keyout", *key, "-out", *cert}
                                       + extra,
                                   nullptr, &err)
           == 0;
}

void TestHttpexchange::trustSystemAndOwn(const QString &cert)
{
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.setCaCertificates(QSslConfiguration::systemCaCertificates() + QSslCertificate::fromPath(cert));
    QSslConfiguration::setDefaultConfiguration(trusting);
}

bool TestHttpexchange::startBehindAskingProxy(FakeWebService &tls, FakeProxy &proxy, const QString &cert,
                                              const QString &key, int pageBytes)
{
    if (!tls.startTls(cert, key))
        return false;
    tls.serve(QStringLiteral("/hvr/hvr_config.xml"), QStringLiteral("<hvr/>"));
    return proxy.start({QStringLiteral("--upstream"), QStringLiteral("127.0.0.1:%1").arg(tls.port()),
                        QStringLiteral("--auth"), QStringLiteral("diver:s3cret"), QStringLiteral("--page-407"),
                        QString::number(pageBytes)});
}

void TestHttpexchange::recordPerWrite_data()
{
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("size");
    QTest::newRow("chunks of 64 bytes, 1 MiB") << 64 << 1024 * 1024;
    QTest::newRow("chunks of 16 bytes, 256 KiB") << 16 << 256 * 1024;
}

// Over TLS, a server that writes each chunk's size line, data and line end
// apart sends a record for each, as small embedded servers do: records and
// framing far more than the body, and the answer whole all the same.
void TestHttpexchange::recordPerWrite()
{
    QFETCH(int, chunk);
    QFETCH(int, size);
    QString cert, key;
    QVERIFY(certificate(&cert, &key));
    FakeWebService tls;
    QVERIFY(tls.startTls(cert, key));
    const QByteArray body = randomBytes(size, 12);
    const QString file = m_dir.filePath(QStringLiteral("apart-%1").arg(chunk));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(body), qint64(body.size()));
    }
    tls.route(QStringLiteral("/apart"), QJsonObject{{"chunks_apart", chunk}, {"body_file", file}});
    const QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
    trustSystemAndOwn(cert);
    HttpRequest get;
    get.url = QUrl(tls.baseUrl().toString() + QStringLiteral("/apart"));
    TransferGuard::Limits limits;
    limits.cap = replycaps::UnitPage;
    HttpExchange exchange(get, limits);
    run(exchange, 60000);
    QSslConfiguration::setDefaultConfiguration(plain);
    qInfo("%s, %lld bytes read for %d", qPrintable(exchange.failureText()), exchange.bytesRead(), size);
    QCOMPARE(int(exchange.outcome()), int(Outcome::Done));
    QVERIFY(exchange.body() == body);
    // The records were the server's writes: more than twice the body came.
    QVERIFY(exchange.bytesRead() > 2 * qint64(size));
}

// A proxy's page asking for credentials for a tunnel is an answer like
// another: read whole, then the tunnel asked for again with them, or the
// refusal told.
void TestHttpexchange::proxyPageToTheTunnel()
{
    QString cert, key;
    QVERIFY(certificate(&cert, &key));
    FakeWebService tls;
    FakeProxy proxy;
    QVERIFY(startBehindAskingProxy(tls, proxy, cert, key, 16384));
    const QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
    trustSystemAndOwn(cert);
    HttpRequest get;
    get.url = QUrl(QStringLiteral("https://server.invalid:%1/hvr/hvr_config.xml").arg(tls.port()));
    get.systemProxy = true;
    for (const QByteArray &userInfo : {QByteArray("diver:s3cret"), QByteArray()}) {
        ProxyEnvironment env(QByteArray(), proxy.url(userInfo), QByteArray());
        HttpExchange exchange(get, {});
        run(exchange);
        qInfo("%s: %s", userInfo.constData(), qPrintable(exchange.failureText()));
        if (userInfo.isEmpty()) {
            QCOMPARE(int(exchange.outcome()), int(Outcome::Failed));
            QVERIFY(exchange.failureText().contains(
                QStringLiteral("the proxy 127.0.0.1:%1 refused the tunnel: HTTP status 407").arg(proxy.port())));
        } else {
            QCOMPARE(int(exchange.outcome()), int(Outcome::Done));
            QCOMPARE(exchange.body(), QByteArray("<hvr/>"));
        }
    }
    QSslConfiguration::setDefaultConfiguration(plain);
    // Asked without, then with credentials; then without again.
    QCOMPARE(proxy.requests().size(), 3);
}

// A server whose certificate is long (70 KB, below the 100 KiB the TLS
// library takes), behind a proxy whose page asking for credentials is long
// too: each is bounded on its own, before the answer, and neither is taken
// for the answer's head.
void TestHttpexchange::longHandshake()
{
    QString cert, key;
    QVERIFY(certificate(&cert, &key, QStringLiteral("long"),
                        {"-addext", "nsComment=" + QString(70000, QLatin1Char('c'))}));
    FakeWebService tls;
    FakeProxy proxy;
    QVERIFY(startBehindAskingProxy(tls, proxy, cert, key, 40000));
    const QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = plain;
    trusting.setCaCertificates(QSslCertificate::fromPath(cert));
    QSslConfiguration::setDefaultConfiguration(trusting);
    for (const bool tunnelled : {false, true}) {
        HttpRequest get;
        get.url = QUrl(QStringLiteral("https://%1:%2/hvr/hvr_config.xml")
                           .arg(tunnelled ? "server.invalid" : "127.0.0.1")
                           .arg(tls.port()));
        get.systemProxy = tunnelled;
        ProxyEnvironment env(QByteArray(), tunnelled ? proxy.url("diver:s3cret") : QByteArray(), QByteArray());
        HttpExchange exchange(get, {});
        run(exchange);
        qInfo("%s: %s, %lld bytes read", tunnelled ? "tunnelled" : "direct", qPrintable(exchange.failureText()),
              exchange.bytesRead());
        QCOMPARE(int(exchange.outcome()), int(Outcome::Done));
        QCOMPARE(exchange.body(), QByteArray("<hvr/>"));
        QVERIFY(exchange.bytesRead() > (tunnelled ? 110000 : 70000));
    }
    QSslConfiguration::setDefaultConfiguration(plain);
}

namespace {

// A SOCKS 5 proxy that looks up no names: the program does, and sends it an
// address.
class SocksWithoutLookup : public QNetworkProxyFactory
{
public:
    explicit SocksWithoutLookup(int port) : m_port(port) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &) override
    {
        QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), quint16(m_port));
        proxy.setCapabilities(QNetworkProxy::TunnelingCapability);
        return {proxy};
    }

private:
    int m_port;
};

} // namespace

void TestHttpexchange::socks5_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<bool>("namesAtProxy");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QByteArray>("userInfo");
    QTest::newRow("https, names looked up at the proxy") << true << true << true << QByteArray();
    // An address of the documentation's range, which the stand-in sends to
    // its upstream on this machine like any other: nothing else is reached.
    QTest::newRow("https, an address sent") << true << false << true << QByteArray();
    QTest::newRow("https, a certificate not trusted") << true << true << false << QByteArray();
    QTest::newRow("https, credentials") << true << true << true << QByteArray("diver:s3cret");
    QTest::newRow("http, names looked up at the proxy") << false << true << true << QByteArray();
    QTest::newRow("http, an address sent") << false << false << true << QByteArray();
}

// Behind a SOCKS 5 proxy, with a trusted list as long as the system's (its
// loading costs tens of milliseconds of one call): the answer is the
// server's, and a certificate it fails on is its own.
void TestHttpexchange::socks5()
{
    QFETCH(bool, https);
    QFETCH(bool, namesAtProxy);
    QFETCH(bool, trusted);
    QFETCH(QByteArray, userInfo);
    QString cert, key;
    QVERIFY(certificate(&cert, &key));
    FakeWebService tls;
    if (https)
        QVERIFY(tls.startTls(cert, key));
    FakeWebService &server = https ? tls : m_server;
    server.serve(QStringLiteral("/hvr/hvr_config.xml"), QStringLiteral("<hvr/>"));
    FakeProxy proxy;
    QStringList options{QStringLiteral("--socks5"), QStringLiteral("--upstream"),
                        QStringLiteral("127.0.0.1:%1").arg(server.port())};
    if (!userInfo.isEmpty())
        options << QStringLiteral("--auth") << QString::fromLatin1(userInfo);
    QVERIFY(proxy.start(options));
    const QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
    if (trusted)
        trustSystemAndOwn(cert);
    HttpRequest get;
    get.url = QUrl(QStringLiteral("%1://%2:%3/hvr/hvr_config.xml")
                       .arg(https ? "https" : "http", namesAtProxy ? "server.invalid" : "192.0.2.1")
                       .arg(server.port()));
    get.systemProxy = true;
    TransferGuard::Limits limits;
    limits.stallMs = 10000;
    {
        ProxyEnvironment env(proxy.url(userInfo, "socks5h"), proxy.url(userInfo, "socks5h"), QByteArray());
        if (!namesAtProxy)
            QNetworkProxyFactory::setApplicationProxyFactory(new SocksWithoutLookup(proxy.port()));
        HttpExchange exchange(get, limits);
        run(exchange);
        if (!namesAtProxy)
            QNetworkProxyFactory::setUseSystemConfiguration(true);
        QSslConfiguration::setDefaultConfiguration(plain);
        qInfo("%s (through %s)", qPrintable(exchange.failureText()), qPrintable(exchange.proxy()));
        QCOMPARE(exchange.proxy(), QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
        if (trusted) {
            QCOMPARE(int(exchange.outcome()), int(Outcome::Done));
            QCOMPARE(exchange.body(), QByteArray("<hvr/>"));
        } else {
            QCOMPARE(int(exchange.outcome()), int(Outcome::Failed));
            QVERIFY(exchange.failureText().contains(QStringLiteral("certificate")));
            QVERIFY(!exchange.failureText().contains(QStringLiteral("proxy")));
        }
    }
    const QVector<QJsonObject> seen = proxy.requests();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().value("method").toString(), QStringLiteral("SOCKS5"));
    QCOMPARE(seen.first().value("target").toString(),
             QStringLiteral("%1:%2").arg(namesAtProxy ? "server.invalid" : "192.0.2.1").arg(server.port()));
}

// Once a proxy has opened the way (an HTTP proxy's tunnel, a SOCKS proxy's
// connection), a server that says nothing is the server's silence; a proxy
// that says nothing is the proxy's.
void TestHttpexchange::silenceBehindAnOpenTunnel()
{
    QTcpServer mute; // takes connections, never speaks
    QVERIFY(mute.listen(QHostAddress::LocalHost));
    const QString upstream = QStringLiteral("127.0.0.1:%1").arg(mute.serverPort());
    struct Case {
        const char *name;
        QStringList options;
        QByteArray scheme;
        Outcome outcome;
        bool proxyNamed;
    } cases[] = {
        {"tunnel open", {QStringLiteral("--upstream"), upstream}, "http", Outcome::Stalled, false},
        {"SOCKS connection open", {QStringLiteral("--socks5"), QStringLiteral("--upstream"), upstream}, "socks5h",
         Outcome::Stalled, false},
        {"the proxy mute", {QStringLiteral("--mute")}, "http", Outcome::Stalled, true},
        // Without an upstream, the SOCKS stand-in refuses a host not its own.
        {"SOCKS refusing the connection", {QStringLiteral("--socks5")}, "socks5h", Outcome::Failed, true},
    };
    for (const Case &c : cases) {
        FakeProxy proxy;
        QVERIFY(proxy.start(c.options));
        ProxyEnvironment env(QByteArray(), proxy.url(QByteArray(), c.scheme), QByteArray());
        HttpRequest get;
        get.url = QUrl(QStringLiteral("https://server.invalid:%1/hvr/hvr_config.xml").arg(mute.serverPort()));
        get.systemProxy = true;
        TransferGuard::Limits limits;
        limits.stallMs = 1500;
        HttpExchange exchange(get, limits);
        run(exchange);
        qInfo("%s: %s", c.name, qPrintable(exchange.failureText()));
        QCOMPARE(int(exchange.outcome()), int(c.outcome));
        QCOMPARE(exchange.failureText().contains(QStringLiteral("proxy")), c.proxyNamed);
    }
}

void TestHttpexchange::silenceOnAKeptConnectionThroughAProxy_data()
{
    QTest::addColumn<QStringList>("proxyOptions");
    QTest::addColumn<QByteArray>("scheme");
    QTest::newRow("a kept tunnel") << QStringList() << QByteArray("http");
    QTest::newRow("a kept SOCKS connection") << QStringList{"--socks5"} << QByteArray("socks5h");
}

// A session's second request goes on the connection the first left open,
// through the proxy's tunnel or SOCKS connection made for the first: no
// proxy answers it, so a server that says nothing is the server's silence.
void TestHttpexchange::silenceOnAKeptConnectionThroughAProxy()
{
    QFETCH(QStringList, proxyOptions);
    QFETCH(QByteArray, scheme);
    QString cert, key;
    QVERIFY(certificate(&cert, &key));
    FakeWebService tls;
    QVERIFY(tls.startTls(cert, key));
    const QString first = m_dir.filePath(QStringLiteral("kept-first"));
    {
        QFile f(first);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n<hvr/>");
    }
    tls.route(QStringLiteral("/first"), QJsonObject{{"raw_file", first}, {"keep", true}});
    tls.route(QStringLiteral("/second"), QJsonObject{{"fault", "silent"}});
    FakeProxy proxy;
    QVERIFY(proxy.start(proxyOptions + QStringList{"--upstream", QStringLiteral("127.0.0.1:%1").arg(tls.port())}));
    ProxyEnvironment env(QByteArray(), proxy.url(QByteArray(), scheme), QByteArray());
    const QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
    trustSystemAndOwn(cert);
    const std::shared_ptr<HttpSession> session = HttpSession::create();
    HttpRequest get;
    get.systemProxy = true;
    get.session = session;
    get.url = QUrl(QStringLiteral("https://server.invalid:%1/first").arg(tls.port()));
    // The first may take its time (a handshake on a loaded machine); the
    // second's silence is the point, and is held short.
    TransferGuard::Limits limits;
    limits.stallMs = 30000;
    HttpExchange once(get, limits);
    run(once, 60000);
    QCOMPARE(int(once.outcome()), int(Outcome::Done));
    QCOMPARE(once.body(), QByteArray("<hvr/>"));
    get.url = QUrl(QStringLiteral("https://server.invalid:%1/second").arg(tls.port()));
    limits.stallMs = 1500;
    HttpExchange again(get, limits);
    run(again);
    QSslConfiguration::setDefaultConfiguration(plain);
    qInfo("%s", qPrintable(again.failureText()));
    QCOMPARE(int(again.outcome()), int(Outcome::Stalled));
    QVERIFY(!again.failureText().contains(QStringLiteral("proxy")));
    // One way through the proxy: the second request went on the first's connection.
    QCOMPARE(proxy.requests().size(), 1);
}

void TestHttpexchange::newTunnelIsTheProxysAnswer_data()
{
    QTest::addColumn<bool>("kept");
    // The library opens the second connection itself: a kept connection
    // closed as the request went, with nothing read from it.
    QTest::newRow("a kept tunnel closed as the request went") << true;
    // The exchange opens it: a connection of its own closed before an answer.
    QTest::newRow("a second try after a close before an answer") << false;
}

// A transfer that opens a second connection through the proxy opens a
// second tunnel: the proxy's answer to it, whatever fields it carries, is
// the proxy's (a cookie in it is never the server's, a length in it is no
// answer's), and the server's answer follows it.
void TestHttpexchange::newTunnelIsTheProxysAnswer()
{
    QFETCH(bool, kept);
    QString cert, key;
    QVERIFY(certificate(&cert, &key));
    FakeWebService tls;
    QVERIFY(tls.startTls(cert, key));
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n<hvr/>";
    const QJsonObject answer{{"raw_hex", QString::fromLatin1(ok.toHex())}, {"keep", true}};
    QJsonObject closedOnce = answer;
    closedOnce.insert("close_first", 1);
    tls.route(QStringLiteral("/first"), answer);
    tls.route(QStringLiteral("/second"), closedOnce);
    tls.route(QStringLiteral("/third"), answer);
    FakeProxy proxy;
    QVERIFY(proxy.start({QStringLiteral("--upstream"), QStringLiteral("127.0.0.1:%1").arg(tls.port()),
                         QStringLiteral("--fields-200"), QStringLiteral("Set-Cookie: x=1|Content-Length: 999999999")}));
    ProxyEnvironment env(QByteArray(), proxy.url(), QByteArray());
    const QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = plain;
    trusting.setCaCertificates(QSslCertificate::fromPath(cert));
    QSslConfiguration::setDefaultConfiguration(trusting);
    const std::shared_ptr<HttpSession> session = HttpSession::create();
    const auto fetch = [&](const char *path) {
        HttpRequest get;
        get.systemProxy = true;
        get.session = session;
        get.url = QUrl(QStringLiteral("https://server.invalid:%1%2").arg(tls.port()).arg(QLatin1String(path)));
        TransferGuard::Limits limits;
        limits.cap = replycaps::CommandAnswer;
        limits.stallMs = 30000;
        HttpExchange exchange(get, limits);
        run(exchange, 60000);
        qInfo("%s: %s", path, qPrintable(exchange.failureText()));
        return std::make_pair(exchange.outcome(), exchange.body());
    };
    if (kept) {
        // The first leaves its connection, and its tunnel, for the second.
        QCOMPARE(int(fetch("/first").first), int(Outcome::Done));
        QCOMPARE(proxy.requests().size(), 1);
    }
    const auto second = fetch("/second");
    const auto third = fetch("/third");
    QSslConfiguration::setDefaultConfiguration(plain);
    // The cookie of the proxy's answer reached no request to the server.
    const QVector<QJsonObject> seen = tls.requests();
    for (const QJsonObject &r : seen)
        QVERIFY2(header(r, QStringLiteral("Cookie")).isEmpty(), qPrintable(header(r, QStringLiteral("Cookie"))));
    QCOMPARE(int(second.first), int(Outcome::Done));
    QCOMPARE(second.second, QByteArray("<hvr/>"));
    QCOMPARE(int(third.first), int(Outcome::Done));
    // The second went through a tunnel of its own.
    QCOMPARE(proxy.requests().size(), 2);
    QCOMPARE(seen.size(), kept ? 4 : 3);
}

// A proxy that says nothing for the whole silence limit, while the thread
// that made the exchange is busy with work of its own longer than that:
// the silence is the proxy's, and told so.
void TestHttpexchange::muteProxyWhileTheWindowIsBusy()
{
    FakeProxy proxy;
    QVERIFY(proxy.start({QStringLiteral("--mute")}));
    ProxyEnvironment env(QByteArray(), proxy.url(), QByteArray());
    HttpRequest get;
    get.url = QUrl(QStringLiteral("https://server.invalid:4443/hvr/hvr_config.xml"));
    get.systemProxy = true;
    TransferGuard::Limits limits;
    limits.stallMs = 1000;
    HttpExchange exchange(get, limits);
    // Busy from after the connection to the proxy was made until past the
    // silence limit: the window's own work, nobody's bytes.
    QTimer::singleShot(300, [] {
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 2500) {
        }
    });
    run(exchange);
    qInfo("%s", qPrintable(exchange.failureText()));
    QCOMPARE(int(exchange.outcome()), int(Outcome::Stalled));
    QCOMPARE(exchange.failureText(),
             QStringLiteral("no answer through the proxy 127.0.0.1:%1: no data moved for 1000 ms").arg(proxy.port()));
}

void TestHttpexchange::runawayPeersEndWithinASecond_data()
{
    QTest::addColumn<QStringList>("proxyOptions"); // empty: no proxy
    QTest::addColumn<QByteArray>("userInfo");      // of the proxy's URL
    QTest::addColumn<QString>("url");              // "server:PATH" for the stand-in's route
    QTest::addColumn<QJsonObject>("route");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<QString>("said"); // in the failure's text
    QTest::addColumn<qint64>("most");  // bytes read at most
    const QString tunnel = QStringLiteral("https://server.invalid:4443/hvr/hvr_config.xml");
    const QString plain = QStringLiteral("http://server.invalid/hvr/hvr_config.xml");
    const qint64 KiB = 1024;
    // The library reads a tunnel's answer a byte at a time, and would drain
    // it in one call however long it is: its bytes end it, checked every
    // CheckCalls bytes, on any processor.
    const QString tunnelWords = QStringLiteral("answered the tunnel with");
    // Checked every 64 calls, a byte each: what was read past the bound is
    // the proxy's head and at most 64 bytes, whatever the processor (a check
    // by the clock alone would read a few KiB more on a fast one).
    const qint64 tunnelMost = HttpTransfer::MaxHeadBytes + 1024;
    QTest::newRow("tunnel, 407 announcing 2^40 bytes") << QStringList{"--endless-407", "length"} << QByteArray() << tunnel
                                                       << QJsonObject() << replycaps::Log << tunnelWords << tunnelMost;
    QTest::newRow("tunnel, 407 with endless chunks, credentials")
        << QStringList{"--endless-407", "chunked"} << QByteArray("diver:s3cret") << tunnel << QJsonObject()
        << replycaps::Log << tunnelWords << tunnelMost;
    QTest::newRow("tunnel, 407 with endless trailers")
        << QStringList{"--endless-407", "trailers"} << QByteArray("diver:s3cret") << tunnel << QJsonObject()
        << replycaps::Log << tunnelWords << tunnelMost;
    // A 2xx status line does not open the tunnel: the head that follows is
    // the proxy's until it ends.
    QTest::newRow("tunnel, 200 then header lines without end")
        << QStringList{"--endless-200", "fields"} << QByteArray() << tunnel << QJsonObject() << replycaps::Log
        << tunnelWords << tunnelMost;
    QTest::newRow("tunnel, 200 then a header line without end")
        << QStringList{"--endless-200", "line"} << QByteArray() << tunnel << QJsonObject() << replycaps::Log
        << QStringLiteral("answered the tunnel with") << tunnelMost;
    // A status line past what the library can hold is the proxy's answer
    // too: asking again would bring the same.
    QTest::newRow("tunnel, 200 and a status line without end")
        << QStringList{"--endless-200", "status"} << QByteArray() << tunnel << QJsonObject() << replycaps::Log
        << QStringLiteral("answered the tunnel with a head that cannot be read") << tunnelMost;
    // With credentials the library throws the 407's body away, to ask
    // again; it reads it 8 KiB at a time, up to a hundred times in a call.
    const qint64 callMost = HttpTransfer::MaxHeadBytes + HttpTransfer::LoopReads * HttpTransfer::ReadStepBytes + 16 * KiB;
    for (const qint64 cap : {replycaps::Log, replycaps::CommandAnswer})
        QTest::addRow("proxy, 407 with endless chunks, credentials, cap %lld", cap)
            << QStringList{"--endless-407", "chunked"} << QByteArray("diver:s3cret") << plain << QJsonObject() << cap
            << QStringLiteral("sent a page of more than 65536 bytes asking for credentials") << callMost;
    QTest::newRow("proxy, 407 with endless chunks")
        << QStringList{"--endless-407", "chunked"} << QByteArray() << plain << QJsonObject() << replycaps::Log
        << QStringLiteral("refused the request: HTTP status 407") << callMost;
    // A chunk's extension is framing, handed over and bounded as a line.
    for (const qint64 cap : {replycaps::Log, replycaps::CommandAnswer})
        QTest::addRow("server, endless chunk extension, cap %lld", cap)
            << QStringList() << QByteArray() << QStringLiteral("server:/runaway/ext") << QJsonObject{{"fault", "chunkext"}}
            << cap << QStringLiteral("the answer's chunks carry more than 16384 bytes of extensions")
            << HttpTransfer::MaxHeadBytes + 2 * HttpTransfer::ReadStepBytes;
    // Chunks of a byte without end whose framing outweighs them: judged as
    // the bytes are read, they end having read little (within a second
    // here), where the cap alone would have read some 2 GiB.
    QTest::newRow("server, endless chunks of a byte with extensions of 26 bytes")
        << QStringList() << QByteArray() << QStringLiteral("server:/runaway/extchunks")
        << QJsonObject{{"fault", "extchunks"}} << replycaps::Log
        << QStringLiteral("the answer's chunks carry more than 16384 bytes of extensions") << KiB * KiB;
    QTest::newRow("server, endless chunks of a byte with sizes of sixteen digits")
        << QStringList() << QByteArray() << QStringLiteral("server:/runaway/paddedchunks")
        << QJsonObject{{"fault", "paddedchunks"}} << replycaps::Log
        << QStringLiteral("the answer's chunks carry more than 8 bytes of sizes and line ends to each byte of their body")
        << KiB * KiB;
}

// A peer that sends bytes the library reads and throws away (a proxy's
// answer it ignores) or framing without end keeps neither the thread that
// made the exchange nor the library busy: that thread's event loop goes on
// turning, and the transfer ends once it has read little more than the
// bound of what came (within a second on an ordinary machine), the same
// verdict on a slow machine as on a fast one.
void TestHttpexchange::runawayPeersEndWithinASecond()
{
    QFETCH(QStringList, proxyOptions);
    QFETCH(QByteArray, userInfo);
    QFETCH(QString, url);
    QFETCH(QJsonObject, route);
    QFETCH(qint64, cap);
    QFETCH(QString, said);
    QFETCH(qint64, most);
    FakeProxy proxy;
    HttpRequest request;
    request.systemProxy = true;
    if (url.startsWith(QLatin1String("server:"))) {
        m_server.route(url.mid(7), route);
        request.url = QUrl(m_server.baseUrl().toString() + url.mid(7));
    } else {
        QVERIFY(proxy.start(proxyOptions));
        request.url = QUrl(url);
    }
    const QByteArray proxyUrl = proxyOptions.isEmpty() ? QByteArray() : proxy.url(userInfo);
    ProxyEnvironment env(proxyUrl, proxyUrl, QByteArray());
    TransferGuard::Limits limits;
    limits.cap = cap;
    limits.stallMs = 30000;
    HttpExchange exchange(request, limits);
    QElapsedTimer clock;
    clock.start();
    testsupport::TimerGaps gaps;
    gaps.start();
    run(exchange, 60000);
    gaps.stop();
    const qint64 took = clock.elapsed();
    qInfo("%s after %lld ms, %lld bytes read, longest timer gap %lld ms (%lld ms busy)",
          qPrintable(exchange.failureText()), took, exchange.bytesRead(), gaps.longest(), gaps.longestBusy());
    QVERIFY(exchange.isEnded());
    QVERIFY(exchange.outcome() != Outcome::Done);
    // Kept of the answer: none, or the few bytes of body that its framing
    // wrapped (chunks of a byte of "x").
    QCOMPARE(exchange.body(), QByteArray(exchange.body().size(), 'x'));
    QVERIFY(exchange.body().size() < 8192);
    // Ended by what was read, long before the silence limit would have
    // ended it: its bytes are bounded below, and how long they take to read
    // is the machine's (under a second here, alone on a fast core).
    QVERIFY2(took < limits.stallMs / 2, qPrintable(QString::number(took)));
    // The thread was never held: at most 50 ms of its own work between two
    // turns of its loop (a loaded machine may delay the timer itself more).
    QVERIFY2(gaps.longestBusy() < 50, qPrintable(QString::number(gaps.longestBusy())));
    QVERIFY2(gaps.longest() < 250 * testsupport::WorkSlowdown, qPrintable(QString::number(gaps.longest())));
    QVERIFY(exchange.bytesRead() > 0);
    QVERIFY2(exchange.bytesRead() <= most, qPrintable(QString::number(exchange.bytesRead())));
    // The proxy is named when the answer was its own, and asked once.
    QCOMPARE(exchange.failureText().contains(QStringLiteral("proxy")), !proxyOptions.isEmpty());
    QVERIFY(exchange.failureText().contains(said));
    if (!proxyOptions.isEmpty())
        QCOMPARE(proxy.requests().size(), 1);
}

void TestHttpexchange::readsVerdict_data()
{
    using V = HttpTransfer::ReadsVerdict;
    using P = HttpTransfer::Phase;
    QTest::addColumn<int>("phase");
    QTest::addColumn<bool>("tunnel");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<qint64>("still");
    QTest::addColumn<qint64>("thrown");
    QTest::addColumn<qint64>("handed");
    QTest::addColumn<qint64>("bodyWire");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<int>("verdict");
    const qint64 KiB = 1024, MiB = KiB * KiB;
    const auto row = [](const char *name, P phase, bool tunnel, bool tls, qint64 still, qint64 thrown, qint64 handed,
                        qint64 bodyWire, qint64 cap, V verdict) {
        QTest::newRow(name) << int(phase) << tunnel << tls << still << thrown << handed << bodyWire << cap
                            << int(verdict);
    };
    row("a whole answer", P::Body, false, false, 0, 0, 1500, 1400, replycaps::CommandAnswer, V::Within);
    // TLS records of 16 KiB cost 29 bytes each, and the handshake some KiB.
    const qint64 image = 200 * MiB;
    row("over TLS, an image", P::Body, false, true, 0, image / 565 + 8 * KiB, image, image, replycaps::SystemImage,
        V::Within);
    // Chunks of a byte: five bytes of framing to each, handed over; over
    // TLS with a record for each size, byte and line end, 29 bytes a record.
    row("chunks of a byte", P::Body, false, false, 0, 0, 6 * MiB, MiB, replycaps::Log, V::Within);
    row("chunks of a byte, a record per write", P::Body, false, true, 100, 87 * MiB, 6 * MiB, MiB, replycaps::Log,
        V::Within);
    // A coded body that inflates to nothing (deflate's empty blocks).
    row("a body far past the cap as it came", P::Body, false, false, 0, 0, 2 * MiB + 70 * KiB, 2 * MiB + 70 * KiB,
        MiB, V::TooLarge);
    row("a proxy's 407 page of 16 KiB to the tunnel", P::ProxyAnswer, true, true, 17 * KiB, 17 * KiB, 0, 0,
        replycaps::XmlPage, V::Within);
    row("the tunnel's answer past its bound", P::ProxyAnswer, true, true, 64 * KiB + 1, 64 * KiB + 1, 0, 0,
        replycaps::XmlPage, V::ProxyTooLong);
    // Bytes alone are judged: the time a call takes (loading a trusted list
    // as long as the system's, a slow processor) is nobody's.
    row("the trusted list loaded after the tunnel opened", P::Handshake, true, true, 5 * KiB, 6 * KiB, 0, 0,
        replycaps::XmlPage, V::Within);
    row("the trusted list loaded behind a SOCKS proxy", P::Handshake, false, true, 5 * KiB, 5 * KiB, 0, 0,
        replycaps::XmlPage, V::Within);
    row("a SOCKS proxy's answer", P::Connecting, false, true, 12, 12, 0, 0, replycaps::XmlPage, V::Within);
    row("a handshake with a long chain", P::Handshake, false, true, 300 * KiB, 300 * KiB, 0, 0, replycaps::XmlPage, V::Within);
    row("a handshake without end", P::Handshake, false, true, 64 * KiB + MiB + 1, 64 * KiB + MiB + 1, 0, 0,
        replycaps::XmlPage, V::HandshakeTooLong);
    row("a head line the library holds", P::Head, false, false, 64 * KiB + 1, 64 * KiB + 1, 0, 0,
        replycaps::XmlPage, V::HeadLineTooLong);
    row("a proxy's page asking for credentials without end", P::ProxyAnswer, false, false, 64 * KiB + 1,
        64 * KiB + 300, 200, 0, replycaps::XmlPage, V::ProxyTooLong);
    row("TLS records without an answer, after a body", P::Body, false, true, 64 * KiB + 1, 64 * KiB + 9 * KiB,
        10 * MiB, 10 * MiB, replycaps::Log, V::Thrown);
    row("a byte now and then between TLS records", P::Body, false, true, 1, 64 * KiB + 32 * 300 * KiB + 1, 300 * KiB,
        300 * KiB, replycaps::Log, V::Thrown);
    row("plain HTTP, more thrown than handed, a byte between", P::Body, false, false, 1, 65 * KiB + 300 * KiB,
        300 * KiB, 300 * KiB, replycaps::Log, V::Thrown);
}

// What the bytes read off a connection say, by whose they are.
void TestHttpexchange::readsVerdict()
{
    QFETCH(int, phase);
    QFETCH(bool, tunnel);
    QFETCH(bool, tls);
    QFETCH(qint64, still);
    QFETCH(qint64, thrown);
    QFETCH(qint64, handed);
    QFETCH(qint64, bodyWire);
    QFETCH(qint64, cap);
    QFETCH(int, verdict);
    HttpTransfer::Reads r;
    r.phase = HttpTransfer::Phase(phase);
    r.tunnel = tunnel;
    r.tls = tls;
    r.still = still;
    r.thrown = thrown;
    r.handed = handed;
    r.bodyWire = bodyWire;
    r.cap = cap;
    QCOMPARE(int(HttpTransfer::readsVerdict(r)), verdict);
}

// A peer that turns to a chunk extension without end once a body has come
// is cut as soon as one that sent none: the body is no credit for it.
void TestHttpexchange::thrownAfterABody()
{
    const QByteArray body = randomBytes(4 * 1024 * 1024, 11);
    QByteArray wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + evenChunks(body, 8192);
    wire.chop(5); // no last chunk: an extension that runs on
    const qint64 head = wire.size();
    wire += "10;ext=" + QByteArray(4 * 1024 * 1024, 'e');
    HttpRequest request;
    request.url = QUrl(m_server.baseUrl().toString() + route(wire));
    TransferGuard::Limits limits;
    limits.cap = replycaps::Log;
    HttpExchange exchange(request, limits);
    run(exchange, 60000);
    qInfo("%s, %lld bytes read", qPrintable(exchange.failureText()), exchange.bytesRead());
    QCOMPARE(int(exchange.outcome()), int(Outcome::Malformed));
    QCOMPARE(exchange.failureText(), QStringLiteral("the answer's chunks carry more than 16384 bytes of extensions"));
    QVERIFY(exchange.bytesRead() > body.size());
    QVERIFY(exchange.bytesRead() <= head + HttpTransfer::MaxHeadBytes + 2 * HttpTransfer::ReadStepBytes);
}

void TestHttpexchange::answerAfterProxyCredentials_data()
{
    QTest::addColumn<bool>("coded");
    QTest::newRow("407 in plain words") << false;
    QTest::newRow("407 gzip-coded, setting a cookie") << true;
}

// Behind a proxy that asks for credentials, the library asks again with
// them: the answer reported is the server's (its status, fields and body),
// nothing of the proxy's 407 is kept, and later requests through the proxy
// carry the credentials at once, so a body crosses once.
void TestHttpexchange::answerAfterProxyCredentials()
{
    QFETCH(bool, coded);
    const QString path = QStringLiteral("/behind/%1").arg(++m_routes);
    m_server.route(path, QJsonObject{{"body_hex", QString::fromLatin1(QByteArray("the server's").toHex())}});
    FakeProxy proxy;
    QStringList options{"--upstream", QStringLiteral("127.0.0.1:%1").arg(m_server.port()), "--auth", "diver:s3cret"};
    if (coded)
        options << QStringLiteral("--coded-407");
    QVERIFY(proxy.start(options));
    ProxyEnvironment env(proxy.url("diver:s3cret"), QByteArray(), QByteArray());
    const auto session = HttpSession::create();
    HttpRequest get;
    get.url = QUrl(QStringLiteral("http://server.invalid%1").arg(path));
    get.systemProxy = true;
    get.session = session;
    {
        HttpExchange exchange(get, {});
        run(exchange);
        qInfo("%s", qPrintable(exchange.failureText()));
        QCOMPARE(int(exchange.outcome()), int(Outcome::Done));
        QCOMPARE(exchange.status(), 200);
        QCOMPARE(exchange.body(), QByteArray("the server's"));
        QCOMPARE(exchange.announced(), qint64(12));
        QVERIFY(exchange.rawHeader("Content-Encoding").isEmpty());
        QVERIFY(exchange.rawHeader("Proxy-Authenticate").isEmpty());
    }
    QVERIFY(session->cookieField(get.url).isEmpty());
    QCOMPARE(proxy.requests().size(), 2);

    HttpRequest post;
    post.method = "POST";
    post.url = QUrl(QStringLiteral("http://server.invalid/ServiceWeb/PerformCommand_v1"));
    post.fields = {{"Content-Type", "text/plain"}};
    post.body = "3;rb1.hvrb";
    post.systemProxy = true;
    post.session = session;
    const int mark = m_server.requests().size();
    HttpExchange sent(post, {});
    run(sent);
    QCOMPARE(int(sent.outcome()), int(Outcome::Done));
    QCOMPARE(sent.status(), 200);
    const QVector<QJsonObject> heads = proxy.requests();
    QCOMPARE(heads.size(), 3);
    QVERIFY(!header(heads.last(), QStringLiteral("Proxy-Authorization")).isNull());
    QCOMPARE(m_server.requests().size(), mark + 1);
    QCOMPARE(m_server.requests().last().value("command").toString(), QStringLiteral("3;rb1.hvrb"));
}

// A connection that closes before a byte of the answer gets the request
// once more, on a new connection (a body from its start); twice, or once
// an answer has begun, it is a failure.
void TestHttpexchange::secondTry()
{
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nagain";
    struct Case {
        const char *name;
        QJsonObject route;
        bool post;
        Outcome outcome;
        int requests;
    } cases[] = {
        {"closed once", QJsonObject{{"close_first", 1}}, false, Outcome::Done, 2},
        {"closed once, a body streamed", QJsonObject{{"close_first", 1}}, true, Outcome::Done, 2},
        {"closed twice", QJsonObject{{"close_first", 2}}, false, Outcome::Failed, 2},
        {"cut inside the answer", QJsonObject{{"fault", "cut"}, {"body_hex", "68656c6c6f"}}, false, Outcome::Cut, 1},
    };
    for (const Case &c : cases) {
        QJsonObject route = c.route;
        if (!route.contains("fault"))
            route.insert("raw_hex", QString::fromLatin1(ok.toHex()));
        const QString path = QStringLiteral("/again/%1").arg(++m_routes);
        m_server.route(path, route);
        HttpRequest request;
        request.url = QUrl(m_server.baseUrl().toString() + path);
        MultipartFormBody multipart;
        if (c.post) {
            multipart.addPart({{"Content-Disposition", "form-data; name=\"submit\""}}, randomBytes(200000, 3));
            request.method = "POST";
            request.fields = {{"Content-Type", multipart.contentType()}};
            request.source = &multipart;
        }
        const int mark = m_server.requests().size();
        HttpExchange exchange(request, {});
        run(exchange);
        qInfo("%s: %s", c.name, qPrintable(exchange.failureText()));
        QCOMPARE(int(exchange.outcome()), int(c.outcome));
        const QVector<QJsonObject> seen = m_server.requests().mid(mark);
        QCOMPARE(seen.size(), c.requests);
        if (c.outcome == Outcome::Done)
            QCOMPARE(exchange.body(), QByteArray("again"));
        if (c.requests == 2) {
            QVERIFY(seen[0].value("conn").toInt() != seen[1].value("conn").toInt());
            QCOMPARE(seen[1].value("sha256").toString(), seen[0].value("sha256").toString());
            QCOMPARE(seen[1].value("size").toInt(), int(c.post ? multipart.size() : 0));
        }
    }
}

// A server whose certificate the program's own list does not hold is not
// trusted, whatever authorities the system keeps beside it.
void TestHttpexchange::untrustedWithAListOfItsOwn()
{
    // The certificates of the run that watches this one, or new ones.
    const QString dir = qEnvironmentVariableIsSet("TST_HTTPEXCHANGE_CERTS") ? qEnvironmentVariable("TST_HTTPEXCHANGE_CERTS")
                                                                           : m_dir.path();
    QStringList pem;
    for (const QString &name : {QStringLiteral("server"), QStringLiteral("other")}) {
        const QString cert = dir + QLatin1Char('/') + name + QStringLiteral("-cert.pem");
        pem << cert;
        if (QFile::exists(cert))
            continue;
        QByteArray err;
        QCOMPARE(testsupport::runProcess(QStringLiteral("openssl"),
                                         {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                          "/CN=" + name, "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                          dir + QLatin1Char('/') + name + QStringLiteral("-key.pem"), "-out", cert},
                                         nullptr, &err),
                 0);
    }
    FakeWebService tls;
    QVERIFY(tls.startTls(pem[0], dir + QStringLiteral("/server-key.pem")));
    tls.serve(QStringLiteral("/hvr/hvr_config.xml"), QStringLiteral("<hvr/>"));
    const QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
    QSslConfiguration own = plain;
    own.setCaCertificates(QSslCertificate::fromPath(pem[1]));
    QSslConfiguration::setDefaultConfiguration(own);
    HttpRequest get;
    get.url = QUrl(tls.baseUrl().toString() + QStringLiteral("/hvr/hvr_config.xml"));
    HttpExchange exchange(get, {});
    run(exchange);
    QSslConfiguration::setDefaultConfiguration(plain);
    qInfo("%s", qPrintable(exchange.failureText()));
    QCOMPARE(int(exchange.outcome()), int(Outcome::Failed));
    QVERIFY(exchange.failureText().contains(QStringLiteral("certificate")));
}

// With a list of its own, the run looks in no folder of the system's
// authorities for the server's issuer (as the network manager trusted the
// list alone): seen from outside, in the files the run above looks at.
void TestHttpexchange::listOfItsOwnAlone()
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed (tools/setup test installs it)");
    untrustedWithAListOfItsOwn(); // makes the certificates
    // The name a folder of authorities files the server's issuer under.
    QByteArray hash;
    QCOMPARE(testsupport::runProcess(QStringLiteral("openssl"),
                                     {"x509", "-noout", "-subject_hash", "-in", m_dir.filePath(QStringLiteral("server-cert.pem"))},
                                     &hash),
             0);
    hash = hash.trimmed();
    QCOMPARE(hash.size(), 8);
    const QString trace = m_dir.filePath(QStringLiteral("files.trace"));
    // The leak checker stops threads with ptrace, which strace holds.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "detect_leaks=0");
    qputenv("TST_HTTPEXCHANGE_CERTS", m_dir.path().toLocal8Bit());
    QByteArray out, err;
    const int code = testsupport::runProcess(QStringLiteral("strace"),
                                             {"-f", "-qq", "-e", "trace=%file", "-o", trace,
                                              QCoreApplication::applicationFilePath(), "untrustedWithAListOfItsOwn"},
                                             &out, &err, QByteArray(), 120000);
    qunsetenv("TST_HTTPEXCHANGE_CERTS");
    qputenv("ASAN_OPTIONS", asan);
    QVERIFY2(code == 0, out.right(2000).constData());
    QFile f(trace);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray files = f.readAll();
    QVERIFY(files.contains("openssl.cnf"));
    QVERIFY2(!files.contains("/" + hash + ".0\""), hash.constData());
}

QTEST_GUILESS_MAIN(TestHttpexchange)
#include "tst_httpexchange.moc"
