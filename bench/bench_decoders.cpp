// Decoding a long log to text: log_entry_decode over ten million events held in
// memory, against the floor of printing the same formats and values with snprintf
// into a 1024-byte buffer.
#include "logview/logentrydecode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <random>
#include <vector>

// Every malloc of the process is counted, so the decode loop can show it allocates
// nothing; the memory still comes from the C library's own allocator.
extern "C" void *__libc_malloc(std::size_t size);
static std::atomic<long> g_mallocCount{0};
extern "C" void *malloc(std::size_t size)
{
    g_mallocCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

namespace {

constexpr int EventCount = 10'000'000;

// How the floor prints one slot of the mix: the format the decoder uses for the id
// and the way it takes its argument from the value.
enum class Arg { Float, Int, IntHex, PodFloat, ByteScaled, Solenoid, Time };

struct Slot
{
    uint16_t id;
    int weight; // events per hundred
    const char *fmt;
    Arg arg;
    double factor;
};

// A dive's recording pattern: mostly sampled measurements of the backpack, its
// pods and a Q44 unit, some tissues and solenoid activity, a few 8-bit events and
// now and then a clock entry.
const Slot kMix[] = {
    {0x0129, 12, "Depth %g", Arg::Float, 0},
    {0x012B, 10, "O2#1 %g", Arg::Float, 0},
    {0x012C, 10, "O2#2 %g", Arg::Float, 0},
    {0x0128, 5, "Setpoint %g", Arg::Float, 0},
    {0x012D, 5, "HP-O2 %g", Arg::Float, 0},
    {0x012E, 5, "HP-DIL %g", Arg::Float, 0},
    {0x010B, 3, "Loop temperature %g", Arg::Float, 0},
    {0x0118, 3, "Battery voltage %g V", Arg::Float, 0},
    {0x6000, 4, "SNIB %u PO2 %g", Arg::PodFloat, 0},
    {0x6001, 4, "SNIB %u PO2 %g", Arg::PodFloat, 0},
    {0x6008, 2, "SNIB %u Temperature %g", Arg::PodFloat, 0},
    {0x8008, 5, "Qx depth %g", Arg::Float, 0},
    {0x8003, 3, "Qx pressure %g bar", Arg::Float, 0},
    {0x8004, 2, "Qx temperature %g", Arg::Float, 0},
    {0x0155, 8, "Deco Nitrogen Tissue-6 %g", Arg::Float, 0},
    {0x0107, 4, "Solenoid - Metabolic 0, fired %d ms", Arg::Solenoid, 0},
    {0x0008, 4, "Depth = %g m", Arg::ByteScaled, 0.5},
    {0x0006, 3, "PO2 Sensor #1 value = %g Bar", Arg::ByteScaled, 0.01},
    {0x0141, 4, "Depth sensor valid flag %d", Arg::Int, 0},
    {0x0142, 2, "Depth sensor W1 %d (0x%08X)", Arg::IntHex, 0},
    {0x013C, 1, "System clock value (UTC) 0x%08X - %s", Arg::Time, 0},
};

struct Event
{
    uint16_t id;
    uint8_t slot;
    uint32_t value;
};

std::vector<Event> g_events;
double g_decodeSeconds = 0;
double g_floorSeconds = 0;

uint32_t bitsOf(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

float floatOf(uint32_t v)
{
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

void generateLog()
{
    std::vector<uint8_t> pattern;
    for (std::size_t s = 0; s < std::size(kMix); ++s)
        pattern.insert(pattern.end(), std::size_t(kMix[s].weight), uint8_t(s));
    std::mt19937 rng(44);
    std::shuffle(pattern.begin(), pattern.end(), rng);
    g_events.resize(EventCount);
    uint32_t clock = 850000000;
    for (int i = 0; i < EventCount; ++i) {
        const uint8_t s = pattern[std::size_t(i) % pattern.size()];
        const Slot &slot = kMix[s];
        uint32_t value;
        switch (slot.arg) {
        case Arg::Float:
        case Arg::PodFloat: value = bitsOf(float(rng() % 100000) / 997.0f); break;
        case Arg::ByteScaled: value = rng() & 0xFFu; break;
        case Arg::Solenoid: value = 0x00010000u | (rng() & 0x3FFu); break;
        case Arg::Time: value = clock += 60; break;
        default: value = rng() % 200000; break;
        }
        g_events[std::size_t(i)] = Event{slot.id, s, value};
    }
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void BM_DecodeLog(benchmark::State &state)
{
    double best = 1e9;
    std::size_t bytes = 0;
    long allocations = 0;
    for (auto _ : state) {
        bytes = 0;
        const long mallocsBefore = g_mallocCount.load();
        const auto t0 = std::chrono::steady_clock::now();
        for (const Event &e : g_events) {
            int cls;
            const char *text = log_entry_decode(e.id, e.value, &cls);
            bytes += std::size_t(cls) + uint8_t(text[0]);
        }
        best = std::min(best, seconds(t0, std::chrono::steady_clock::now()));
        allocations = std::max(allocations, g_mallocCount.load() - mallocsBefore);
        benchmark::DoNotOptimize(bytes);
    }
    g_decodeSeconds = best;
    state.counters["events/s"] = EventCount / best;
    state.counters["allocations"] = double(allocations);
    if (g_floorSeconds > 0)
        state.counters["ratio"] = best / g_floorSeconds;
}

void BM_SnprintfFloor(benchmark::State &state)
{
    static char buf[1024];
    double best = 1e9;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (const Event &e : g_events) {
            const Slot &slot = kMix[e.slot];
            switch (slot.arg) {
            case Arg::Float: std::snprintf(buf, sizeof buf, slot.fmt, double(floatOf(e.value))); break;
            case Arg::PodFloat:
                std::snprintf(buf, sizeof buf, slot.fmt, unsigned(e.id & 7u), double(floatOf(e.value)));
                break;
            case Arg::Int: std::snprintf(buf, sizeof buf, slot.fmt, int32_t(e.value)); break;
            case Arg::IntHex: std::snprintf(buf, sizeof buf, slot.fmt, int32_t(e.value), e.value); break;
            case Arg::ByteScaled: std::snprintf(buf, sizeof buf, slot.fmt, (e.value & 0xFFu) * slot.factor); break;
            case Arg::Solenoid: std::snprintf(buf, sizeof buf, slot.fmt, int(e.value & 0xFFFFu)); break;
            case Arg::Time: {
                char date[32];
                const std::time_t t = std::time_t(e.value) + 946684800;
                std::tm tm;
                gmtime_r(&t, &tm);
                std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
                std::snprintf(buf, sizeof buf, slot.fmt, e.value, date);
                break;
            }
            }
            bytes += uint8_t(buf[0]);
        }
        best = std::min(best, seconds(t0, std::chrono::steady_clock::now()));
        benchmark::DoNotOptimize(bytes);
    }
    g_floorSeconds = best;
    state.counters["events/s"] = EventCount / best;
}

} // namespace

// The floor first: the decoder reports its ratio to it.
BENCHMARK(BM_SnprintfFloor)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLog)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    generateLog();
    benchmark::RunSpecifiedBenchmarks();
    if (g_decodeSeconds > 0 && g_floorSeconds > 0)
        std::printf("log_entry_decode / snprintf time ratio: %.2f (target <= 2)\n", g_decodeSeconds / g_floorSeconds);
    return 0;
}
