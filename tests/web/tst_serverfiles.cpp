// GetServerFile against the fake web service on loopback: a whole body lands
// byte for byte under its final name, also when it came compressed; every
// failed, cut, stalled, dripping or oversized answer (a gzip bomb among them)
// leaves the folder exactly as it was (no partial file, no temporary, an
// older file untouched); a URL on another host is not fetched at all.
#include "support/timergaps.h"
#include "support/waits.h"
#include "support/web/fakewebservice.h"
#include "support/web/peakmemory.h"
#include "formats/chunkfile.h"
#include "web/getserverfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

using webtest::FakeWebService;

namespace {

QByteArray randomBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (int i = 0; i < n; ++i)
        b[i] = char(gen.generate() & 0xFF);
    return b;
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestServerfiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeBodyUnderFinalName();
    void codedAnswersAreStoredAsWhatTheyCode();
    void failuresLeaveFolderAsItWas_data();
    void failuresLeaveFolderAsItWas();
    void chunkSizeOutOfSyntaxStoresNothing();
    void cancelEndsAtOnce_data();
    void cancelEndsAtOnce();
    void slowLinkByAnnouncedSize_data();
    void slowLinkByAnnouncedSize();
    void drippingAnswerEndsWithinTheRateSpan();
    void storedOffTheWindowsThread();
    void otherHostIsNeverContacted();
    void emptyArgumentsDoNothing();

private:
    FakeWebService m_server;
    QTemporaryDir m_bodies;
    QString m_bodyFile;
    QString m_shortFile;
    QByteArray m_body;
};

void TestServerfiles::initTestCase()
{
    QVERIFY(m_server.start());
    // A package larger than any one socket read, so the body arrives in many
    // pieces; a cut anywhere leaves it short of its last chunk.
    ChunkFile package;
    for (int n : {1000, 3 * 1024 * 1024 + 17, 40}) {
        qbbchunks chunk;
        chunk.init(ChunkTag::TEXT);
        chunk.data = randomBytes(n);
        package.addChunk(chunk);
    }
    m_bodyFile = m_bodies.filePath(QStringLiteral("body.hvrb"));
    QCOMPARE(package.save(m_bodyFile, false), 0);
    m_body = fileBytes(m_bodyFile);
    QVERIFY(m_body.size() > 3 * 1024 * 1024);
    // The same package short of its last bytes, answered without a length:
    // the connection's close ends it, which HTTP takes as the whole body.
    m_shortFile = m_bodies.filePath(QStringLiteral("short.hvrb"));
    QFile f(m_shortFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(m_body.left(m_body.size() - 7)), qint64(m_body.size() - 7));
}

void TestServerfiles::wholeBodyUnderFinalName()
{
    QTemporaryDir folder;
    m_server.route(QStringLiteral("/fw/fw_kavri_v0103.hvrb"), QJsonObject{{"body_file", m_bodyFile}});
    GetServerFile get(m_server.config(10000));
    QSignalSpy done(&get, &GetServerFile::fileDownloaded);
    // A receiver may ask at once: the signal does not come under the lock.
    bool doneSeen = false;
    connect(&get, &GetServerFile::fileDownloaded, this, [&] { doneSeen = get.isDone(); });
    const QString local = folder.filePath(QStringLiteral("fw_kavri_v0103.hvrb"));
    // An older file of that name is replaced whole.
    QFile old(local);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    get.get(m_server.baseUrl().toString() + QStringLiteral("/fw/fw_kavri_v0103.hvrb"), local);
    QVERIFY(!get.isDone());
    QCOMPARE(get.status(), QString(""));
    QVERIFY(get.waitDone(20000));
    QCOMPARE(done.count(), 1);
    QVERIFY(doneSeen);
    QCOMPARE(get.status(), QStringLiteral("OK"));
    QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("fw_kavri_v0103.hvrb")});
    QCOMPARE(QCryptographicHash::hash(fileBytes(local), QCryptographicHash::Sha256),
             QCryptographicHash::hash(m_body, QCryptographicHash::Sha256));
}

// A package and a Q44 image the server sends gzip-coded are stored as the
// files they code, never as the gzip stream.
void TestServerfiles::codedAnswersAreStoredAsWhatTheyCode()
{
    QTemporaryDir folder;
    const QString image = m_bodies.filePath(QStringLiteral("image.hvrm"));
    const QByteArray imageBytes = randomBytes(300000) + QByteArray(600000, 'z');
    QFile f(image);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(imageBytes) == imageBytes.size());
    f.close();
    m_server.route(QStringLiteral("/fw/coded.hvrm"), QJsonObject{{"body_file", image}, {"gzip", true}});
    m_server.route(QStringLiteral("/fw/coded.hvrb"), QJsonObject{{"body_file", m_bodyFile}, {"gzip", true}});
    GetServerFile get(m_server.config(10000));
    for (const auto &file : {qMakePair(QStringLiteral("coded.hvrm"), imageBytes), qMakePair(QStringLiteral("coded.hvrb"), m_body)}) {
        const QString local = folder.filePath(file.first);
        get.get(m_server.baseUrl().toString() + QStringLiteral("/fw/") + file.first, local);
        QVERIFY(get.waitDone(20000));
        QCOMPARE(get.status(), QStringLiteral("OK"));
        QVERIFY(fileBytes(local) == file.second);
    }
    QCOMPARE(entries(folder.path()), (QStringList{QStringLiteral("coded.hvrb"), QStringLiteral("coded.hvrm")}));
}

void TestServerfiles::failuresLeaveFolderAsItWas_data()
{
    QTest::addColumn<QJsonObject>("route");
    QTest::addColumn<qint64>("cap");
    const qint64 noCap = 0; // the package's own cap
    QTest::newRow("404") << QJsonObject{{"status", 404}, {"body_file", m_bodyFile}} << noCap;
    QTest::newRow("500") << QJsonObject{{"status", 500}, {"body_hex", "6f6f7073"}} << noCap;
    QTest::newRow("redirect") << QJsonObject{{"status", 302}, {"body_hex", "6f6f7073"}} << noCap;
    QTest::newRow("empty body") << QJsonObject{{"fault", "empty"}} << noCap;
    QTest::newRow("cut body") << QJsonObject{{"fault", "cut"}, {"body_file", m_bodyFile}} << noCap;
    // No length to fall short of: the cut connection tells, or, where Qt
    // takes the close for the end, the package that does not read back whole.
    QTest::newRow("cut chunked body") << QJsonObject{{"fault", "chunkcut"}, {"body_file", m_bodyFile}} << noCap;
    // Whole as far as HTTP can tell; only the package itself shows the cut.
    QTest::newRow("package short of its end") << QJsonObject{{"fault", "nolength"}, {"body_file", m_shortFile}} << noCap;
    QTest::newRow("stalled body") << QJsonObject{{"fault", "stall"}, {"body_file", m_bodyFile}} << noCap;
    QTest::newRow("announced over the cap") << QJsonObject{{"body_file", m_bodyFile}} << qint64(1 << 20);
    QTest::newRow("received over the cap") << QJsonObject{{"fault", "nolength"}, {"body_file", m_bodyFile}}
                                          << qint64(1 << 20);
    // The hostile answers, against the package's real cap.
    QTest::newRow("endless") << QJsonObject{{"fault", "endless"}} << noCap;
    QTest::newRow("huge length") << QJsonObject{{"fault", "huge"}} << noCap;
    // A byte every 200 ms: never silent for the 1.5 s allowed, but 64 bytes
    // may take 1.5 s plus 64 bytes at the minimum rate, not 12.8 s.
    QTest::newRow("drip") << QJsonObject{{"fault", "drip"}, {"body_hex", QString(128, QLatin1Char('a'))}} << noCap;
    // However the answer is framed, and however fast the server writes.
    QTest::newRow("flood") << QJsonObject{{"fault", "flood"}} << noCap;
    QTest::newRow("huge chunk") << QJsonObject{{"fault", "hugechunk"}} << noCap;
    QTest::newRow("endless header line") << QJsonObject{{"fault", "headerline"}} << noCap;
    QTest::newRow("endless headers") << QJsonObject{{"fault", "headers"}} << noCap;
    // Counted as it inflates: a few hundred KiB of gzip that would fill a gigabyte.
    QTest::newRow("gzip bomb") << QJsonObject{{"gzip_zeros", double(qint64(1) << 30)}} << noCap;
    QTest::newRow("a coding that cannot be undone")
        << QJsonObject{{"body_file", m_bodyFile}, {"encoding", "compress"}} << noCap;
}

void TestServerfiles::failuresLeaveFolderAsItWas()
{
    QFETCH(QJsonObject, route);
    QFETCH(qint64, cap);
    QTemporaryDir folder;
    const QString path = QStringLiteral("/fw/%1.hvrb").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    m_server.route(path, route);
    GetServerFile get(m_server.config(1500));
    get.m_maxBytes = cap;
    QSignalSpy done(&get, &GetServerFile::fileDownloaded);

    // First into an empty folder, then over an older file of the same name.
    // The download runs on this thread: its timers keep turning meanwhile,
    // and it holds a few MiB at most, whatever the server sends.
    const QString local = folder.filePath(QStringLiteral("pkg.hvrb"));
    testsupport::PeakMemory memory;
    QVERIFY(memory.start());
    testsupport::TimerGaps gaps;
    gaps.start();
    get.get(m_server.baseUrl().toString() + path, local);
    QVERIFY(get.waitDone(20000));
    gaps.stop();
    const qint64 longestGap = gaps.longest();
    QCOMPARE(done.count(), 1);
    QVERIFY2(get.status() != QStringLiteral("OK") && !get.status().isEmpty(), qPrintable(get.status()));
    QCOMPARE(entries(folder.path()), QStringList());
    qInfo("%s: peak memory growth %lld KiB, longest timer gap %lld ms", qPrintable(get.status()),
          memory.growth() / 1024, longestGap);
    QVERIFY2(memory.within(qint64(16) << 20), qPrintable(QString::number(memory.growth())));
    QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
    // Its connection is closed: nothing more is read from the server.
    WAIT_COMPARE(m_server.openStreams(), 0, 1500 * testsupport::WorkSlowdown);
    if (QByteArray(QTest::currentDataTag()) == "huge length")
        QVERIFY2(get.status().contains(QStringLiteral("1099511627776")), qPrintable(get.status()));
    // Cut at the cap as it inflates, not stored and refused for its content.
    if (QByteArray(QTest::currentDataTag()) == "gzip bomb")
        QVERIFY2(get.status().contains(QStringLiteral("larger than 67108864")), qPrintable(get.status()));

    QFile old(local);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("older firmware") == 14);
    old.close();
    get.get(m_server.baseUrl().toString() + path, local);
    QVERIFY(get.waitDone(20000));
    QCOMPARE(done.count(), 2);
    QVERIFY(get.status() != QStringLiteral("OK"));
    QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("pkg.hvrb")});
    QCOMPARE(fileBytes(local), QByteArray("older firmware"));
    m_server.release();
}

// An image is taken as it comes, so only its framing can show it short: a
// chunk size written "0x10" is refused, not read as the last chunk with the
// first 16 bytes stored for the whole image.
void TestServerfiles::chunkSizeOutOfSyntaxStoresNothing()
{
    const QByteArray wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "10\r\nABCDEFGHIJKLMNOP\r\n0x10\r\nabcdefghijklmnop\r\n0\r\n\r\n";
    const QString path = QStringLiteral("/fw/size_0x10.hvrm");
    m_server.route(path, QJsonObject{{"raw_hex", QString::fromLatin1(wire.toHex())}});
    GetServerFile get(m_server.config(5000));
    QTemporaryDir folder;
    const QString local = folder.filePath(QStringLiteral("image.hvrm"));
    get.get(m_server.baseUrl().toString() + path, local);
    QVERIFY(get.waitDone(20000));
    QVERIFY2(get.status().contains(QStringLiteral("chunk size followed by \"x\"")), qPrintable(get.status()));
    QCOMPARE(entries(folder.path()), QStringList());

    // Over an older image of that name: it stays as it was.
    QFile old(local);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("older image") == 11);
    old.close();
    get.get(m_server.baseUrl().toString() + path, local);
    QVERIFY(get.waitDone(20000));
    QVERIFY2(get.status() != QStringLiteral("OK"), qPrintable(get.status()));
    QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("image.hvrm")});
    QCOMPARE(fileBytes(local), QByteArray("older image"));
}

void TestServerfiles::cancelEndsAtOnce_data()
{
    QTest::addColumn<QJsonObject>("route");
    QTest::newRow("endless") << QJsonObject{{"fault", "endless"}};
    QTest::newRow("flood") << QJsonObject{{"fault", "flood"}};
    QTest::newRow("huge chunk") << QJsonObject{{"fault", "hugechunk"}};
    QTest::newRow("endless headers") << QJsonObject{{"fault", "headers"}};
    QTest::newRow("drip") << QJsonObject{{"fault", "drip"}, {"body_hex", QString(128, QLatin1Char('a'))}};
    QTest::newRow("stalled body") << QJsonObject{{"fault", "stall"}, {"body_file", m_bodyFile}};
}

// A download dropped while the server still sends (the window closing)
// ends at once: the window stays responsive, the connection is closed so
// nothing more is read, nothing else is asked for, and no file is left.
void TestServerfiles::cancelEndsAtOnce()
{
    QFETCH(QJsonObject, route);
    QTemporaryDir folder;
    const QString path = QStringLiteral("/fw/cancel_%1.hvrm").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    m_server.route(path, route);
    const int mark = m_server.requests().size();
    auto get = std::make_unique<GetServerFile>(m_server.config(20000));
    testsupport::TimerGaps gaps;
    gaps.start();
    get->get(m_server.baseUrl().toString() + path, folder.filePath(QStringLiteral("image.hvrm")));
    // The server has the request and answers it from then on; an answer
    // refused at once may have ended already.
    WAIT_VERIFY(m_server.requests().size() > mark, 10000);
    QElapsedTimer cancel;
    cancel.start();
    get.reset();
    const qint64 cancelMs = cancel.elapsed();
    WAIT_COMPARE(m_server.openStreams(), 0, 1500);
    gaps.stop();
    const qint64 longestGap = gaps.longest();
    qInfo("cancelled in %lld ms, streams closed after %lld ms, longest timer gap %lld ms", cancelMs, cancel.elapsed(),
          longestGap);
    QVERIFY2(cancelMs < 1500, qPrintable(QString::number(cancelMs)));
    QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
    QCOMPARE(m_server.requests().size(), mark + 1);
    // The temporary file goes where the transfer ran, once it has let go.
    WAIT_COMPARE(entries(folder.path()), QStringList(), 5000);
    m_server.release();
}

void TestServerfiles::slowLinkByAnnouncedSize_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("dripMs");
    QTest::addColumn<bool>("arrives");
    // At least 40 bytes a second, over any second (the stall limit's span,
    // rounded up), and over the whole beside 1 s of grace: a link at 100
    // bytes a second keeps both with room for a loaded machine's pauses.
    QTest::newRow("small, steady") << 16 << 10 << true;
    // 1.3 s in all: more than the grace, within what its size allows.
    QTest::newRow("larger, steady") << 128 << 10 << true;
    QTest::newRow("larger, below the rate") << 64 << 60 << false;
}

// The whole transfer may take longer the more it announces: a slow but
// steady link finishes, one below the minimum rate does not.
void TestServerfiles::slowLinkByAnnouncedSize()
{
    QFETCH(int, bytes);
    QFETCH(int, dripMs);
    QFETCH(bool, arrives);
    // An image: its content is taken as it comes, so any bytes time the link.
    const QString path = QStringLiteral("/fw/slow_%1_%2.hvrm").arg(bytes).arg(dripMs);
    const QByteArray body(bytes, 's');
    m_server.route(path, QJsonObject{{"fault", "drip"}, {"drip_ms", dripMs}, {"body_hex", QString::fromLatin1(body.toHex())}});
    NetworkConfig config = m_server.config(500);
    config.minBytesPerSecond = 40;
    GetServerFile get(config);
    QTemporaryDir folder;
    const QString local = folder.filePath(QStringLiteral("slow.hvrm"));
    get.get(m_server.baseUrl().toString() + path, local);
    QVERIFY(get.waitDone(20000));
    if (arrives) {
        QCOMPARE(get.status(), QStringLiteral("OK"));
        QCOMPARE(fileBytes(local), body);
    } else {
        QVERIFY2(get.status().contains(QStringLiteral("slower than")), qPrintable(get.status()));
        QCOMPARE(entries(folder.path()), QStringList());
    }
}

// A server that announces 64 KiB and then sends a byte a second holds the
// download no longer than the span its rate is judged over (the request
// time-out), not the time its length would allow at the minimum rate.
void TestServerfiles::drippingAnswerEndsWithinTheRateSpan()
{
    m_server.route(QStringLiteral("/fw/drip.hvrb"),
                   QJsonObject{{"fault", "drip"}, {"drip_ms", 1000}, {"length", 65536}, {"body_hex", "48563031"}});
    NetworkConfig config = NetworkConfig();
    config.serverUrl = m_server.baseUrl();
    QCOMPARE(config.requestTimeoutMs, 30000);
    GetServerFile get(config);
    QTemporaryDir folder;
    QElapsedTimer t;
    t.start();
    get.get(m_server.baseUrl().toString() + QStringLiteral("/fw/drip.hvrb"), folder.filePath(QStringLiteral("drip.hvrb")));
    QVERIFY(get.waitDone(60000));
    qInfo("%s after %lld ms", qPrintable(get.status()), t.elapsed());
    QVERIFY2(t.elapsed() < 40000, qPrintable(QString::number(t.elapsed())));
    QVERIFY2(get.status().contains(QStringLiteral("slower than")), qPrintable(get.status()));
    QCOMPARE(entries(folder.path()), QStringList());
}

// The package read back, the sync and the rename happen where the transfer
// ran, never in the thread that asked (the window's): a disk that takes
// 300 ms to store the file holds that thread's timer not at all. Let go
// meanwhile, the download leaves the older file as it was.
void TestServerfiles::storedOffTheWindowsThread()
{
    m_server.route(QStringLiteral("/fw/slowdisk.hvrb"), QJsonObject{{"body_file", m_bodyFile}});
    QTemporaryDir folder;
    const QString local = folder.filePath(QStringLiteral("slowdisk.hvrb"));
    const QString url = m_server.baseUrl().toString() + QStringLiteral("/fw/slowdisk.hvrb");
    std::atomic<QThread *> storedIn{nullptr};
    std::atomic<bool> storing{false};
    QSemaphore disk;
    // Never left waiting, whatever becomes of the test.
    const auto unblock = qScopeGuard([&disk] { disk.release(); });
    {
        GetServerFile get(m_server.config(10000));
        get.m_beforeStore = [&] {
            storedIn = QThread::currentThread();
            QThread::msleep(300);
        };
        testsupport::TimerGaps gaps;
        gaps.start();
        get.get(url, local);
        QVERIFY(get.waitDone(20000));
        gaps.stop();
        qInfo("stored in %s, longest timer gap %lld ms", storedIn == thread() ? "this thread" : "another thread",
              gaps.longest());
        QCOMPARE(get.status(), QStringLiteral("OK"));
        QVERIFY(storedIn.load() && storedIn.load() != thread());
        QCOMPARE(fileBytes(local), m_body);
    }

    // Let go while the file is being stored: the older file stays.
    QFile old(local);
    QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate) && old.write("older firmware") == 14);
    old.close();
    {
        GetServerFile get(m_server.config(10000));
        get.m_beforeStore = [&] {
            storing = true;
            disk.tryAcquire(1, 20000);
        };
        get.get(url, local);
        WAIT_VERIFY(storing, 20000);
    }
    disk.release(2);
    WAIT_COMPARE(entries(folder.path()), QStringList{QStringLiteral("slowdisk.hvrb")}, 5000);
    QCOMPARE(fileBytes(local), QByteArray("older firmware"));
}

void TestServerfiles::otherHostIsNeverContacted()
{
    FakeWebService other;
    QVERIFY(other.start(QStringLiteral("127.0.0.2")));
    other.route(QStringLiteral("/fw/a.hvrb"), QJsonObject{{"body_hex", "00"}});
    QTemporaryDir folder;
    GetServerFile get(m_server.config(5000));
    QSignalSpy done(&get, &GetServerFile::fileDownloaded);
    get.get(other.baseUrl().toString() + QStringLiteral("/fw/a.hvrb"), folder.filePath(QStringLiteral("a.hvrb")));
    QVERIFY(get.waitDone(20000));
    QCOMPARE(done.count(), 1);
    QVERIFY(get.status() != QStringLiteral("OK"));
    QCOMPARE(entries(folder.path()), QStringList());
    QCOMPARE(other.requests().size(), 0);
}

void TestServerfiles::emptyArgumentsDoNothing()
{
    GetServerFile get(m_server.config(5000));
    QSignalSpy done(&get, &GetServerFile::fileDownloaded);
    get.get(QString(), QStringLiteral("/tmp/x"));
    get.get(m_server.baseUrl().toString(), QString());
    QCoreApplication::processEvents();
    QVERIFY(!get.isDone());
    QVERIFY(get.status().isNull());
    QVERIFY(get.m_localPath.isNull());
    QCOMPARE(done.count(), 0);
}

QTEST_GUILESS_MAIN(TestServerfiles)
#include "tst_serverfiles.moc"
