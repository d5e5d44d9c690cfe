// Q44 system update. (1) A 64 MiB image uploaded to the loopback unit by the
// update worker, timed from the version check to the reboot step, against the
// plainest way to send the same file: one QNetworkAccessManager multipart POST
// from the main thread. (2) The worker's CPU time per second of wall time
// while it polls for the main board to go down, against a bare thread that
// sleeps on a wait condition at the same period.
#include "support/wifi/q44httpsim.h"
#include "wifi/q44firmwareupdatethread.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>

#include <pthread.h>
#include <time.h>

namespace {

constexpr qint64 ImageBytes = qint64(64) * 1024 * 1024;
constexpr int CpuWindowMs = 3000;

struct Figures {
    double floorSec = 0;
    double uploadSec = 0;
    double pollCpuPercent = 0;
    double bareCpuPercent = 0;
    bool uploaded = false;
    bool measured = false;
};

testsupport::Q44HttpSim &sim()
{
    static testsupport::Q44HttpSim *s = [] {
        auto *p = new testsupport::Q44HttpSim;
        p->startServer();
        return p;
    }();
    return *s;
}

QTemporaryDir &dir()
{
    static QTemporaryDir d;
    return d;
}

QString imagePath()
{
    const QString path = dir().filePath(QStringLiteral("fw-v1.2.4-q44v1-20240601_120000.hvrm"));
    if (!QFile::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1024 * 1024, '\0');
        for (qint64 i = 0; i < ImageBytes / block.size(); ++i) {
            for (int k = 0; k < block.size(); k += 61)
                block[k] = char(i + k);
            f.write(block);
        }
    }
    return path;
}

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double plainUpload()
{
    sim().clearRequests(); // the stand-in keeps every body it was sent
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto *file = new QFile(imagePath(), multipart);
    file->open(QIODevice::ReadOnly);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"uploadedfile\"; filename=\"image.hvrm\""));
    part.setBodyDevice(file);
    multipart->append(part);
    QElapsedTimer t;
    t.start();
    QNetworkReply *reply =
        manager.post(QNetworkRequest(QUrl(QStringLiteral("http://%1/upload.php").arg(sim().address()))), multipart);
    multipart->setParent(reply);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const double seconds = t.elapsed() / 1000.0;
    delete reply;
    return seconds;
}

// One worker run without a bus: the CAN side is a fixed snapshot of a system
// that is up, so the run goes straight to the upload, then waits for a reboot
// that the snapshot never shows.
void workerRun(Figures *f)
{
    sim().setSerial(1234);
    sim().clearRequests();
    Q44FirmwareUpdateThread worker;
    NetworkConfig config;
    config.q44Address = sim().address();
    worker.setNetworkConfig(config);
    Q44FirmwareUpdateThread::Timing timing; // the real pace
    timing.settleMs = 0;
    timing.wifiPollMs = 0;
    worker.setTiming(timing);
    Q44CanSnapshot::State up;
    up.open = up.pmicPresent = up.mainPresent = true;
    up.pmicVersion = 0x0135;
    up.mainSerial = 1234;
    worker.snapshot().setState(up);

    QElapsedTimer t;
    QEventLoop loop;
    pthread_t workerThread{};
    QObject::connect(
        &worker, &Q44FirmwareUpdateThread::progress, &loop,
        [&](int step, int) {
            if (step == 8)
                workerThread = pthread_self();
        },
        Qt::DirectConnection);
    QObject::connect(&worker, &Q44FirmwareUpdateThread::progress, &loop, [&](int step, int) {
        if (step == 7)
            t.start();
        if (step == 8) {
            f->uploadSec = t.elapsed() / 1000.0;
            loop.quit();
        }
    });
    QObject::connect(&worker, &Q44FirmwareUpdateThread::progressText, &loop, [&](const QString &s) {
        if (s.startsWith(QLatin1String("Upload of")))
            loop.quit();
    });
    worker.startUpdate(imagePath(), QStringLiteral("fw_kavri_v0135.hvrb"), nullptr);
    loop.exec();
    f->uploaded = f->uploadSec > 0;
    if (!f->uploaded)
        return;

    // Now in step 8's poll for the main board to go down.
    clockid_t clock{};
    pthread_getcpuclockid(workerThread, &clock);
    const double before = cpuSeconds(clock);
    QElapsedTimer wall;
    wall.start();
    QThread::msleep(CpuWindowMs);
    f->pollCpuPercent = (cpuSeconds(clock) - before) * 100.0 / (wall.elapsed() / 1000.0);
}

// A bare thread waking every 200 ms on a wait condition, as long.
double barePoll()
{
    QMutex mutex;
    QWaitCondition wake;
    bool stop = false;
    pthread_t id{};
    QAtomicInt ready{0};
    std::unique_ptr<QThread> th(QThread::create([&] {
        id = pthread_self();
        ready.storeRelease(1);
        QMutexLocker lock(&mutex);
        while (!stop)
            wake.wait(&mutex, 200);
    }));
    th->start();
    while (!ready.loadAcquire())
        QThread::msleep(1);
    clockid_t clock{};
    pthread_getcpuclockid(id, &clock);
    const double before = cpuSeconds(clock);
    QElapsedTimer wall;
    wall.start();
    QThread::msleep(CpuWindowMs);
    const double percent = (cpuSeconds(clock) - before) * 100.0 / (wall.elapsed() / 1000.0);
    {
        QMutexLocker lock(&mutex);
        stop = true;
        wake.wakeAll();
    }
    th->wait();
    return percent;
}

Figures &figures()
{
    static Figures f;
    if (!f.measured) {
        f.measured = true;
        plainUpload(); // warm the stand-in and the page cache
        // The machine is shared: the floor is the better of two runs, one
        // before and one after the worker's.
        f.floorSec = plainUpload();
        workerRun(&f);
        f.floorSec = std::min(f.floorSec, plainUpload());
        f.bareCpuPercent = barePoll();
    }
    return f;
}

void BM_PlainUploadFloor(benchmark::State &state)
{
    const Figures &f = figures();
    for (auto _ : state)
        state.SetIterationTime(f.floorSec);
    state.counters["seconds"] = f.floorSec;
    state.counters["MiB_per_s"] = f.floorSec > 0 ? ImageBytes / 1048576.0 / f.floorSec : 0;
}

void BM_WorkerUpload(benchmark::State &state)
{
    const Figures &f = figures();
    if (!f.uploaded) {
        state.SkipWithError("the worker did not upload");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(f.uploadSec);
    state.counters["seconds"] = f.uploadSec;
    state.counters["ratio"] = f.floorSec > 0 ? f.uploadSec / f.floorSec : 0;
}

void BM_WorkerPollCpu(benchmark::State &state)
{
    const Figures &f = figures();
    for (auto _ : state)
        state.SetIterationTime(CpuWindowMs / 1000.0);
    state.counters["cpu_pct_of_core"] = f.pollCpuPercent;
    state.counters["bare_cpu_pct"] = f.bareCpuPercent;
    state.counters["ratio"] = f.bareCpuPercent > 0 ? f.pollCpuPercent / f.bareCpuPercent : 0;
}

} // namespace

BENCHMARK(BM_PlainUploadFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerPollCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
