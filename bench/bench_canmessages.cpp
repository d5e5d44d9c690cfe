// Storing broadcast frames and tunnelling frames as text lines happen at bus
// rate; these keep an eye on their cost per frame, each against the plainest
// way to do the same work in the same run, timed in turns:
// - a frame stored: its identifier and data copied into a flat table slot
//   found by message number and node, with the moment it stops being valid
//   (a deadline read from the clock, where the store restarts a timer);
// - a line round trip: the twelve frame bytes and their CRC-8 written as
//   "T" + hex + "\n" with a digit table into a fixed buffer and read back
//   the same way, the CRC checked.
// The counter "ratio" is the time per frame over the floor's.
#include "can/adapters/canlinecodec.h"
#include "can/canid.h"
#include "can/messages/canmessagestore.h"
#include "core/crc.h"

#include <QCoreApplication>
#include <QtEndian>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

namespace {

std::vector<can_msg_t> busMix()
{
    std::vector<can_msg_t> frames;
    uint32_t seed = 1;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1103515245 + 12345;
        can_msg_t f{};
        // A mix of stored, per-unit, per-pod and unknown messages.
        static const uint32_t numbers[] = {0x000, 0x007, 0x01C, 0x01E, 0x703, 0x720, 0x008, 0x6E1};
        f.id = 0x0C400000 | numbers[(seed >> 8) % 8] << 8 | ((seed >> 16) & 0x3F);
        for (int k = 0; k < 8; ++k)
            f.data[k] = uint8_t(seed >> k);
        frames.push_back(f);
    }
    return frames;
}

constexpr int kFramesPerRound = 1 << 16;
constexpr int kRounds = 9;

double secondsOf(const std::function<void()> &f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The subject and its floor in turns; each keeps its best round.
void compare(benchmark::State &state, const std::function<void()> &subject, const std::function<void()> &floor)
{
    double best = 1e9, floorBest = 1e9;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            floorBest = std::min(floorBest, secondsOf(floor));
            best = std::min(best, secondsOf(subject));
        }
        state.SetIterationTime(best);
    }
    state.counters["ns_per_frame"] = best / kFramesPerRound * 1e9;
    state.counters["floor_ns_per_frame"] = floorBest / kFramesPerRound * 1e9;
    state.counters["ratio"] = best / floorBest;
}

struct Slot
{
    uint32_t id;
    uint8_t data[8];
    std::chrono::steady_clock::time_point deadline;
};

void BM_StoreFrame(benchmark::State &state)
{
    CanMessageStore store;
    const std::vector<can_msg_t> frames = busMix();
    std::vector<Slot> table(size_t(1) << 18);
    compare(
        state,
        [&] {
            for (int i = 0; i < kFramesPerRound; ++i)
                benchmark::DoNotOptimize(store.storeFrame(frames[size_t(i) & 4095], 6000));
        },
        [&] {
            for (int i = 0; i < kFramesPerRound; ++i) {
                const can_msg_t &f = frames[size_t(i) & 4095];
                Slot &s = table[size_t(CanId::number(f.id)) << 6 | (CanId::node(f.id) & 0x3F)];
                s.id = f.id;
                std::memcpy(s.data, f.data, 8);
                s.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(6000);
                benchmark::DoNotOptimize(&s);
            }
        });
}
BENCHMARK(BM_StoreFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LineRoundTrip(benchmark::State &state)
{
    CanLineCodec codec;
    const std::vector<can_msg_t> frames = busMix();
    static const char digits[] = "0123456789abcdef";
    int8_t value[256];
    std::fill(std::begin(value), std::end(value), int8_t(-1));
    for (int i = 0; i < 16; ++i) {
        value[uint8_t(digits[i])] = int8_t(i);
        value[uint8_t(std::toupper(digits[i]))] = int8_t(i);
    }
    compare(
        state,
        [&] {
            for (int i = 0; i < kFramesPerRound; ++i) {
                QByteArray line = codec.canFrameToLine(QCanMsg(frames[size_t(i) & 4095]));
                line[0] = 't';
                benchmark::DoNotOptimize(codec.canFrameFromLine(line));
            }
        },
        [&] {
            char line[1 + 26 + 1];
            for (int i = 0; i < kFramesPerRound; ++i) {
                const can_msg_t &f = frames[size_t(i) & 4095];
                uint8_t bytes[13];
                qToBigEndian<uint32_t>(f.id, bytes);
                std::memcpy(bytes + 4, f.data, 8);
                bytes[12] = crc8(0, bytes, 12);
                line[0] = 'T';
                for (int k = 0; k < 13; ++k) {
                    line[1 + 2 * k] = digits[bytes[k] >> 4];
                    line[2 + 2 * k] = digits[bytes[k] & 15];
                }
                line[27] = '\n';
                can_msg_t back{};
                uint8_t read[13];
                for (int k = 0; k < 13; ++k)
                    read[k] = uint8_t(value[uint8_t(line[1 + 2 * k])] << 4 | value[uint8_t(line[2 + 2 * k])]);
                if (read[12] == crc8(0, read, 12)) {
                    back.id = qFromBigEndian<uint32_t>(read);
                    std::memcpy(back.data, read + 4, 8);
                }
                benchmark::DoNotOptimize(back);
            }
        });
}
BENCHMARK(BM_LineRoundTrip)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the watch objects' timers need one
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
