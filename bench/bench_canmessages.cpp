// Storing broadcast frames and tunnelling frames as text lines happen at bus
// rate; these keep an eye on their cost per frame.
#include "can/adapters/canlinecodec.h"
#include "can/messages/canmessagestore.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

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

void BM_StoreFrame(benchmark::State &state)
{
    CanMessageStore store;
    const std::vector<can_msg_t> frames = busMix();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.storeFrame(frames[i++ & 4095], 6000));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StoreFrame);

void BM_LineRoundTrip(benchmark::State &state)
{
    CanLineCodec codec;
    const std::vector<can_msg_t> frames = busMix();
    size_t i = 0;
    for (auto _ : state) {
        QByteArray line = codec.canFrameToLine(QCanMsg(frames[i++ & 4095]));
        line[0] = 't';
        benchmark::DoNotOptimize(codec.canFrameFromLine(line));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LineRoundTrip);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the watch objects' timers need one
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
