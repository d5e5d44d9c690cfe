// Naming the entries of a long log: log_entry_id_name over the ids of a ten-million-entry
// log against the floor of indexing one dense 65,536-entry name array with the same ids.
#include "logview/logvocabulary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int EntryCount = 10'000'000;

std::vector<uint16_t> g_ids;
const char *g_dense[65536];
double g_lookupSeconds = 0;
double g_floorSeconds = 0;

// What a dive log holds: each second the controller's samples, a few 8-bit events, pod
// readings, Q44 samples on the newer rigs, now and then a tissue sweep, a header field
// or an id no table knows.
void generateIds()
{
    const uint16_t samples[] = {0x0128, 0x0129, 0x012B, 0x012C, 0x012D, 0x012E, 0x0132, 0x010D,
                                0x0006, 0x0007, 0x00EF, 0x00F0};
    const uint16_t pods[] = {0x6000, 0x6001, 0x6038, 0x6039, 0x6008, 0x6009, 0x64A0, 0x6400};
    const uint16_t q44[] = {0x8003, 0x8004, 0x8008, 0x8070, 0x8084, 0x8085, 0x8019};
    const uint16_t rare[] = {0x0100, 0x01BB, 0x5001, 0x5002, 0x7806, 0xE00D, 0xFFFF, 0x0276, 0x9000};
    g_ids.reserve(EntryCount);
    uint32_t rng = 12345;
    auto next = [&rng] {
        rng = rng * 1664525u + 1013904223u;
        return rng >> 8;
    };
    while (int(g_ids.size()) < EntryCount) {
        const uint32_t r = next() % 100;
        if (r < 45)
            g_ids.push_back(samples[next() % std::size(samples)]);
        else if (r < 70)
            g_ids.push_back(pods[next() % std::size(pods)]);
        else if (r < 90)
            g_ids.push_back(q44[next() % std::size(q44)]);
        else if (r < 97)
            g_ids.push_back(uint16_t((next() & 1 ? 0x0150 : 0x801A) + next() % 32));
        else
            g_ids.push_back(rare[next() % std::size(rare)]);
    }
    for (int id = 0; id < 65536; ++id)
        g_dense[id] = log_entry_id_name(id);
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

template <typename Name>
double timeNaming(benchmark::State &state, Name name)
{
    double best = 1e9;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        uintptr_t acc = 0;
        for (uint16_t id : g_ids)
            acc += reinterpret_cast<uintptr_t>(name(id));
        benchmark::DoNotOptimize(acc);
        best = std::min(best, seconds(t0, std::chrono::steady_clock::now()));
    }
    state.counters["ids/s"] = EntryCount / best;
    return best;
}

void BM_LogEntryIdName(benchmark::State &state)
{
    g_lookupSeconds = timeNaming(state, [](uint16_t id) { return log_entry_id_name(id); });
    if (g_floorSeconds > 0)
        state.counters["ratio"] = g_lookupSeconds / g_floorSeconds;
}

void BM_DenseArrayFloor(benchmark::State &state)
{
    g_floorSeconds = timeNaming(state, [](uint16_t id) { return g_dense[id]; });
}

} // namespace

// The floor first: the lookup reports its ratio to it.
BENCHMARK(BM_DenseArrayFloor)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogEntryIdName)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    generateIds();
    benchmark::RunSpecifiedBenchmarks();
    if (g_lookupSeconds > 0 && g_floorSeconds > 0)
        std::printf("log_entry_id_name / dense array time ratio: %.2f (target <= 2)\n",
                    g_lookupSeconds / g_floorSeconds);
    return 0;
}
