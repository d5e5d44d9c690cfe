// The upload pass over a database made by the store's own folder scan, read
// back with the sqlite3 command-line tool, against the loopback stand-in.
#include "store/dbscanfilefoldertask.h"
#include "support/store/logfixtures.h"
#include "support/store/sqlite3cli.h"
#include "support/detector.h"
#include "support/testpaths.h"
#include "support/web/fakewebservice.h"
#include "web/dbsendtovask.h"
#include "web/vaskclient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using logfixtures::ev;
using storetest::sql3;
using webtest::FakeWebService;

namespace {
const QByteArray kAgent = "Dorvanik_v1.44";
}

class TestDbsendtovask : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init();
    void cleanup();

    void askDbAcrossPasses();
    void everyKeyAfterADeletion();
    void rowReusedDuringAStalledUpload();
    void stalledServerEndsWithinTheLimit();
    void stopEndsAfterTheCurrentRow();
    void destroyingDuringAStalledRequestReturns();
    void logOverTheCapIsNotSent();
    void cutAnswerHoldsNothingBack_data();
    void cutAnswerHoldsNothingBack();
    void passKeepsTheServicesCookies();
    void drippingAnswerEndsWithinTheRateSpan();
    void noDatabase();
    void noServerDoesNothing();

private:
    QString writeLog(const QString &name, int events = 120);
    void scan();
    // Runs one pass; returns its progress texts (empty on a time-out).
    QStringList pass(DbSendToVask &sender, int timeoutMs = 30000);
    QString askDb(const QString &fileName) { return sql3(m_db, QStringLiteral("SELECT askDB FROM Redbox WHERE fileName = '%1'").arg(fileName)); }
    // Requests naming a file (queries and uploads) since mark.
    int requestsFor(const QString &fileName, int mark);

    FakeWebService m_server;
    QTemporaryDir *m_tmp = nullptr;
    QString m_folder;
    QString m_db;
    int m_case = 0;
};

void TestDbsendtovask::init()
{
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    m_folder = m_tmp->filePath(QStringLiteral("dive"));
    QVERIFY(QDir().mkpath(m_folder));
    m_db = m_tmp->filePath(QStringLiteral("dorvanik.db"));
    ++m_case;
}

void TestDbsendtovask::cleanup()
{
    m_server.release();
    delete m_tmp;
    m_tmp = nullptr;
}

QString TestDbsendtovask::writeLog(const QString &name, int events)
{
    // A Q44 unit log: its start event, then samples.
    QVector<EventRecord> list{ev(0, 0x8000, 1)};
    for (int i = 1; i < events; ++i)
        list << ev(i * 1000, 0x0129, quint32(i));
    const QString path = QDir(m_folder).filePath(name);
    if (logfixtures::writeEvg3Log(path, list) != 0)
        qWarning() << "fixture not written" << path;
    return path;
}

void TestDbsendtovask::scan()
{
    DbScanFileFolderTask task(m_folder, m_db);
    QVERIFY(testsupport::startAndWait(&task, &DbScanFileFolderTask::sigScanDone, [&] { task.startScan(); }, 30000));
}

QStringList TestDbsendtovask::pass(DbSendToVask &sender, int timeoutMs)
{
    QSignalSpy progress(&sender, &DbSendToVask::sigProgressInfo);
    if (!testsupport::startAndWait(&sender, &DbSendToVask::sigSendDone, [&] { sender.startSend(); }, timeoutMs))
        return {};
    sender.wait(10000);
    QStringList out;
    for (const QList<QVariant> &args : qAsConst(progress))
        out << args.at(0).toString();
    return out;
}

int TestDbsendtovask::requestsFor(const QString &fileName, int mark)
{
    int n = 0;
    const QVector<QJsonObject> all = m_server.requests();
    for (int i = mark; i < all.size(); ++i) {
        const QJsonObject r = all.at(i);
        if (r.value(QStringLiteral("command")).toString() == QStringLiteral("3;") + fileName
            || r.value(QStringLiteral("upload")).toObject().value(QStringLiteral("name")).toString() == fileName)
            ++n;
    }
    return n;
}

void TestDbsendtovask::askDbAcrossPasses()
{
    // Each file its own service behaviour; names unique to this case.
    const QString uploaded = QStringLiteral("q44-101_1.hvrb");  // service has 0, upload confirms 120
    const QString known = QStringLiteral("q44-102_1.hvrb");     // service already has 120
    const QString partial = QStringLiteral("q44-103_1.hvrb");   // askDB 80, service still says 80
    const QString refused = QStringLiteral("q44-104_1.hvrb");   // upload answers never match
    for (const QString &n : {uploaded, known, partial, refused})
        writeLog(n);
    scan();
    QCOMPARE(sql3(m_db, QStringLiteral("SELECT group_concat(eventCount) FROM Redbox")), QStringLiteral("120,120,120,120"));
    sql3(m_db, QStringLiteral("UPDATE Redbox SET askDB = '80' WHERE fileName = '%1'").arg(partial));
    m_server.setRule(uploaded, {{"query", 0}, {"upload", 120}});
    m_server.setRule(known, {{"query", 120}});
    m_server.setRule(partial, {{"query", 80}, {"upload", 120}});
    m_server.setRule(refused, {{"upload", 120}, {"answerName", "somebody-else.hvrb"}});
    const QString modBefore = sql3(m_db, QStringLiteral("SELECT modDate FROM Redbox WHERE fileName = '%1'").arg(partial));

    DbSendToVask sender(kAgent, m_db, m_server.config());
    struct Expect { QString uploaded, known, partial, refused; int files; QStringList uploads; };
    const QVector<Expect> passes = {
        {"120", "120", "80", "-1", 2, {uploaded, refused}},
        {"120", "120", "80", "-2", 1, {refused}},
        {"120", "120", "80", "-2", 0, {}},
    };
    for (int p = 0; p < passes.size(); ++p) {
        const Expect &e = passes.at(p);
        const int mark = m_server.requests().size();
        const QStringList texts = pass(sender);
        QCOMPARE(texts, (QStringList{"Process DB (1 of 4)", "Process DB (2 of 4)", "Process DB (3 of 4)",
                                     "Process DB (4 of 4)", QString::asprintf("Processed DB %d files", e.files)}));
        QVERIFY(sender.passFinished());
        QCOMPARE(askDb(uploaded), e.uploaded);
        QCOMPARE(askDb(known), e.known);
        QCOMPARE(askDb(partial), e.partial);
        QCOMPARE(askDb(refused), e.refused);
        const QStringList sentUploads = m_server.uploads(mark);
        QCOMPARE(sentUploads, e.uploads);
        if (p > 0) {
            // Settled rows are not even asked about again.
            QCOMPARE(requestsFor(uploaded, mark), 0);
            QCOMPARE(requestsFor(known, mark), 0);
        }
        QCOMPARE(requestsFor(partial, mark), 1);
    }
    QCOMPARE(sql3(m_db, QStringLiteral("SELECT modDate FROM Redbox WHERE fileName = '%1'").arg(partial)), modBefore);
}

void TestDbsendtovask::everyKeyAfterADeletion()
{
    const QStringList names = {"q44-201_1.hvrb", "q44-201_2.hvrb", "q44-201_3.hvrb", "q44-201_4.hvrb"};
    for (const QString &n : names)
        writeLog(n);
    scan();
    // A gap in the keys, the highest ones behind it.
    QVERIFY(QFile::remove(QDir(m_folder).filePath(names.at(1))));
    scan();
    QCOMPARE(sql3(m_db, QStringLiteral("SELECT group_concat(fkRedbox) FROM Redbox")), QStringLiteral("1,3,4"));
    for (const QString &n : names)
        m_server.setRule(n, {{"query", 120}});

    DbSendToVask sender(kAgent, m_db, m_server.config());
    const int mark = m_server.requests().size();
    QCOMPARE(pass(sender).last(), QStringLiteral("Processed DB 0 files"));
    QCOMPARE(m_server.commands(mark),
             (QStringList{"3;q44-201_1.hvrb", "3;q44-201_3.hvrb", "3;q44-201_4.hvrb"}));
    QCOMPARE(sql3(m_db, QStringLiteral("SELECT group_concat(askDB) FROM Redbox")), QStringLiteral("120,120,120"));
}

void TestDbsendtovask::rowReusedDuringAStalledUpload()
{
    const QString first = QStringLiteral("q44-301_1.hvrb");
    const QString stalled = QStringLiteral("q44-301_2.hvrb");
    const QString newcomer = QStringLiteral("q44-301_3.hvrb");
    writeLog(first);
    const QString stalledPath = writeLog(stalled);
    scan();
    m_server.setRule(first, {{"query", 120}});
    m_server.setRule(stalled, {{"upload", 120}, {"fault", "stall"}, {"faultOn", "upload"}});

    DbSendToVask sender(kAgent, m_db, m_server.config(60000));
    QSignalSpy done(&sender, &DbSendToVask::sigSendDone);
    sender.startSend();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.uploads().count(stalled), 1, 30000);

    // Meanwhile the scan drops the vanished file's row and gives its key to a new file.
    QVERIFY(QFile::remove(stalledPath));
    writeLog(newcomer, 60);
    scan();
    const QString rowSql = QStringLiteral("SELECT fkRedbox, fileNamePath, SZ, CRC, eventCount, ifnull(askDB,'') FROM Redbox WHERE fkRedbox = 2");
    const QString scanned = sql3(m_db, rowSql);
    QVERIFY2(scanned.contains(newcomer), qPrintable(scanned));

    m_server.release();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QVERIFY(sender.wait(10000));
    // The stalled file's answer did not land on the newcomer's row.
    QCOMPARE(sql3(m_db, rowSql), scanned);
    QCOMPARE(askDb(first), QStringLiteral("120"));
}

void TestDbsendtovask::stalledServerEndsWithinTheLimit()
{
    const QString name = QStringLiteral("q44-401_1.hvrb");
    writeLog(name);
    scan();
    m_server.setRule(name, {{"fault", "stall"}});
    DbSendToVask sender(kAgent, m_db, m_server.config(500));
    QElapsedTimer t;
    t.start();
    // Query and upload each give up after 0.5 s, and the pass says so.
    QCOMPARE(pass(sender, 60000).last(), QStringLiteral("Processed DB 0 files, 1 not sent: no data moved for 500 ms"));
    QVERIFY2(t.elapsed() < 20000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(m_server.uploads().count(name), 1);
    QCOMPARE(askDb(name), QString());
}

void TestDbsendtovask::stopEndsAfterTheCurrentRow()
{
    const QStringList names = {"q44-501_1.hvrb", "q44-501_2.hvrb", "q44-501_3.hvrb"};
    for (const QString &n : names) {
        writeLog(n);
        m_server.setRule(n, {{"fault", "stall"}});
    }
    scan();
    DbSendToVask sender(kAgent, m_db, m_server.config(120000));
    QSignalSpy progress(&sender, &DbSendToVask::sigProgressInfo);
    QSignalSpy done(&sender, &DbSendToVask::sigSendDone);
    const int mark = m_server.requests().size();
    sender.startSend();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), mark + 1, 30000);
    QElapsedTimer t;
    t.start();
    sender.stopSend();
    // The request in flight is cut off; no other row is begun.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QVERIFY(t.elapsed() < 20000);
    QVERIFY(sender.wait(10000));
    QCOMPARE(m_server.requests().size(), mark + 1);
    QCOMPARE(progress.count(), 2);
    QCOMPARE(progress.at(0).at(0).toString(), QStringLiteral("Process DB (1 of 3)"));
    QCOMPARE(progress.at(1).at(0).toString(), QStringLiteral("Processed DB 0 files"));
}

void TestDbsendtovask::destroyingDuringAStalledRequestReturns()
{
    const QString name = QStringLiteral("q44-601_1.hvrb");
    writeLog(name);
    scan();
    m_server.setRule(name, {{"fault", "stall"}});
    auto *sender = new DbSendToVask(kAgent, m_db, m_server.config(120000));
    const int mark = m_server.requests().size();
    sender->startSend();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), mark + 1, 30000);
    QElapsedTimer t;
    t.start();
    delete sender;
    QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
}

void TestDbsendtovask::logOverTheCapIsNotSent()
{
    const QString name = QStringLiteral("q44-701_1.hvrb");
    const QString path = writeLog(name);
    scan();
    const QString rowSql = QStringLiteral("SELECT * FROM Redbox");
    const QString before = sql3(m_db, rowSql);
    {
        // Grown past the cap after indexing (sparse: nothing is really written).
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite) && f.resize(vask_upload::MaxUploadBytes + 1));
    }
    m_server.setRule(name, {{"query", 0}, {"upload", 120}});
    DbSendToVask sender(kAgent, m_db, m_server.config());
    const int mark = m_server.requests().size();
    QCOMPARE(pass(sender).last(), QStringLiteral("Processed DB 0 files, 1 not sent: File too large [%1]").arg(path));
    QCOMPARE(m_server.commands(mark), QStringList{QStringLiteral("3;") + name});
    QCOMPARE(m_server.requests().size(), mark + 1);
    QCOMPARE(sql3(m_db, rowSql), before);
}

void TestDbsendtovask::cutAnswerHoldsNothingBack_data()
{
    QTest::addColumn<QString>("fault");
    for (const char *fault : {"oversize", "endless", "flood", "hugechunk", "headers", "chunkext"})
        QTest::newRow(fault) << QString::fromLatin1(fault);
}

// An answer cut at its cap (or refused for its head) ends that request
// only: the pass goes on at once with the next request, its connection
// closed, and the other rows get their answers.
void TestDbsendtovask::cutAnswerHoldsNothingBack()
{
    QFETCH(QString, fault);
    QStringList names;
    for (int i = 1; i <= 3; ++i)
        names << writeLog(QStringLiteral("q44-9%1_%2.hvrb").arg(m_case).arg(i)).section(QLatin1Char('/'), -1);
    scan();
    m_server.setRule(names.at(0), {{"fault", fault}});
    m_server.setRule(names.at(1), {{"query", 120}});
    m_server.setRule(names.at(2), {{"query", 120}});
    DbSendToVask sender(kAgent, m_db, m_server.config(20000));
    const int mark = m_server.requests().size();
    const QString end = pass(sender, 60000).value(3);
    QVERIFY2(end.startsWith(QStringLiteral("Processed DB 0 files, 1 not sent: ")), qPrintable(end));
    QVERIFY2(end.contains(QLatin1String("answer larger than 65536 bytes"))
                 || end.contains(QLatin1String("more than 128 header fields"))
                 || end.contains(QLatin1String("the answer's chunks carry more than 16384 bytes of extensions")),
             qPrintable(end));
    const QVector<QJsonObject> sent = m_server.requests().mid(mark);
    QCOMPARE(m_server.commands(mark), (QStringList{"3;" + names.at(0), "3;" + names.at(1), "3;" + names.at(2)}));
    QCOMPARE(m_server.uploads(mark), QStringList{names.at(0)});
    QCOMPARE(sent.size(), 4);
    // Each request follows the one before at once, the cut ones included.
    for (int i = 1; i < sent.size(); ++i) {
        const double gap = sent.at(i).value("t").toDouble() - sent.at(i - 1).value("t").toDouble();
        qInfo("request %d after %.3f s", i + 1, gap);
        QVERIFY2(gap < 1.5 * testsupport::WorkSlowdown, qPrintable(QString::number(gap)));
    }
    QCOMPARE(askDb(names.at(0)), QString());
    QCOMPARE(askDb(names.at(1)), QStringLiteral("120"));
    QCOMPARE(askDb(names.at(2)), QStringLiteral("120"));
    WAIT_COMPARE(m_server.openStreams(), 0, 1500 * testsupport::WorkSlowdown);
}

// A cookie the service sets on a query goes back with the upload of the
// same pass, as one network manager's jar sent it; the next pass (its query
// only, the service's count now known) starts with none: nothing is kept on
// disk or past the pass's client.
void TestDbsendtovask::passKeepsTheServicesCookies()
{
    const QString name = QStringLiteral("q44-950_%1.hvrb").arg(m_case);
    writeLog(name);
    scan();
    m_server.setRule(name, {{"query", 0}, {"upload", 0}});
    m_server.setCookie(QStringLiteral("BALANCER=node7; Path=/ServiceWeb"));
    DbSendToVask sender(kAgent, m_db, m_server.config());
    const int mark = m_server.requests().size();
    pass(sender);
    pass(sender);
    m_server.setCookie(QString());
    const QVector<QJsonObject> sent = m_server.requests().mid(mark);
    QCOMPARE(sent.size(), 3);
    QStringList cookies;
    for (const QJsonObject &r : sent) {
        QString cookie = QStringLiteral("-");
        for (const QJsonValue &h : r.value("headers").toArray())
            if (h.toArray().at(0).toString().compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0)
                cookie = h.toArray().at(1).toString();
        cookies << cookie;
    }
    QCOMPARE(cookies, (QStringList{"-", "BALANCER=node7", "-"}));
}

// An answer that announces 64 KiB and sends a byte a second holds its
// request no longer than the span the rate is judged over (the request
// time-out): the pass goes on with the upload after it.
void TestDbsendtovask::drippingAnswerEndsWithinTheRateSpan()
{
    const QString name = QStringLiteral("q44-960_%1.hvrb").arg(m_case);
    writeLog(name);
    scan();
    m_server.setRule(name, {{"fault", "drip"}, {"faultOn", "query"}, {"drip_ms", 1000}, {"length", 65536}, {"upload", 120}});
    NetworkConfig config;
    config.serverUrl = m_server.baseUrl();
    DbSendToVask sender(kAgent, m_db, config);
    const int mark = m_server.requests().size();
    QCOMPARE(pass(sender, 90000).value(1), QStringLiteral("Processed DB 1 files"));
    const QVector<QJsonObject> sent = m_server.requests().mid(mark);
    QCOMPARE(sent.size(), 2);
    const double held = sent.at(1).value("t").toDouble() - sent.at(0).value("t").toDouble();
    qInfo("the dripping answer held its request %.1f s", held);
    QVERIFY2(held < 40, qPrintable(QString::number(held)));
    QCOMPARE(askDb(name), QStringLiteral("120"));
}

void TestDbsendtovask::noDatabase()
{
    DbSendToVask sender(kAgent, m_tmp->filePath(QStringLiteral("none.db")), m_server.config());
    const int mark = m_server.requests().size();
    QCOMPARE(pass(sender), QStringList{QStringLiteral("Processed DB -1 files")});
    QCOMPARE(m_server.requests().size(), mark);
    QCOMPARE(DbSendToVask(" Dorvanik  v1.44 ", m_db, NetworkConfig()).userAgent(), QByteArray("Dorvanik_v1.44"));
}

// With no web service configured (the default) a pass reads no log, asks
// nothing and shows nothing; it only tells that it is over.
void TestDbsendtovask::noServerDoesNothing()
{
    writeLog(QStringLiteral("q44-801_1.hvrb"));
    scan();
    const QString before = sql3(m_db, QStringLiteral("SELECT * FROM Redbox"));
    DbSendToVask sender(kAgent, m_db, NetworkConfig());
    QSignalSpy progress(&sender, &DbSendToVask::sigProgressInfo);
    QSignalSpy done(&sender, &DbSendToVask::sigSendDone);
    sender.startSend();
    QVERIFY(!sender.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    QVERIFY(sender.passFinished());
    QCOMPARE(progress.count(), 0);
    QCOMPARE(sql3(m_db, QStringLiteral("SELECT * FROM Redbox")), before);
}

QTEST_GUILESS_MAIN(TestDbsendtovask)
#include "tst_dbsendtovask.moc"
