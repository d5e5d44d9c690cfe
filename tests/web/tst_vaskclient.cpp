// The web-service client against the loopback stand-in, which decodes and
// encodes with Python's own AES, so a codec misreading on either side shows.
#include "support/waits.h"
#include "support/web/fakewebservice.h"
#include "support/web/peakmemory.h"
#include "core/cryptblock.h"
#include "web/httpexchange.h"
#include "web/progressnetworkmanager.h"
#include "web/uploadbody.h"
#include "web/vaskclient.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using webtest::FakeWebService;

namespace {
const QString kCommand = QString::fromLatin1(vask_url_simple::CommandPath);
const QString kUpload = QString::fromLatin1(vask_url_simple::UploadPath);

QByteArray writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return bytes;
}

QString header(const QJsonObject &request, const QString &name)
{
    for (const QJsonValue &h : request.value(QStringLiteral("headers")).toArray()) {
        const QJsonArray kv = h.toArray();
        if (kv.at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return kv.at(1).toString();
    }
    return QStringLiteral("<missing>");
}
} // namespace

class TestVaskclient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_dir.isValid());
    }

    void commandsAndHeaders()
    {
        m_server.setRule(QStringLiteral("rb0001_12_3.hvrb"), {{"query", 42}});
        vask_url client("Dorvanik_v1.44", m_server.config());
        const int before = m_server.requests().size();

        const QByteArray a1 = client.command1(QDateTime(QDate(2019, 3, 4), QTime(5, 6, 7)),
                                              QDateTime(QDate(2019, 3, 5), QTime(0, 0, 0)));
        QVERIFY2(client.isOk(), a1.constData());
        // Blanks around the file name part go; the folder never leaves the machine.
        const QByteArray a3 = client.command3(QStringLiteral("/home/diver/logs/ rb0001_12_3.hvrb "));
        QVERIFY(client.isOk());
        QCOMPARE(a3, QByteArray("rb0001_12_3.hvrb;42"));
        client.command6(QStringLiteral("  sn 77 "), 5);
        client.command8(1, QStringLiteral("x"), 2);

        const QStringList sent = m_server.commands(before);
        QCOMPARE(sent, (QStringList{QStringLiteral("1;2019-03-04 05:06:07;2019-03-05 00:00:00;1"),
                                    QStringLiteral("3;rb0001_12_3.hvrb"), QStringLiteral("6;sn 77;5"),
                                    QStringLiteral("8;1;x;2")}));
        const QJsonObject r = m_server.requests().at(before);
        QCOMPARE(r.value(QStringLiteral("path")).toString(), kCommand);
        QCOMPARE(r.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(header(r, QStringLiteral("User-Agent")), QStringLiteral("Dorvanik_v1.44"));
        QCOMPARE(header(r, QStringLiteral("Content-Type")), QStringLiteral("text/plain"));
        // The server sees the fields, in the order, it has always been sent:
        // its own two, then what a network manager adds.
        QCOMPARE(fields(r), expectedFields(sent.at(0).size()));
    }

    void uploadDecodesToTheFileBytes()
    {
        QRandomGenerator rng(7);
        QByteArray bytes(70000, '\0');
        for (char &c : bytes)
            c = char(rng.bounded(256));
        bytes[100] = '\0';
        const QString name = QStringLiteral("q44-1234_56.hvrb");
        const QString path = m_dir.filePath(name);
        writeFile(path, bytes);
        // The first try's connection is closed unanswered: the body goes
        // again, from its first byte, on a new one.
        m_server.setRule(name, {{"upload", 120}, {"close_first", 1}});
        const int before = m_server.requestsTo(kUpload).size();

        vask_upload client("Dorvanik_v1.44", m_server.config());
        const QByteArray answer = client.upload(path);
        QVERIFY2(client.isOk(), answer.constData());
        // The whole plain answer, with the codec's zero fill behind the text.
        QVERIFY(answer.startsWith("q44-1234_56.hvrb;120"));
        QCOMPARE(answer.split(';').value(1).toInt(), 120);

        // Both tries carry the body as built, byte for byte, under the head
        // a request has always had.
        const QByteArray body = vask_upload::uploadBody(name, bytes);
        const QVector<QJsonObject> sent = m_server.requestsTo(kUpload).mid(before);
        QCOMPARE(sent.size(), 2);
        for (const QJsonObject &r : sent) {
            QCOMPARE(r.value(QStringLiteral("sha256")).toString(), sha256(body));
            QCOMPARE(fields(r), expectedFields(body.size()));
            const QJsonObject up = r.value(QStringLiteral("upload")).toObject();
            QCOMPARE(up.value(QStringLiteral("name")).toString(), name);
            QCOMPARE(up.value(QStringLiteral("size")).toInt(), bytes.size());
            QCOMPARE(up.value(QStringLiteral("sha256")).toString(), sha256(bytes));
        }
    }

    // One writer builds every body of a pass in the same buffers: each body
    // is the block list's own text, whatever size came before it, and the
    // service reads each file back whole.
    void uploadBodiesAcrossSizes()
    {
        QRandomGenerator rng(35);
        UploadBodyWriter writer;
        vask_upload client("Dorvanik_v1.44", m_server.config());
        // Line and cipher-block edges: 58 + 6 fills four blocks exactly,
        // 64 cipher bytes make one whole line.
        for (int n : {3 * 1024 * 1024 + 7, 1, 57, 58, 59, 64, 70000, 0, 100, 5 * 1024 * 1024}) {
            QByteArray bytes(n, '\0');
            for (char &c : bytes)
                c = char(rng.bounded(256));
            const QString name = QStringLiteral("q44-35_%1_ä.hvrb").arg(n);
            CryptBlockList list;
            list.addBlock(name.toUtf8());
            list.addBlock(bytes);
            const QByteArray expected = list.encoded().toLatin1();
            QVERIFY2(writer.build(name, bytes) == expected, qPrintable(name));
            QVERIFY(vask_upload::uploadBody(name, bytes) == expected);
            if (n == 0)
                continue;
            const QString path = m_dir.filePath(name);
            writeFile(path, bytes);
            QCOMPARE(writer.buildFromFile(name, path, n), qint64(n));
            QVERIFY2(writer.body() == expected, qPrintable(name));
            QCOMPARE(writer.buildFromFile(name, path, n - 1), qint64(n));
            if (n > 1000000)
                continue;
            const QByteArray answer = client.upload(path);
            QVERIFY2(client.isOk(), answer.constData());
            const QJsonObject r = m_server.requestsTo(kUpload).last();
            QCOMPARE(r.value(QStringLiteral("sha256")).toString(), sha256(expected));
            const QJsonObject up = r.value(QStringLiteral("upload")).toObject();
            QCOMPARE(up.value(QStringLiteral("name")).toString(), name);
            QCOMPARE(up.value(QStringLiteral("sha256")).toString(), sha256(bytes));
        }
        // A file whose size says nothing of its length is read to its end,
        // and still only up to one byte past the limit.
        const QString proc = QStringLiteral("/proc/self/cmdline");
        QFile in(proc);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray content = in.readAll();
        QVERIFY(content.size() > 4);
        QCOMPARE(writer.buildFromFile(QStringLiteral("c"), proc, 1 << 20), qint64(content.size()));
        QVERIFY(writer.body() == vask_upload::uploadBody(QStringLiteral("c"), content));
        QCOMPARE(writer.buildFromFile(QStringLiteral("c"), proc, 3), qint64(4));
        QCOMPARE(writer.buildFromFile(QStringLiteral("c"), m_dir.filePath(QStringLiteral("none")), 10), qint64(0));

        // A pass sends its logs one right after another: each body is built
        // in the buffer the last one went from, while the network thread may
        // still be letting go of the transfer that sent that one.
        const QString name = QStringLiteral("q44-35_row.hvrb");
        const QByteArray bytes = "a log of a few bytes";
        const QString path = writeFileName(name, bytes);
        const int before = m_server.requestsTo(kUpload).size();
        for (int i = 0; i < 20; ++i) {
            const QByteArray answer = client.upload(path);
            QVERIFY2(client.isOk(), answer.constData());
        }
        const QVector<QJsonObject> sent = m_server.requestsTo(kUpload).mid(before);
        QCOMPARE(sent.size(), 20);
        for (const QJsonObject &r : sent)
            QCOMPARE(r.value(QStringLiteral("sha256")).toString(), sha256(vask_upload::uploadBody(name, bytes)));
    }

    void serverFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        // The silence allowed: short where silence or slowness is the fault,
        // long where it is not, so a slow stand-in on a loaded machine does
        // not pass for one.
        QTest::addColumn<int>("silenceMs");
        QTest::newRow("500") << "500" << "server replied" << 20000;
        QTest::newRow("204") << "204" << "HTTP status 204" << 20000;
        QTest::newRow("cut body") << "cut" << "" << 20000;
        QTest::newRow("oversized body") << "oversize" << "answer larger than 65536 bytes" << 20000;
        QTest::newRow("stall") << "stall" << "no data moved for 1500 ms" << 1500;
        QTest::newRow("endless body") << "endless" << "answer larger than 65536 bytes" << 20000;
        // Refused on the announcement, before any of it is read.
        QTest::newRow("huge length") << "huge" << "answer of 1099511627776 bytes is larger than 65536 bytes" << 20000;
        // A byte every 200 ms never falls silent, but is far below any healthy rate.
        QTest::newRow("drip") << "drip" << "transfer slower than 16384 bytes per second" << 1500;
        // However it is framed, and however fast the server writes.
        QTest::newRow("flood") << "flood" << "answer larger than 65536 bytes" << 20000;
        QTest::newRow("huge chunk") << "hugechunk" << "answer larger than 65536 bytes" << 20000;
        QTest::newRow("endless header line") << "headerline" << "header line longer than 8192 bytes" << 20000;
        QTest::newRow("endless headers") << "headers" << "more than 128 header fields" << 20000;
    }

    void serverFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        QFETCH(int, silenceMs);
        const QString name = QStringLiteral("rb_fault_%1.hvrb").arg(fault);
        const QString path = writeFileName(name, "log bytes");
        m_server.setRule(name, {{"fault", fault}, {"query", 9}, {"upload", 9}});

        vask_upload client("ua", m_server.config(silenceMs));
        QElapsedTimer t;
        t.start();
        testsupport::PeakMemory memory;
        QVERIFY(memory.start());
        for (int i = 0; i < 2; ++i) {
            const QByteArray answer = i == 0 ? client.command3(path) : client.upload(path);
            QVERIFY2(!client.isOk(), answer.constData());
            QVERIFY2(!answer.isEmpty(), "a failure always says why");
            QVERIFY2(!answer.contains(";9"), answer.constData());
            QVERIFY2(answer.contains(text.toUtf8()), answer.constData());
        }
        // Both calls gave up in their time limit (a stall would otherwise hang),
        // holding no more than a few MiB on the way.
        QVERIFY(t.elapsed() < 30000);
        QVERIFY2(memory.within(qint64(16) << 20), qPrintable(QString::number(memory.growth())));
        // Nothing more is read: the connection of a failed answer is closed.
        WAIT_COMPARE(m_server.openStreams(), 0, 1500 * testsupport::WorkSlowdown);
        m_server.release();
    }

    // An upload is timed by its progress: a large log on a slow link goes
    // through however long it takes above the minimum rate, with far less
    // silence allowed than the whole takes; below that rate it fails.
    void slowUploadIsTimedByProgress()
    {
        QRandomGenerator rng(11);
        QByteArray bytes(2 << 20, '\0');
        for (char &c : bytes)
            c = char(rng.bounded(256));
        const QString name = QStringLiteral("q44-1234_77.hvrb");
        const QString path = writeFileName(name, bytes);
        m_server.setRule(name, {{"upload", 77}});
        // The encoded log takes about 11 s: longer than the library judges a
        // rate over, so a log taken by the system at once and then silent
        // for seconds would be refused.
        m_server.setUploadReadRate(256 << 10);
        // The silence allowed still covers, on a busy machine, the last bytes
        // the system holds draining and the service checking the log before
        // it answers.
        NetworkConfig slow = m_server.config(4000);

        vask_upload client("ua", slow);
        QElapsedTimer t;
        t.start();
        const QByteArray answer = client.upload(path);
        const qint64 took = t.elapsed();
        QVERIFY2(client.isOk(), answer.constData());
        QVERIFY(answer.startsWith("q44-1234_77.hvrb;77"));
        qInfo("upload of %d bytes took %lld ms with 4000 ms of silence allowed", bytes.size(), took);
        QVERIFY(took > 8000);

        // A link that must carry 100 MiB/s to be healthy: this one is not. Its
        // buffered bytes may not be silent for long, nor may the whole take
        // more than twice the silence allowed and its size at that rate.
        slow.minBytesPerSecond = qint64(100) << 20;
        vask_upload strict("ua", slow);
        const QByteArray refused = strict.upload(path);
        QVERIFY(!strict.isOk());
        QVERIFY2(refused.contains("slower than") || refused.contains("no data moved"), refused.constData());
        m_server.setUploadReadRate(0);
    }

    void localFailuresSendNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        const QString empty = writeFileName(QStringLiteral("empty.hvrb"));
        const QString huge = m_dir.filePath(QStringLiteral("huge.hvrb"));
        {
            // Sparse: the size is what counts, nothing is read.
            QFile f(huge);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(vask_upload::MaxUploadBytes + 1));
        }
        const QString missing = m_dir.filePath(QStringLiteral("missing.hvrb"));
        QTest::newRow("no name") << QString() << "File name missing";
        QTest::newRow("missing") << missing << QStringLiteral("File do not exsist [%1]").arg(missing);
        QTest::newRow("zero length") << empty << QStringLiteral("File empty [%1]").arg(empty);
        QTest::newRow("over the cap") << huge << QStringLiteral("File too large [%1]").arg(huge);
    }

    void localFailuresSendNothing()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        vask_upload client("ua", m_server.config());
        const int before = m_server.requests().size();
        QCOMPARE(QString::fromUtf8(client.uploadFile(path)), text);
        QVERIFY(!client.isOk());
        QCOMPARE(client.performCommand(QByteArray()), QByteArray("Empty command"));
        QVERIFY(!client.isOk());
        QCOMPARE(m_server.requests().size(), before);
    }

    void noServerConfiguredSendsNothing()
    {
        vask_upload client("ua", NetworkConfig());
        const QString path = writeFileName(QStringLiteral("rb9_1.hvrb"), "data");
        QVERIFY(client.command3(path).contains("no web service configured"));
        QVERIFY(!client.isOk());
        QVERIFY(client.upload(path).contains("no web service configured"));
        QVERIFY(!client.isOk());
    }

    void abortFromAnotherThreadEndsTheWait_data()
    {
        QTest::addColumn<QString>("fault");
        for (const char *fault : {"stall", "drip", "endless", "flood", "hugechunk"})
            QTest::newRow(fault) << QString::fromLatin1(fault);
    }

    // Cancelled from another thread while the server stalls or streams, a
    // request ends at once, its connection closed (nothing more is read),
    // and later calls fail unsent.
    void abortFromAnotherThreadEndsTheWait()
    {
        QFETCH(QString, fault);
        const QString name = QStringLiteral("rb_abort_%1.hvrb").arg(fault);
        m_server.setRule(name, {{"fault", fault}, {"drip_ms", 20}});
        vask_url client("ua", m_server.config(60000));
        const int before = m_server.requests().size();
        QElapsedTimer t;
        t.start();
        std::atomic<qint64> abortedAt{-1};
        std::thread stopper([&] {
            // Once the request is at the server, cancel it from here.
            for (int i = 0; i < 2000 && m_server.requests().size() == before; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            abortedAt = t.elapsed();
            client.abortRequest();
        });
        const QByteArray answer = client.command3(name);
        const qint64 returnedAt = t.elapsed();
        stopper.join();
        QVERIFY(!client.isOk());
        const qint64 afterAbort = returnedAt - abortedAt;
        qInfo("%s: returned %lld ms after the abort: %s", qPrintable(fault), afterAbort, answer.constData());
        // A hostile answer may have been refused before the abort came.
        QVERIFY2(afterAbort < 1500, qPrintable(QString::number(afterAbort)));
        QVERIFY(returnedAt < 30000);
        WAIT_COMPARE(m_server.openStreams(), 0, 1500);
        // Later calls fail at once, unsent.
        const int sent = m_server.requests().size();
        QCOMPARE(sent, before + 1);
        client.command3(QStringLiteral("rb_other.hvrb"));
        QVERIFY(!client.isOk());
        QCOMPARE(m_server.requests().size(), sent);
        m_server.release();
    }

    // Like one network manager for a client, one connection carries the
    // client's requests while the server keeps it open; one the server
    // closed meanwhile is replaced, and the request still gets its answer.
    void connectionKeptForTheNextRequest_data()
    {
        QTest::addColumn<bool>("serverKeeps");
        QTest::newRow("kept") << true;
        QTest::newRow("closed by the server") << false;
    }
    void connectionKeptForTheNextRequest()
    {
        QFETCH(bool, serverKeeps);
        const QString path = QStringLiteral("/ServiceWeb/Keep_%1").arg(serverKeeps);
        m_server.route(path, QJsonObject{{"raw_hex", QString::fromLatin1(QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok").toHex())},
                                         {"keep", serverKeeps}});
        const QUrl url(m_server.baseUrl().toString() + path);
        vask_url_simple client("ua", m_server.config());
        const int before = m_server.requests().size();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(client.postRequest(url, "x"), QByteArray("ok"));
            QVERIFY(client.isOk());
        }
        const QVector<QJsonObject> sent = m_server.requests().mid(before);
        QCOMPARE(sent.size(), 3);
        QSet<int> connections;
        for (const QJsonObject &r : sent)
            connections.insert(r.value("conn").toInt());
        QCOMPARE(connections.size(), serverKeeps ? 1 : 3);
    }

    void progressPercent_data()
    {
        QTest::addColumn<qlonglong>("done");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<qlonglong>("percent");
        QTest::newRow("quarter") << 50LL << 200LL << 25LL;
        QTest::newRow("unknown total") << 0LL << -1LL << 0LL;
        QTest::newRow("unknown total, bytes in") << 5LL << 0LL << 100LL;
        QTest::newRow("negative") << -5LL << 10LL << 0LL;
        QTest::newRow("past the end") << 30LL << 10LL << 100LL;
        QTest::newRow("big file") << (qlonglong(3) << 32) << (qlonglong(4) << 32) << 75LL;
    }

    void progressPercent()
    {
        QFETCH(qlonglong, done);
        QFETCH(qlonglong, total);
        QFETCH(qlonglong, percent);
        MyProgressTrackingNetworkAccessManager manager;
        QSignalSpy spy(&manager, &MyProgressTrackingNetworkAccessManager::progressChanged);
        manager.updateProgress(done, total);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toLongLong(), percent);
    }

private:
    // A request's fields as the server saw them, "name=value" in order.
    static QStringList fields(const QJsonObject &request)
    {
        QStringList out;
        for (const QJsonValue &h : request.value(QStringLiteral("headers")).toArray())
            out << h.toArray().at(0).toString() + QLatin1Char('=') + h.toArray().at(1).toString();
        return out;
    }
    QStringList expectedFields(int contentLength) const
    {
        return {"Host=" + m_server.baseUrl().authority(), "User-Agent=Dorvanik_v1.44", "Content-Type=text/plain",
                "Content-Length=" + QString::number(contentLength), "Connection=Keep-Alive",
                "Accept-Encoding=gzip, deflate",
                "Accept-Language=" + QString::fromLatin1(HttpExchange::acceptLanguage(QLocale::system().name()))};
    }
    static QString sha256(const QByteArray &bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    QString writeFileName(const QString &name, const QByteArray &bytes = QByteArray())
    {
        const QString path = m_dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    FakeWebService m_server;
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestVaskclient)
#include "tst_vaskclient.moc"
