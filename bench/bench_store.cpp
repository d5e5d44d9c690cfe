// Dive-folder scan over a generated folder of backpack logs: the first index,
// then a rescan of the unchanged folder, each against the physical floor of the
// same work done the plainest fast way on this machine, on as many threads as
// the scan uses: read each file into a reused buffer, OpenSSL's SHA-256 over
// it, and for the first index also OpenSSL's AES-128-CBC over it and an unpack
// of its 8-byte entries into 16-byte events, plus the same Redbox and Dives
// rows the index writes, inserted into a fresh database with the sqlite3 C
// API: one prepared statement per table, one transaction. The counter
// "ratio" is each scan over its floor. The earlier floors (one sha256sum
// process over all files; the first index without the rows) are printed
// beside them. DORVANIK_BENCH_LOGS sets the number of logs (2000).
#include "store/dbscanfilefoldertask.h"
#include "support/store/logfixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Folder
{
    QTemporaryDir tmp;
    QString dive;
    QString db;
    QStringList files;
    double sha256sumSec = 0;
    double indexFloorSec = 0;  // read + SHA-256 + AES + unpack
    double sqlFloorSec = 0;    // the index's rows inserted plainly
    int redboxRows = 0, divesRows = 0;
    double rescanFloorSec = 0; // read + SHA-256
    double firstIndexSec = 0;
    double rescanSec = 0;
};

// The scan's worker count.
int scanWorkers() { return qBound(1, QThread::idealThreadCount(), 4); }

// One event as the reader holds it: 16 bytes.
struct Event16
{
    qint64 time;
    qint16 code;
    qint32 value;
};
static_assert(sizeof(Event16) == 16, "events are 16 bytes");

// What a worker does per file in the floor; unpack adds the cipher and the
// unpack of the first index.
struct FloorWorker
{
    QByteArray buffer;
    QByteArray plain;
    std::vector<Event16> events;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_CIPHER_CTX *cipher = EVP_CIPHER_CTX_new();
    quint64 sink = 0;

    ~FloorWorker()
    {
        EVP_MD_CTX_free(md);
        EVP_CIPHER_CTX_free(cipher);
    }

    void file(const QString &path, bool unpack)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        const qint64 size = f.size();
        if (buffer.size() < size)
            buffer.resize(int(size));
        const qint64 got = f.read(buffer.data(), size);
        if (got <= 0)
            return;
        unsigned char digest[32];
        unsigned int len = 0;
        EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
        EVP_DigestUpdate(md, buffer.constData(), size_t(got));
        EVP_DigestFinal_ex(md, digest, &len);
        sink += digest[0];
        if (!unpack)
            return;
        static const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        static const unsigned char iv[16] = {};
        const int blocks = int(got / 16) * 16;
        if (plain.size() < blocks + 16)
            plain.resize(blocks + 16);
        int out = 0;
        EVP_DecryptInit_ex(cipher, EVP_aes_128_cbc(), nullptr, key, iv);
        EVP_CIPHER_CTX_set_padding(cipher, 0);
        EVP_DecryptUpdate(cipher, reinterpret_cast<unsigned char *>(plain.data()), &out,
                          reinterpret_cast<const unsigned char *>(buffer.constData()), blocks);
        const int n = out / 8;
        events.resize(size_t(n));
        const uchar *p = reinterpret_cast<const uchar *>(plain.constData());
        for (int i = 0; i < n; ++i, p += 8) {
            quint16 sec, code;
            quint32 value;
            std::memcpy(&sec, p, 2);
            std::memcpy(&code, p + 2, 2);
            std::memcpy(&value, p + 4, 4);
            events[size_t(i)] = {qint64(sec) * 1000, qint16(code), qint32(value)};
        }
        sink += quint64(events.empty() ? 0 : events.back().value);
    }
};

// The floor over every file on the scan's worker count; best of a few runs,
// so a cold cache or a busy neighbour does not inflate it.
double measureFloor(const QStringList &files, bool unpack)
{
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> next{0};
        QElapsedTimer t;
        t.start();
        std::vector<std::thread> threads;
        for (int w = 0; w < scanWorkers(); ++w) {
            threads.emplace_back([&] {
                FloorWorker worker;
                for (int i = next++; i < files.size(); i = next++)
                    worker.file(files.at(i), unpack);
                benchmark::DoNotOptimize(worker.sink);
            });
        }
        for (std::thread &th : threads)
            th.join();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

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

// One stored value, as sqlite3 hands it out.
struct Cell
{
    int type = SQLITE_NULL;
    sqlite3_int64 i = 0;
    double d = 0;
    std::string bytes;
};

struct Table
{
    std::string create;
    std::string insert;
    std::vector<std::vector<Cell>> rows;
};

// The schema and rows of the index the scan wrote, read untimed.
std::vector<Table> readIndex(const QString &path)
{
    std::vector<Table> tables;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toLocal8Bit().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return tables;
    }
    for (const char *name : {"Redbox", "Dives"}) {
        Table t;
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
        if (sqlite3_step(st) == SQLITE_ROW)
            t.create = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + name).c_str(), -1, &st, nullptr);
        const int columns = sqlite3_column_count(st);
        t.insert = std::string("INSERT INTO ") + name + " VALUES (?";
        for (int c = 1; c < columns; ++c)
            t.insert += ",?";
        t.insert += ")";
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<Cell> row(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                Cell &cell = row[size_t(c)];
                cell.type = sqlite3_column_type(st, c);
                if (cell.type == SQLITE_INTEGER)
                    cell.i = sqlite3_column_int64(st, c);
                else if (cell.type == SQLITE_FLOAT)
                    cell.d = sqlite3_column_double(st, c);
                else if (cell.type != SQLITE_NULL)
                    cell.bytes.assign(static_cast<const char *>(sqlite3_column_blob(st, c)),
                                      size_t(sqlite3_column_bytes(st, c)));
            }
            t.rows.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        tables.push_back(std::move(t));
    }
    sqlite3_close(db);
    return tables;
}

// The floor of the index's database work: a fresh file with the same tables
// (foreign keys on, as the store has them), every row inserted through one
// prepared statement per table in one transaction, committed.
void insertPlainly(const QString &path, const std::vector<Table> &tables)
{
    QFile::remove(path);
    sqlite3 *db = nullptr;
    sqlite3_open(path.toLocal8Bit().constData(), &db);
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    for (const Table &t : tables)
        sqlite3_exec(db, t.create.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const Table &t : tables) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, t.insert.c_str(), -1, &st, nullptr);
        for (const std::vector<Cell> &row : t.rows) {
            for (size_t c = 0; c < row.size(); ++c) {
                const Cell &cell = row[c];
                const int at = int(c) + 1;
                if (cell.type == SQLITE_INTEGER)
                    sqlite3_bind_int64(st, at, cell.i);
                else if (cell.type == SQLITE_FLOAT)
                    sqlite3_bind_double(st, at, cell.d);
                else if (cell.type == SQLITE_TEXT)
                    sqlite3_bind_text(st, at, cell.bytes.data(), int(cell.bytes.size()), SQLITE_STATIC);
                else if (cell.type == SQLITE_BLOB)
                    sqlite3_bind_blob(st, at, cell.bytes.data(), int(cell.bytes.size()), SQLITE_STATIC);
                else
                    sqlite3_bind_null(st, at);
            }
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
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

void BM_PhysicalFloor(benchmark::State &state)
{
    Folder &f = folder();
    for (auto _ : state) {
        f.indexFloorSec = measureFloor(f.files, true);
        f.rescanFloorSec = measureFloor(f.files, false);
        state.SetIterationTime(f.indexFloorSec);
    }
    state.counters["index_floor_s"] = f.indexFloorSec;
    state.counters["rescan_floor_s"] = f.rescanFloorSec;
    state.counters["workers"] = scanWorkers();
}

// A run filtered to one scan still measures the floors its ratio divides by.
void ensureFloors(Folder &f)
{
    if (f.indexFloorSec <= 0)
        f.indexFloorSec = measureFloor(f.files, true);
    if (f.rescanFloorSec <= 0)
        f.rescanFloorSec = measureFloor(f.files, false);
}

// Several scans, the best one counted, as the floors are.
void BM_FirstIndex(benchmark::State &state)
{
    Folder &f = folder();
    ensureFloors(f);
    for (auto _ : state) {
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            QFile::remove(f.db);
            best = std::min(best, runScan(f));
        }
        f.firstIndexSec = best;
        state.SetIterationTime(best);
        // The rows this index wrote, written again the plainest way.
        const std::vector<Table> tables = readIndex(f.db);
        if (tables.size() == 2) {
            f.redboxRows = int(tables[0].rows.size());
            f.divesRows = int(tables[1].rows.size());
        }
        const QString plain = f.tmp.filePath(QStringLiteral("plain.db"));
        double sql = 1e9;
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer t;
            t.start();
            insertPlainly(plain, tables);
            sql = std::min(sql, t.nsecsElapsed() / 1e9);
        }
        f.sqlFloorSec = sql;
    }
    const double floor = f.indexFloorSec + f.sqlFloorSec;
    state.counters["seconds"] = f.firstIndexSec;
    state.counters["sql_floor_s"] = f.sqlFloorSec;
    state.counters["redbox_rows"] = f.redboxRows;
    state.counters["dives_rows"] = f.divesRows;
    state.counters["ratio"] = floor > 0 ? f.firstIndexSec / floor : 0;
    state.counters["ratio_without_rows"] = f.indexFloorSec > 0 ? f.firstIndexSec / f.indexFloorSec : 0;
    state.counters["ratio_old_floor"] = f.sha256sumSec > 0 ? f.firstIndexSec / f.sha256sumSec : 0;
}

void BM_Rescan(benchmark::State &state)
{
    Folder &f = folder();
    ensureFloors(f);
    for (auto _ : state) {
        double best = 1e9;
        for (int round = 0; round < 3; ++round)
            best = std::min(best, runScan(f));
        f.rescanSec = best;
        state.SetIterationTime(best);
    }
    state.counters["seconds"] = f.rescanSec;
    state.counters["ratio"] = f.rescanFloorSec > 0 ? f.rescanSec / f.rescanFloorSec : 0;
    state.counters["ratio_old_floor"] = f.sha256sumSec > 0 ? f.rescanSec / f.sha256sumSec : 0;
    // The summary needs every benchmark of the run; a filtered run has its counters.
    if (f.sha256sumSec <= 0 || f.firstIndexSec <= 0)
        return;
    const double indexFloor = f.indexFloorSec + f.sqlFloorSec;
    std::fprintf(stderr,
                 "%d workers; floors: first index %.3f s (read+SHA-256+AES+unpack %.3f s + plain insert of %d "
                 "Redbox and %d Dives rows %.3f s), rescan %.3f s (read+SHA-256), old floor sha256sum %.3f s\n"
                 "first index %.3f s = %.2fx floor (%.2fx without the rows, old floor %.2fx); rescan %.3f s = "
                 "%.2fx floor (old floor %.2fx)\n",
                 scanWorkers(), indexFloor, f.indexFloorSec, f.redboxRows, f.divesRows, f.sqlFloorSec,
                 f.rescanFloorSec, f.sha256sumSec, f.firstIndexSec, f.firstIndexSec / indexFloor,
                 f.firstIndexSec / f.indexFloorSec, f.firstIndexSec / f.sha256sumSec, f.rescanSec,
                 f.rescanSec / f.rescanFloorSec, f.rescanSec / f.sha256sumSec);
}

} // namespace

BENCHMARK(BM_Sha256sumFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysicalFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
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
