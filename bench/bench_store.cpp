// Dive-folder scan over a generated folder of backpack logs: the first index,
// then a rescan of the unchanged folder, against the floor of hashing the same
// files with sha256sum. DORVANIK_BENCH_LOGS sets the number of logs (2000).
#include "store/dbscanfilefoldertask.h"
#include "support/store/logfixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

struct Folder
{
    QTemporaryDir tmp;
    QString dive;
    QString db;
    QStringList files;
    double sha256sumSec = 0;
    double firstIndexSec = 0;
    double rescanSec = 0;
};

int logCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("DORVANIK_BENCH_LOGS", &ok);
    return ok && n > 0 ? n : 2000;
}

// A backpack log of about 300 KiB: 38,000 events in an "EVG2" chunk, with a
// few dives of depth and ceiling samples between start and end markers.
QVector<EvgEntry> makeLog(int index)
{
    QRandomGenerator rng(quint32(index) * 2654435761u);
    QVector<EvgEntry> e;
    const int total = 38000;
    e.reserve(total);
    e.append(EvgEntry(0, 0x0100, quint32(index)));
    e.append(EvgEntry(0, 0x5002, 0x10000u + quint32(index)));
    e.append(EvgEntry(1, 0x01B4, 700000000u + quint32(index) * 10000u));
    quint16 sec = 2;
    int inDive = 0;
    while (e.size() < total - 2) {
        if (inDive == 0 && rng.bounded(2000) == 0) {
            e.append(EvgEntry(sec, 0x01BB, 0));
            inDive = 3000;
        } else if (inDive == 1) {
            e.append(EvgEntry(sec, 0x01BB, 1));
            inDive = 0;
        } else {
            const float depth = inDive ? float(rng.bounded(400)) / 10.0f : 0.0f;
            quint32 bits;
            std::memcpy(&bits, &depth, 4);
            e.append(EvgEntry(sec, inDive && rng.bounded(4) == 0 ? 0x014F : 0x0129, bits));
            if (inDive)
                --inDive;
        }
        if (e.size() % 4 == 0)
            ++sec;
    }
    return e;
}

Folder &folder()
{
    static Folder *f = [] {
        auto *x = new Folder;
        x->dive = x->tmp.filePath(QStringLiteral("dive"));
        x->db = x->tmp.filePath(QStringLiteral("dorvanik.db"));
        QDir().mkpath(x->dive);
        const int n = logCount();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i) {
            const QString p = QDir(x->dive).filePath(QStringLiteral("rb%1_%2_1.hvrb").arg(10000 + i).arg(i));
            logfixtures::writeEvg2Log(p, makeLog(i));
            x->files << p;
        }
        std::fprintf(stderr, "generated %d logs in %.1f s\n", n, t.elapsed() / 1000.0);
        return x;
    }();
    return *f;
}

double runScan(Folder &f)
{
    DbScanFileFolderTask task(f.dive, f.db);
    QSignalSpy done(&task, &DbScanFileFolderTask::sigScanDone);
    QElapsedTimer t;
    t.start();
    task.startScan();
    task.wait();
    const double s = t.nsecsElapsed() / 1e9;
    QCoreApplication::processEvents();
    return s;
}

void BM_Sha256sumFloor(benchmark::State &state)
{
    Folder &f = folder();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral("sha256sum"), f.files);
        p.waitForFinished(-1);
        f.sha256sumSec = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(f.sha256sumSec);
    }
    state.counters["seconds"] = f.sha256sumSec;
}

void BM_FirstIndex(benchmark::State &state)
{
    Folder &f = folder();
    for (auto _ : state) {
        QFile::remove(f.db);
        f.firstIndexSec = runScan(f);
        state.SetIterationTime(f.firstIndexSec);
    }
    state.counters["seconds"] = f.firstIndexSec;
    state.counters["x_floor"] = f.sha256sumSec > 0 ? f.firstIndexSec / f.sha256sumSec : 0;
}

void BM_Rescan(benchmark::State &state)
{
    Folder &f = folder();
    for (auto _ : state) {
        f.rescanSec = runScan(f);
        state.SetIterationTime(f.rescanSec);
    }
    state.counters["seconds"] = f.rescanSec;
    state.counters["x_floor"] = f.sha256sumSec > 0 ? f.rescanSec / f.sha256sumSec : 0;
    std::fprintf(stderr, "sha256sum floor %.2f s, first index %.2f s (%.2fx), rescan %.2f s (%.2fx)\n",
                 f.sha256sumSec, f.firstIndexSec, f.firstIndexSec / f.sha256sumSec, f.rescanSec,
                 f.rescanSec / f.sha256sumSec);
}

} // namespace

BENCHMARK(BM_Sha256sumFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rescan)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
