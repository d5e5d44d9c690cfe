// Reading a long log: the log reader against the physical floor of the same
// work done the plainest fast way in the same run: read the file into a
// reused buffer, decipher it with OpenSSL EVP AES-128-CBC, unpack every
// 8-byte entry into a 16-byte event of a freshly allocated list, as each
// reader's list is. Ten million events. The counter "ratio" is reader over
// that floor; the same floor into a list kept between runs is printed too.
#include "core/aes.h"
#include "core/cryptkeys.h"
#include "core/hugepages.h"
#include "formats/chunkfile.h"
#include "formats/eventrecord.h"
#include "formats/redboxlogfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int EventCount = 10'000'000;

QTemporaryDir *g_dir = nullptr;
QString g_path;
double g_readerSeconds = 0;
double g_floorSeconds = 0;      // reused output
double g_floorFreshSeconds = 0; // a fresh event list, as the reader must build
double g_oldFloorSeconds = 0;
long g_peakKiB = 0;

// A day-long recording pattern: each second a time-moving sample, a few
// repeated sensor codes that get sub-second slots, and an unfiltered code.
void generateLog()
{
    g_dir = new QTemporaryDir;
    g_path = g_dir->filePath(QStringLiteral("bench.hvrb"));
    EvgList2 list;
    list.entries.reserve(EventCount);
    const quint16 pattern[] = {0x100, 6, 6, 6, 7, 7, 0x1000, 299};
    quint32 second = 0;
    for (int i = 0; i < EventCount; ++i) {
        const int k = i % 8;
        if (k == 0)
            ++second;
        list.append(quint16(second), pattern[k], quint32(i));
    }
    ChunkFile file;
    file.addChunk(list.toChunk());
    if (file.save(g_path, false) != 0)
        std::fprintf(stderr, "could not write %s\n", qPrintable(g_path));
}

long readKiB(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Lets VmHWM start again from the current resident size (Linux 4.0 and later).
bool resetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return bool(out);
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

struct Event16
{
    qint64 time;
    qint16 code;
    qint32 value;
};
static_assert(sizeof(Event16) == 16, "16-byte events");

// The floor: one read into a buffer kept between runs, EVP decryption in
// place, and a plain unpack loop.
int floorPass(std::vector<char> &buffer, Event16 *out, EVP_CIPHER_CTX *ctx)
{
    QFile f(g_path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 0;
    const qint64 size = f.size();
    if (qint64(buffer.size()) < size)
        buffer.resize(size_t(size));
    const qint64 got = f.read(buffer.data(), size);
    // File header 16 + chunk header 16, then the enciphered group.
    auto *data = reinterpret_cast<unsigned char *>(buffer.data()) + 32;
    const int n = int(got - 32) & ~15;
    int len = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr,
                       reinterpret_cast<const unsigned char *>(CryptKeys::eventGroupKey(2).constData()),
                       reinterpret_cast<const unsigned char *>(CryptKeys::eventGroupIv().constData()));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, data, &len, data, n);
    quint32 length;
    std::memcpy(&length, data, 4);
    const int count = int(std::min<quint32>(length, quint32(n - 4)) / 8);
    const unsigned char *p = data + 4;
    for (int i = 0; i < count; ++i, p += 8) {
        quint16 s, c;
        quint32 v;
        std::memcpy(&s, p, 2);
        std::memcpy(&c, p + 2, 2);
        std::memcpy(&v, p + 4, 4);
        out[i] = Event16{qint64(s) * 1000, qint16(c), qint32(v)};
    }
    return count;
}

// The reader and its floors in turns, round after round, so all of them see
// the same load on a shared machine; each keeps its best round. The ratio is
// the reader against the floor into a fresh list, as the reader's list is
// fresh memory too.
void BM_ReadLogVsFloor(benchmark::State &state)
{
    constexpr int Rounds = 7;
    std::vector<char> buffer;
    std::unique_ptr<Event16[]> reused(new Event16[EventCount + 16]);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    double reader = 1e9, fresh = 1e9, kept = 1e9;
    int events = 0;
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            auto t0 = std::chrono::steady_clock::now();
            {
                std::unique_ptr<Event16[]> out(new Event16[EventCount + 16]);
                adviseHugePages(out.get(), sizeof(Event16) * (EventCount + 16));
                benchmark::DoNotOptimize(floorPass(buffer, out.get(), ctx));
            }
            fresh = std::min(fresh, seconds(t0, std::chrono::steady_clock::now()));

            const bool peakOk = resetPeak();
            const long before = readKiB("VmRSS:");
            t0 = std::chrono::steady_clock::now();
            {
                RedboxLogFile r;
                r.readLogFile(g_path, true);
                events = r.events().size();
                benchmark::DoNotOptimize(r.events().constData());
                if (peakOk)
                    g_peakKiB = readKiB("VmHWM:") - before;
            }
            reader = std::min(reader, seconds(t0, std::chrono::steady_clock::now()));

            t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(floorPass(buffer, reused.get(), ctx));
            kept = std::min(kept, seconds(t0, std::chrono::steady_clock::now()));
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    g_readerSeconds = reader;
    g_floorFreshSeconds = fresh;
    g_floorSeconds = kept;
    state.counters["events"] = events;
    state.counters["events/s"] = events / reader;
    state.counters["peak B/event"] = g_peakKiB > 0 ? double(g_peakKiB) * 1024.0 / events : -1;
    state.counters["ratio"] = reader / fresh;
    state.counters["ratio_reused_list"] = reader / kept;
}

// The floor this benchmark used to print: readAll and our own decryption,
// no unpacking.
void BM_OldFloorReadAndDecipher(benchmark::State &state)
{
    double best = 1e9;
    const QByteArray key = CryptKeys::eventGroupKey(2);
    const QByteArray iv = CryptKeys::eventGroupIv();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QFile f(g_path);
        f.open(QIODevice::ReadOnly);
        const QByteArray all = f.readAll();
        const QByteArray plain = aesCbcDecrypt(key, iv, all.mid(32));
        benchmark::DoNotOptimize(plain.constData());
        best = std::min(best, seconds(t0, std::chrono::steady_clock::now()));
    }
    g_oldFloorSeconds = best;
}

} // namespace

BENCHMARK(BM_ReadLogVsFloor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldFloorReadAndDecipher)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    generateLog();
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nBest of the runs, %d events (%.0f MB file):\n", EventCount, QFileInfo(g_path).size() / 1e6);
    if (g_readerSeconds > 0 && g_floorFreshSeconds > 0)
        std::printf("reader %.1f ms / floor (reused read buffer + EVP AES-128-CBC + unpack into a fresh list of "
                    "16-byte events) %.1f ms = %.2f (target <= 1.5)\n",
                    g_readerSeconds * 1e3, g_floorFreshSeconds * 1e3, g_readerSeconds / g_floorFreshSeconds);
    if (g_readerSeconds > 0 && g_floorSeconds > 0)
        std::printf("reader / the same floor into a list kept between runs %.1f ms = %.2f\n", g_floorSeconds * 1e3,
                    g_readerSeconds / g_floorSeconds);
    if (g_readerSeconds > 0 && g_oldFloorSeconds > 0)
        std::printf("old floor (readAll + our AES-CBC helper, no unpack) %.1f ms: reader / old floor = %.2f\n",
                    g_oldFloorSeconds * 1e3, g_readerSeconds / g_oldFloorSeconds);
    if (g_peakKiB > 0)
        std::printf("reader peak memory: %.2f bytes per event (target <= 18)\n",
                    double(g_peakKiB) * 1024.0 / EventCount);
    delete g_dir;
    return 0;
}
