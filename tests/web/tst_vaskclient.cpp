// The web-service client against the loopback stand-in, which decodes and
// encodes with Python's own AES, so a codec misreading on either side shows.
#include "support/web/fakewebservice.h"
#include "support/web/peakmemory.h"
#include "web/progressnetworkmanager.h"
#include "web/vaskclient.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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
    }

    void uploadDecodesToTheFileBytes()
    {
        QRandomGenerator rng(7);
        QByteArray bytes(70000, '\0');
        for (char &c : bytes)
            c = char(rng.bounded(256));
        bytes[100] = '\0';
        const QString path = m_dir.filePath(QStringLiteral("q44-1234_56.hvrb"));
        writeFile(path, bytes);
        m_server.setRule(QStringLiteral("q44-1234_56.hvrb"), {{"upload", 120}});

        vask_upload client("Dorvanik_v1.44", m_server.config());
        const QByteArray answer = client.upload(path);
        QVERIFY2(client.isOk(), answer.constData());
        // The whole plain answer, with the codec's zero fill behind the text.
        QVERIFY(answer.startsWith("q44-1234_56.hvrb;120"));
        QCOMPARE(answer.split(';').value(1).toInt(), 120);

        const QJsonObject r = m_server.requestsTo(kUpload).last();
        const QJsonObject up = r.value(QStringLiteral("upload")).toObject();
        QCOMPARE(up.value(QStringLiteral("name")).toString(), QStringLiteral("q44-1234_56.hvrb"));
        QCOMPARE(up.value(QStringLiteral("size")).toInt(), bytes.size());
        QCOMPARE(up.value(QStringLiteral("sha256")).toString(),
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(header(r, QStringLiteral("Content-Type")), QStringLiteral("text/plain"));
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
        m_server.setUploadReadRate(512 << 10); // the encoded log takes about 5.5 s
        NetworkConfig slow = m_server.config(2000);

        vask_upload client("ua", slow);
        QElapsedTimer t;
        t.start();
        const QByteArray answer = client.upload(path);
        const qint64 took = t.elapsed();
        QVERIFY2(client.isOk(), answer.constData());
        QVERIFY(answer.startsWith("q44-1234_77.hvrb;77"));
        qInfo("upload of %d bytes took %lld ms with 2000 ms of silence allowed", bytes.size(), took);
        QVERIFY(took > 4000);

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

    void abortFromAnotherThreadEndsTheWait()
    {
        m_server.setRule(QStringLiteral("rb_abort.hvrb"), {{"fault", "stall"}});
        vask_url client("ua", m_server.config(60000));
        const int before = m_server.requests().size();
        std::thread stopper([&] {
            // Once the request is at the server, cancel it from here.
            for (int i = 0; i < 2000 && m_server.requests().size() == before; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            client.abortRequest();
        });
        QElapsedTimer t;
        t.start();
        const QByteArray answer = client.command3(QStringLiteral("rb_abort.hvrb"));
        stopper.join();
        QVERIFY(!client.isOk());
        QVERIFY2(answer.contains("cancelled"), answer.constData());
        QVERIFY(t.elapsed() < 30000);
        // Later calls fail at once, unsent.
        const int sent = m_server.requests().size();
        client.command3(QStringLiteral("rb_other.hvrb"));
        QVERIFY(!client.isOk());
        QCOMPARE(m_server.requests().size(), sent);
        m_server.release();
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
