// Firmware images run through the block codec whole, so the cipher and the
// digest must keep up with a unit's full flash size.
#include "core/aes.h"
#include "core/cryptblock.h"
#include "core/sha256.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray payload(int n)
{
    QByteArray d(n, '\0');
    for (int i = 0; i < n; ++i)
        d[i] = char((i * 131 + 7) & 0xFF);
    return d;
}

void BM_AesCbcEncrypt(benchmark::State &state)
{
    const QByteArray key(16, 'k'), iv(16, 'i');
    const QByteArray data = payload(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(aesCbcEncrypt(key, iv, data));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_AesCbcDecrypt(benchmark::State &state)
{
    const QByteArray key(16, 'k'), iv(16, 'i');
    const QByteArray data = payload(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(aesCbcDecrypt(key, iv, data));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Sha256(benchmark::State &state)
{
    const QByteArray data = payload(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(sha256(data));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_CryptBlockRoundTrip(benchmark::State &state)
{
    CryptBlock block;
    block.setData(payload(int(state.range(0))));
    for (auto _ : state) {
        CryptBlock back;
        back.decode(block.encodeBinary());
        benchmark::DoNotOptimize(back.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_AesCbcEncrypt)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_AesCbcDecrypt)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Sha256)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_CryptBlockRoundTrip)->Arg(4096)->Arg(1 << 20);
BENCHMARK_MAIN();
