// Reading a long log: the log reader against the floor of reading the same
// bytes and deciphering them, on a generated log of ten million events.
#include "core/aes.h"
#include "core/cryptkeys.h"
#include "formats/chunkfile.h"
#include "formats/eventrecord.h"
#include "formats/redboxlogfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int EventCount = 10'000'000;

QTemporaryDir *g_dir = nullptr;
QString g_path;
double g_readerSeconds = 0;
double g_floorSeconds = 0;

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

void BM_ReadLog(benchmark::State &state)
{
    double best = 1e9;
    long peakKiB = 0;
    int events = 0;
    for (auto _ : state) {
        const bool peakOk = resetPeak();
        const long before = readKiB("VmRSS:");
        const auto t0 = std::chrono::steady_clock::now();
        {
            RedboxLogFile reader;
            reader.readLogFile(g_path, true);
            events = reader.events().size();
            benchmark::DoNotOptimize(reader.events().constData());
            if (peakOk)
                peakKiB = readKiB("VmHWM:") - before;
        }
        best = std::min(best, seconds(t0, std::chrono::steady_clock::now()));
    }
    g_readerSeconds = best;
    state.counters["events"] = events;
    state.counters["events/s"] = events / best;
    state.counters["peak B/event"] = peakKiB > 0 ? double(peakKiB) * 1024.0 / events : -1;
}

void BM_ReadAndDecipherOnly(benchmark::State &state)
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
    g_floorSeconds = best;
    state.counters["bytes/s"] = double(QFileInfo(g_path).size()) / best;
}

} // namespace

BENCHMARK(BM_ReadLog)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndDecipherOnly)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    generateLog();
    benchmark::RunSpecifiedBenchmarks();
    if (g_readerSeconds > 0 && g_floorSeconds > 0)
        std::printf("reader / (read + AES-CBC) time ratio: %.2f (target <= 3)\n", g_readerSeconds / g_floorSeconds);
    delete g_dir;
    return 0;
}
