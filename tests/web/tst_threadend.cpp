// A program whose exchanges ran in a thread of their own (a worker's, or the
// network thread) waits for that thread and ends: the thread let go of what
// it kept of the HTTP and TLS libraries inside its run, so nothing of it is
// left to the thread's exit, which may come after the program's own cleanup.
// Each road runs in a child program of this one (its main below) whose
// thread's exit is held until that cleanup has run, the latest a loaded
// machine may put it: what the thread still kept then, the sanitizers report
// as leaked. (A plain build shows nothing of it here: there the fault is a
// double free, when the thread's exit meets that cleanup midway.)
#include "store/dbscanfilefoldertask.h"
#include "support/store/logfixtures.h"
#include "support/testpaths.h"
#include "support/web/fakewebservice.h"
#include "web/dbsendtovask.h"
#include "web/httpexchange.h"
#include "web/httpsession.h"
#include "web/networkthread.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <pthread.h>

using webtest::FakeWebService;

namespace {

// What the test hands each child.
const char *const CertVariable = "TST_THREADEND_CERT";
const char *const UrlVariable = "TST_THREADEND_URL";
const char *const DbVariable = "TST_THREADEND_DB";
const QString LogName = QStringLiteral("q44-301_1.hvrb");

// Runs the exchange in this thread's event loop until it ends.
void run(HttpExchange &exchange)
{
    QEventLoop loop;
    QObject::connect(&exchange, &HttpExchange::ended, &loop, &QEventLoop::quit);
    exchange.start();
    if (!exchange.isEnded())
        loop.exec();
}

// The thread's exit, once its run has returned, is held up until the
// program's cleanup at exit has run; the program then waits for the
// thread's own handlers (the TLS library's among them) before it ends.
std::mutex exitMutex;
std::condition_variable exitChanged;
bool programEnding = false;
bool workerGone = false;
bool workerHeld = false;
pthread_key_t goneKey;

constexpr auto ExitWaitLimit = std::chrono::seconds(20);

// Last of the thread's handlers: its key is made after the libraries' own.
void workerExited(void *)
{
    std::lock_guard<std::mutex> lock(exitMutex);
    workerGone = true;
    exitChanged.notify_all();
}

struct HeldExit
{
    // The first of the thread's handlers, once its run has returned.
    ~HeldExit()
    {
        std::unique_lock<std::mutex> lock(exitMutex);
        exitChanged.wait_for(lock, ExitWaitLimit, [] { return programEnding; });
    }
};

// Called in the worker, once the TLS library has been set up.
void holdUpThisThreadsExit()
{
    static thread_local HeldExit held;
    Q_UNUSED(held);
    std::lock_guard<std::mutex> lock(exitMutex);
    if (workerHeld)
        return;
    workerHeld = pthread_key_create(&goneKey, workerExited) == 0 && pthread_setspecific(goneKey, &held) == 0;
}

// At exit, after the libraries' own cleanup (registered before them).
void letTheWorkerExit()
{
    std::unique_lock<std::mutex> lock(exitMutex);
    programEnding = true;
    exitChanged.notify_all();
    if (workerHeld)
        exitChanged.wait_for(lock, ExitWaitLimit, [] { return workerGone; });
}

// One road of the child; 0 when its exchanges went as they should.
int childRoad(const QString &road)
{
    HttpRequest get;
    get.url = QUrl(qEnvironmentVariable(UrlVariable) + QStringLiteral("/hvr/hvr_config.xml"));
    const auto whole = [](const HttpExchange &e) {
        return e.outcome() == TransferGuard::Outcome::Done && e.body() == "<hvr/>";
    };
    if (road == QLatin1String("the upload pass")) {
        DbSendToVask sender("Dorvanik_v1.44", qEnvironmentVariable(DbVariable), NetworkConfig::fromEnvironment());
        QString last;
        QObject::connect(&sender, &DbSendToVask::sigProgressInfo, &sender,
                         [&last](const QString &text, bool) {
                             holdUpThisThreadsExit();
                             last = text;
                         },
                         Qt::DirectConnection);
        if (!testsupport::startAndWait(&sender, &DbSendToVask::sigSendDone, [&] { sender.startSend(); }, 60000)
            || !sender.wait(60000))
            return 2;
        return QRegularExpression(QStringLiteral("^Processed DB \\d+ files$")).match(last).hasMatch() ? 0 : 3;
    }
    if (road == QLatin1String("the network thread")) {
        // Made in the main thread, driven in the network thread, which ends
        // with the application.
        if (!networkthread::start() || !networkthread::post(holdUpThisThreadsExit))
            return 2;
        HttpExchange window(get, {});
        run(window);
        return window.isHosted() && whole(window) ? 0 : 3;
    }
    int result = 2;
    QThread *worker = QThread::create([&] {
        const HttpSession::ThreadEnd threadEnd;
        HttpExchange done(get, {});
        run(done);
        holdUpThisThreadsExit();
        if (!whole(done))
            return;
        if (road == QLatin1String("a worker's exchange let go while it runs")) {
            // Its transfer holds the thread's handle until it is deleted.
            get.url.setPath(QStringLiteral("/stall"));
            auto *stalled = new HttpExchange(get, {});
            QEventLoop loop;
            QObject::connect(stalled, &HttpExchange::downloadProgress, &loop, &QEventLoop::quit);
            QObject::connect(stalled, &HttpExchange::ended, &loop, &QEventLoop::quit);
            stalled->start();
            loop.exec();
            if (stalled->isEnded() || stalled->received() == 0)
                return;
            stalled->deleteLater();
        }
        result = 0;
    });
    worker->start();
    worker->wait();
    delete worker;
    return result;
}

} // namespace

class TestThreadend : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void programEndsRightAfterTheWorker_data();
    void programEndsRightAfterTheWorker();

private:
    QTemporaryDir m_dir;
    FakeWebService m_tls;
    QProcessEnvironment m_env;
};

void TestThreadend::initTestCase()
{
    const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    QByteArray err;
    QCOMPARE(testsupport::runProcess(QStringLiteral("openssl"),
                                     {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                      "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                                      "-out", cert},
                                     nullptr, &err),
             0);
    QVERIFY(m_tls.startTls(cert, key));
    m_tls.serve(QStringLiteral("/hvr/hvr_config.xml"), QStringLiteral("<hvr/>"));
    m_tls.route(QStringLiteral("/stall"), QJsonObject{{"fault", "stall"}, {"body_hex", QString(QByteArray(4096, 'a').toHex())}});
    // The first pass sends the log; every pass asks about it.
    m_tls.setRule(LogName, {{"query", 0}, {"upload", 0}});
    const QString folder = m_dir.filePath(QStringLiteral("dive"));
    QVERIFY(QDir().mkpath(folder));
    QVector<EventRecord> events{logfixtures::ev(0, 0x8000, 1)};
    for (int i = 1; i < 120; ++i)
        events << logfixtures::ev(i * 1000, 0x0129, quint32(i));
    QCOMPARE(logfixtures::writeEvg3Log(QDir(folder).filePath(LogName), events), 0);
    const QString db = m_dir.filePath(QStringLiteral("dorvanik.db"));
    DbScanFileFolderTask scan(folder, db);
    QVERIFY(testsupport::startAndWait(&scan, &DbScanFileFolderTask::sigScanDone, [&] { scan.startScan(); }, 30000));
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QString::fromLatin1(CertVariable), cert);
    m_env.insert(QString::fromLatin1(UrlVariable), m_tls.baseUrl().toString());
    m_env.insert(QString::fromLatin1(DbVariable), db);
    m_env.insert(QString::fromLatin1(NetworkConfig::ServerUrlVariable), m_tls.baseUrl().toString());
}

void TestThreadend::cleanupTestCase() { m_tls.release(); }

void TestThreadend::programEndsRightAfterTheWorker_data()
{
    QTest::addColumn<QString>("road");
    for (const char *road : {"a worker's own exchange", "a worker's exchange let go while it runs", "the upload pass",
                             "the network thread"})
        QTest::newRow(road) << QString::fromLatin1(road);
}

void TestThreadend::programEndsRightAfterTheWorker()
{
    QFETCH(QString, road);
    // Each run meets the same order; by hand, TST_THREADEND_RUNS sets how
    // many there are.
    const int runs = qEnvironmentVariableIsSet("TST_THREADEND_RUNS") ? qEnvironmentVariableIntValue("TST_THREADEND_RUNS") : 3;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        const int mark = m_tls.requests().size();
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setProcessEnvironment(m_env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), road});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray out = child.readAll();
        QVERIFY(m_tls.requests().size() > mark);
        if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && !out.contains("Sanitizer"))
            continue;
        // The first report whole, as the child wrote it.
        if (failed++ == 0)
            fprintf(stderr, "child: exit %d%s\n%s\n", child.exitCode(),
                    child.exitStatus() == QProcess::CrashExit ? " (crashed)" : "", out.constData());
    }
    qInfo("%s: %d of %d runs ended with a report or an abort", qPrintable(road), failed, runs);
    QCOMPARE(failed, 0);
}

int main(int argc, char *argv[])
{
    const bool child = argc == 3 && qstrcmp(argv[1], "--child") == 0;
    // Before anything sets up the TLS library, whose cleanup at exit then
    // comes first.
    if (child)
        std::atexit(letTheWorkerExit);
    QCoreApplication app(argc, argv);
    if (child) {
        // First thing, as the program does.
        HttpExchange::initLibrary();
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.setCaCertificates(QSslCertificate::fromPath(qEnvironmentVariable(CertVariable)));
        QSslConfiguration::setDefaultConfiguration(trusting);
        return childRoad(QString::fromLocal8Bit(argv[2]));
    }
    TestThreadend test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_threadend.moc"
