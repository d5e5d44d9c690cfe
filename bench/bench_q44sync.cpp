// Wi-Fi log synchronisation: 1,000 logs of 64 KiB from the loopback unit
// into an empty folder, against the plainest way to fetch the same files: one
// QNetworkAccessManager loop writing each through QSaveFile. The unit keeps
// connections open when asked to; the client opens one per request, so the
// floor asks for each connection's close as well. The worker's fixed pause
// before its first request is reported apart, not timed.
#include "support/wifi/q44httpsim.h"
#include "wifi/q44webthread.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int LogCount = 1000;
constexpr int LogBytes = 64 * 1024;

testsupport::Q44HttpSim &sim()
{
    static testsupport::Q44HttpSim *s = [] {
        auto *p = new testsupport::Q44HttpSim;
        p->setKeepAlive(true);
        p->startServer();
        // A real log of about LogBytes: the worker reads each download as a
        // log before it keeps it.
        const int probe = testsupport::Q44HttpSim::logBody(1024).size();
        const QByteArray body = testsupport::Q44HttpSim::logBody(probe > 0 ? qMax(1, 1024 * LogBytes / probe) : 1);
        std::fprintf(stderr, "log of %d bytes\n", int(body.size()));
        for (int i = 0; i < LogCount; ++i)
            p->setLog(i, {QStringLiteral("q44-1234_%1_10.hvrb").arg(i), body, QStringLiteral("10")});
        return p;
    }();
    return *s;
}

double plainLoop()
{
    QTemporaryDir dir;
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < LogCount; ++i) {
        QNetworkRequest request(QUrl(QStringLiteral("http://%1/redbox.php?id=%2").arg(sim().address()).arg(i)));
        request.setRawHeader("Connection", "close");
        QNetworkReply *reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        QSaveFile f(dir.filePath(QStringLiteral("q44-1234_%1_10.hvrb").arg(i)));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(reply->readAll());
            f.commit();
        }
        delete reply;
    }
    return t.elapsed() / 1000.0;
}

// From the list request to "Done".
double workerSync()
{
    QTemporaryDir dir;
    Q44WebThread worker;
    NetworkConfig config;
    config.q44Address = sim().address();
    worker.setNetworkConfig(config);
    Q44WebThread::Timing timing;
    timing.unitPollMs = 0;
    worker.setTiming(timing);
    QElapsedTimer t;
    double seconds = 0;
    QString ended;
    QEventLoop loop;
    QObject::connect(&worker, &Q44WebThread::s_progressText, &loop, [&](const QString &s) {
        if (s == QLatin1String("Get file list"))
            t.start();
        else if (s.startsWith(QLatin1String("Done"))) {
            seconds = t.elapsed() / 1000.0;
            ended = s;
            loop.quit();
        }
    });
    worker.startSync(dir.path(), QString());
    loop.exec();
    // A sync that fetched less than every log is no figure.
    const int files = QDir(dir.path()).entryList(QDir::Files).size();
    if (ended != QLatin1String("Done") || files != LogCount)
        std::fprintf(stderr, "sync ended with \"%s\", %d files\n", qPrintable(ended), files);
    return ended == QLatin1String("Done") && files == LogCount ? seconds : -1;
}

// Floor and worker alternate in each repetition; "ratio" is worker / floor.
void BM_Q44Sync(benchmark::State &state)
{
    static const bool warmed = (plainLoop(), true); // the stand-in and the page cache
    Q_UNUSED(warmed);
    double floorSec = 0;
    double syncSec = 0;
    for (auto _ : state) {
        floorSec = plainLoop();
        syncSec = workerSync();
        if (syncSec < 0) {
            state.SkipWithError("the sync did not fetch every log");
            return;
        }
        state.SetIterationTime(syncSec);
    }
    state.counters["floor_s"] = floorSec;
    state.counters["sync_s"] = syncSec;
    state.counters["ratio"] = floorSec > 0 ? syncSec / floorSec : 0;
    // The worker waits this long before asking for the system page; not timed.
    state.counters["pause_ms_apart"] = Q44WebThread::Timing().unitPollMs;
}

} // namespace

BENCHMARK(BM_Q44Sync)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
