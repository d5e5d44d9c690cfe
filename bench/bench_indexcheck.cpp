// The start's check of the dive index on a technician's long history: 3,020
// logs holding 41,470 dives (DORVANIK_BENCH_LOGS and DORVANIK_BENCH_DIVES
// change them), indexed by the program's own scan. The first scan of every
// start runs SQLite's quick_check, which reads every page; integrity_check,
// which also checks each row against its indexes, is timed beside it. The
// floor is reading every row of both tables once through the sqlite3 C API,
// the least any start's dive list costs; "ratio" is each check over it.
// Warm page cache: the index was just written.
#include "store/dbscanfilefoldertask.h"
#include "store/indexcheck.h"
#include "support/store/logfixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

int envCount(const char *name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

struct Index
{
    QTemporaryDir tmp;
    QString db;
    qint64 bytes = 0;
    int logs = 0;
    int dives = 0;
    double floorMs = 0;
    double floorCpuMs = 0;
};

// A backpack log whose dives are short: the index's size is set by its rows,
// not by the logs' length.
QVector<EventRecord> logOf(int index, int dives)
{
    using logfixtures::ev;
    using logfixtures::fev;
    QVector<EventRecord> e{ev(0, 0x0100, quint32(index)), ev(0, 0x5002, 0x10000u + quint32(index)),
                           ev(0, 0x5001, 0x0312), ev(1000, 0x01E8, 700000000u + quint32(index) * 100000u)};
    qint32 t = 60000;
    for (int d = 0; d < dives; ++d, t += 4000000)
        e << ev(t, 0x01BB, 0) << fev(t + 10000, 0x0129, 12.f + d) << fev(t + 20000, 0x014F, 3.f)
          << ev(t + 3000000, 0x01BB, 1);
    return e;
}

Index &index()
{
    static Index *x = [] {
        auto *i = new Index;
        const QString dive = i->tmp.filePath(QStringLiteral("dive"));
        QDir().mkpath(dive);
        i->db = i->tmp.filePath(QStringLiteral("dorvanik.db"));
        i->logs = envCount("DORVANIK_BENCH_LOGS", 3020);
        const int dives = envCount("DORVANIK_BENCH_DIVES", 41470);
        for (int l = 0; l < i->logs; ++l) {
            // The dives spread evenly over the logs.
            const int n = dives / i->logs + (l < dives % i->logs ? 1 : 0);
            logfixtures::writeEvg3Log(
                QDir(dive).filePath(QStringLiteral("rb%1_%2_1.hvrb").arg(10000 + l).arg(l)), logOf(l, n));
        }
        QElapsedTimer t;
        t.start();
        DbScanFileFolderTask scan(dive, i->db);
        scan.startScan();
        scan.wait();
        QCoreApplication::processEvents();
        i->bytes = QFileInfo(i->db).size();
        sqlite3 *db = nullptr;
        sqlite3_open_v2(i->db.toLocal8Bit().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM Dives", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW)
            i->dives = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        std::fprintf(stderr, "index of %d logs, %d dives: %lld bytes, built in %.1f s\n", i->logs, i->dives,
                     i->bytes, t.elapsed() / 1000.0);
        return i;
    }();
    return *x;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Best of several runs, so a busy neighbour does not inflate it; the
// processor time of the best-timed run goes to cpuMs (all of the work runs
// on the calling thread), which a busy machine inflates less.
template <class F>
double bestMs(F work, double *cpuMs = nullptr, int rounds = 9)
{
    double best = 1e12;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        const double cpu = threadCpuMs();
        t.start();
        work();
        const double ms = t.nsecsElapsed() / 1e6;
        if (ms < best) {
            best = ms;
            if (cpuMs)
                *cpuMs = threadCpuMs() - cpu;
        }
    }
    return best;
}

void readEveryRow(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toLocal8Bit().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    long long sink = 0;
    for (const char *sql : {"SELECT * FROM Redbox", "SELECT * FROM Dives"}) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        const int columns = sqlite3_column_count(st);
        // Each value as what it is stored as, as a list fill takes it.
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < columns; ++c) {
                const int type = sqlite3_column_type(st, c);
                if (type == SQLITE_INTEGER)
                    sink += sqlite3_column_int64(st, c);
                else if (type == SQLITE_FLOAT)
                    sink += static_cast<long long>(sqlite3_column_double(st, c));
                else if (type == SQLITE_TEXT)
                    sink += sqlite3_column_bytes(st, c) + sqlite3_column_text(st, c)[0];
            }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    benchmark::DoNotOptimize(sink);
}

double floorMs(Index &i)
{
    if (i.floorMs <= 0)
        i.floorMs = bestMs([&] { readEveryRow(i.db); }, &i.floorCpuMs);
    return i.floorMs;
}

void report(benchmark::State &state, Index &i, double ms, double cpuMs)
{
    const double floor = floorMs(i);
    state.counters["ms"] = ms;
    state.counters["cpu_ms"] = cpuMs;
    state.counters["floor_ms"] = floor;
    state.counters["ratio"] = floor > 0 ? ms / floor : 0;
    state.counters["cpu_ratio"] = i.floorCpuMs > 0 ? cpuMs / i.floorCpuMs : 0;
    state.counters["dives"] = i.dives;
    state.counters["logs"] = i.logs;
    state.counters["MiB"] = double(i.bytes) / (1 << 20);
}

void BM_FloorReadEveryRow(benchmark::State &state)
{
    Index &i = index();
    for (auto _ : state) {
        i.floorMs = 0;
        state.SetIterationTime(floorMs(i) / 1000);
    }
    report(state, i, i.floorMs, i.floorCpuMs);
}

// What the first scan of a start runs.
void BM_QuickCheck(benchmark::State &state)
{
    Index &i = index();
    double ms = 0, cpu = 0;
    for (auto _ : state) {
        IndexCheck::State verdict = IndexCheck::State::Unknown;
        ms = bestMs([&] { verdict = IndexCheck::check(i.db, QStringLiteral("bench_check")).state; }, &cpu);
        if (verdict != IndexCheck::State::Whole)
            state.SkipWithError("the index is not whole");
        state.SetIterationTime(ms / 1000);
    }
    report(state, i, ms, cpu);
}

// The fuller check, on a connection of its own as the start's is.
void integrityCheck(const QString &path)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_full"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA integrity_check;"));
        while (q.next())
            benchmark::DoNotOptimize(q.value(0).toString());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_full"));
}

void BM_IntegrityCheck(benchmark::State &state)
{
    Index &i = index();
    double ms = 0, cpu = 0;
    for (auto _ : state) {
        ms = bestMs([&] { integrityCheck(i.db); }, &cpu);
        state.SetIterationTime(ms / 1000);
    }
    report(state, i, ms, cpu);
}

} // namespace

BENCHMARK(BM_FloorReadEveryRow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickCheck)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntegrityCheck)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
