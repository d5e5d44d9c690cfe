// The HTTP answer parser against Python's own HTTP client on a table of
// framings, and against the bounds it keeps where Python would read on.
#include "support/testpaths.h"
#include "web/httpresponseparser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

constexpr qint64 Cap = qint64(1) << 20;

struct Parsed {
    HttpResponseParser::State state;
    HttpResponseParser::Failure failure;
    int status = 0;
    QByteArray body;
};

// The wire read in pieces of piece bytes, then the connection's close.
Parsed parse(const QByteArray &wire, int piece)
{
    HttpResponseParser::Limits limits;
    limits.maxBody = Cap;
    HttpResponseParser parser(limits);
    Parsed p;
    const auto sink = [&](const char *data, qint64 size) {
        p.body.append(data, int(size));
        return true;
    };
    for (int pos = 0; pos < wire.size(); pos += piece) {
        const int n = qMin(piece, wire.size() - pos);
        if (parser.feed(wire.constData() + pos, n, sink) < n)
            break;
    }
    parser.closed();
    p.state = parser.state();
    p.failure = parser.failure();
    p.status = parser.status();
    return p;
}

} // namespace

class TestHttpexchange : public QObject
{
    Q_OBJECT

private slots:
    void framings_data();
    void framings();
};

void TestHttpexchange::framings_data()
{
    QTest::addColumn<QByteArray>("wire");
    // "python": as Python's http.client reads it (the same body, or a
    // failure where it fails); otherwise the verdict this client gives where
    // Python reads on without a bound or takes another reading.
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
    QTest::newRow("lengths that differ") << ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nok!" << "malformed"
                                        << QByteArray();
    QTest::newRow("compressed coding") << ok + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"
                                      << "malformed" << QByteArray();
    QTest::newRow("chunk longer than its size") << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nokay\r\n0\r\n\r\n"
                                               << "malformed" << QByteArray();
    QTest::newRow("header line over its bound") << ok + "X-A: " + QByteArray(9000, 'a') + "\r\n\r\n" << "malformed"
                                               << QByteArray();
    QTest::newRow("too many fields") << ok + QByteArray("X-N: v\r\n").repeated(200) + "\r\n" << "malformed"
                                    << QByteArray();
    QTest::newRow("head over its bound")
        << ok + QByteArray("X-N: " + QByteArray(1000, 'v') + "\r\n").repeated(70) + "\r\n" << "malformed" << QByteArray();
    QTest::newRow("endless interim answers") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(4000)
                                            << "malformed" << QByteArray();
    QTest::newRow("chunk-size line over its bound")
        << ok + "Transfer-Encoding: chunked\r\n\r\n1;" + QByteArray(9000, 'e') + "\r\nx\r\n0\r\n\r\n" << "malformed"
        << QByteArray();
    QTest::newRow("switching protocols") << QByteArray("HTTP/1.1 101 Switching Protocols\r\n\r\n") << "malformed"
                                        << QByteArray();
    // Refused before a byte of the body: a length, a chunk of any size.
    QTest::newRow("length over the cap") << ok + "Content-Length: 1048577\r\n\r\n" << "too large" << QByteArray();
    QTest::newRow("length of 30 digits") << ok + "Content-Length: " + QByteArray(30, '9') + "\r\n\r\n" << "too large"
                                        << QByteArray();
    QTest::newRow("chunk of 2^63-1") << ok + "Transfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\nxxxx" << "too large"
                                    << QByteArray();
    QTest::newRow("chunk size of 40 digits")
        << ok + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray(40, 'f') + "\r\nxxxx" << "too large" << QByteArray();
    QTest::newRow("chunks over the cap together")
        << ok + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray("80000\r\n" + QByteArray(0x80000, 'c') + "\r\n").repeated(3)
        << "too large" << QByteArray();
    QTest::newRow("until the close, over the cap") << "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(Cap + 1, 'b')
                                                  << "too large" << QByteArray();
}

void TestHttpexchange::framings()
{
    QFETCH(QByteArray, wire);
    QFETCH(QString, verdict);
    QFETCH(QByteArray, body);
    // In one piece, a byte at a time and in uneven pieces: the same reading.
    const Parsed whole = parse(wire, qMax(1, wire.size()));
    for (int piece : {1, 7, 4096}) {
        const Parsed p = parse(wire, piece);
        QCOMPARE(int(p.state), int(whole.state));
        QCOMPARE(int(p.failure), int(whole.failure));
        QCOMPARE(p.status, whole.status);
        if (whole.state == HttpResponseParser::State::Done)
            QCOMPARE(p.body, whole.body);
    }
    using F = HttpResponseParser::Failure;
    if (verdict == QLatin1String("python")) {
        QByteArray out;
        const QByteArray line = QJsonDocument(QJsonObject{{"hex", QString::fromLatin1(wire.toHex())}}).toJson(QJsonDocument::Compact);
        QCOMPARE(testsupport::runPython(QStringLiteral("web/http_oracle.py"), {}, &out, nullptr, line + '\n'), 0);
        const QJsonObject python = QJsonDocument::fromJson(out).object();
        if (python.value("ok").toBool()) {
            QCOMPARE(int(whole.state), int(HttpResponseParser::State::Done));
            QCOMPARE(whole.status, python.value("status").toInt());
            QCOMPARE(whole.body, QByteArray::fromHex(python.value("body").toString().toLatin1()));
        } else {
            qInfo("Python: %s", qPrintable(python.value("error").toString()));
            QCOMPARE(int(whole.state), int(HttpResponseParser::State::Failed));
        }
    } else if (verdict == QLatin1String("done")) {
        QCOMPARE(int(whole.state), int(HttpResponseParser::State::Done));
        QCOMPARE(whole.body, body);
    } else {
        QCOMPARE(int(whole.state), int(HttpResponseParser::State::Failed));
        QCOMPARE(int(whole.failure), int(verdict == QLatin1String("too large") ? F::TooLarge : F::Malformed));
        QVERIFY(whole.body.size() <= Cap);
    }
}

QTEST_GUILESS_MAIN(TestHttpexchange)
#include "tst_httpexchange.moc"
