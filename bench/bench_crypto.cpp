// Firmware images run through the block codec whole, and the dive-folder scan
// deciphers and digests every log, so the cipher and the digest must keep up
// with reading. Each is measured against OpenSSL's EVP doing the same work on
// the same buffers in the same run (the fastest plain way on this machine),
// on the processor's instructions and on the portable fallback. Each of ours
// reports its time over the floor's as the counter "ratio".
#include "core/aes.h"
#include "core/cryptblock.h"
#include "core/cryptohw.h"
#include "core/sha256.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr int Large = 1 << 20;

// Bytes per second of each measured run, by name and size.
std::map<std::string, double> g_rate;

// The floor each of our runs is measured against (the floors run first).
const std::map<std::string, std::string> kFloorOf = {
    {"ours decrypt", "EVP decrypt"},          {"ours portable decrypt", "EVP decrypt"},
    {"ours decrypt helper", "EVP decrypt"},   {"ours encrypt", "EVP encrypt"},
    {"ours portable encrypt", "EVP encrypt"}, {"ours SHA-256", "EVP SHA-256"},
    {"ours portable SHA-256", "EVP SHA-256"}};

QByteArray payload(int n)
{
    QByteArray d(n, '\0');
    for (int i = 0; i < n; ++i)
        d[i] = char((i * 131 + 7) & 0xFF);
    return d;
}

const uint8_t *u8(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }

void keepRate(const std::string &name, int64_t bytes, double seconds)
{
    if (seconds > 0)
        g_rate[name] = double(bytes) / seconds;
}

// Times the loop body by itself so that the rates can be compared after the run.
template<typename F>
void timed(benchmark::State &state, const std::string &name, F body)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    const std::string size = "/" + std::to_string(state.range(0));
    keepRate(name + size, int64_t(state.iterations()) * state.range(0), s);
    // The ratio is time over the floor's time for the same bytes.
    const auto floor = kFloorOf.find(name);
    if (floor != kFloorOf.end()) {
        const auto ours = g_rate.find(name + size), theirs = g_rate.find(floor->second + size);
        if (ours != g_rate.end() && theirs != g_rate.end())
            state.counters["ratio"] = theirs->second / ours->second;
    } else if (name == "CryptBlock round trip") {
        // Its cipher work: one encryption and one decryption of the bytes.
        const auto enc = g_rate.find("EVP encrypt" + size), dec = g_rate.find("EVP decrypt" + size);
        const auto ours = g_rate.find(name + size);
        if (enc != g_rate.end() && dec != g_rate.end() && ours != g_rate.end())
            state.counters["ratio"] = (1.0 / ours->second) / (1.0 / enc->second + 1.0 / dec->second);
    }
}

struct Mode
{
    const bool was = CryptoHw::softwareOnly();
    explicit Mode(bool software) { CryptoHw::setSoftwareOnly(software); }
    ~Mode() { CryptoHw::setSoftwareOnly(was); }
};

void BM_AesCbcDecryptBlocks(benchmark::State &state, bool software)
{
    Mode mode(software);
    const QByteArray key(16, 'k'), iv(16, 'i');
    const QByteArray data = payload(int(state.range(0)));
    QByteArray out(data.size(), '\0');
    aes_context ctx;
    timed(state, software ? "ours portable decrypt" : "ours decrypt", [&] {
        aes_set_key(&ctx, u8(key));
        uint8_t vec[16];
        std::memcpy(vec, iv.constData(), 16);
        aes_cbc_decrypt_blocks(&ctx, u8(data), reinterpret_cast<uint8_t *>(out.data()), size_t(data.size() / 16), vec);
        benchmark::DoNotOptimize(out.data());
    });
}

void BM_AesCbcDecryptHelper(benchmark::State &state)
{
    const QByteArray key(16, 'k'), iv(16, 'i');
    const QByteArray data = payload(int(state.range(0)));
    timed(state, "ours decrypt helper", [&] { benchmark::DoNotOptimize(aesCbcDecrypt(key, iv, data)); });
}

void BM_AesCbcEncryptBlocks(benchmark::State &state, bool software)
{
    Mode mode(software);
    const QByteArray key(16, 'k'), iv(16, 'i');
    const QByteArray data = payload(int(state.range(0)));
    QByteArray out(data.size(), '\0');
    aes_context ctx;
    timed(state, software ? "ours portable encrypt" : "ours encrypt", [&] {
        aes_set_key(&ctx, u8(key));
        uint8_t vec[16];
        std::memcpy(vec, iv.constData(), 16);
        aes_cbc_encrypt_blocks(&ctx, u8(data), reinterpret_cast<uint8_t *>(out.data()), size_t(data.size() / 16), vec);
        benchmark::DoNotOptimize(out.data());
    });
}

void BM_EvpAesCbc(benchmark::State &state, bool encrypt)
{
    const QByteArray key(16, 'k'), iv(16, 'i');
    const QByteArray data = payload(int(state.range(0)));
    QByteArray out(data.size() + 16, '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    timed(state, encrypt ? "EVP encrypt" : "EVP decrypt", [&] {
        int len = 0;
        EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, u8(key), u8(iv), encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len, u8(data), data.size());
        benchmark::DoNotOptimize(out.data());
    });
    EVP_CIPHER_CTX_free(ctx);
}

void BM_Sha256(benchmark::State &state, bool software)
{
    Mode mode(software);
    const QByteArray data = payload(int(state.range(0)));
    timed(state, software ? "ours portable SHA-256" : "ours SHA-256", [&] {
        sha256_ctx ctx;
        uint8_t digest[32];
        sha256_init(&ctx);
        sha256_update(&ctx, data.constData(), size_t(data.size()));
        sha256_final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    });
}

void BM_EvpSha256(benchmark::State &state)
{
    const QByteArray data = payload(int(state.range(0)));
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    timed(state, "EVP SHA-256", [&] {
        unsigned char digest[32];
        unsigned int len = 0;
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        EVP_DigestUpdate(ctx, data.constData(), size_t(data.size()));
        EVP_DigestFinal_ex(ctx, digest, &len);
        benchmark::DoNotOptimize(digest);
    });
    EVP_MD_CTX_free(ctx);
}

void BM_CryptBlockRoundTrip(benchmark::State &state)
{
    CryptBlock block;
    block.setData(payload(int(state.range(0))));
    timed(state, "CryptBlock round trip", [&] {
        CryptBlock back;
        back.decode(block.encodeBinary());
        benchmark::DoNotOptimize(back.size());
    });
}

double rate(const std::string &name, int size)
{
    const auto it = g_rate.find(name + "/" + std::to_string(size));
    return it == g_rate.end() ? 0 : it->second;
}

void printRatio(const char *what, const std::string &ours, const std::string &floor, int size, const char *target)
{
    const double a = rate(ours, size), b = rate(floor, size);
    if (a > 0 && b > 0)
        std::printf("%-34s %7.0f MB/s vs %7.0f MB/s: %5.1f %% of the floor%s\n", what, a / 1e6, b / 1e6,
                    100.0 * a / b, target);
}

} // namespace

// The floors first: each of our runs reports its ratio to its floor.
BENCHMARK_CAPTURE(BM_EvpAesCbc, decrypt, false)->Arg(4096)->Arg(Large);
BENCHMARK_CAPTURE(BM_EvpAesCbc, encrypt, true)->Arg(4096)->Arg(Large);
BENCHMARK(BM_EvpSha256)->Arg(4096)->Arg(Large);
BENCHMARK_CAPTURE(BM_AesCbcDecryptBlocks, hw, false)->Arg(4096)->Arg(Large);
BENCHMARK_CAPTURE(BM_AesCbcDecryptBlocks, portable, true)->Arg(4096)->Arg(Large);
BENCHMARK(BM_AesCbcDecryptHelper)->Arg(Large);
BENCHMARK_CAPTURE(BM_AesCbcEncryptBlocks, hw, false)->Arg(Large);
BENCHMARK_CAPTURE(BM_AesCbcEncryptBlocks, portable, true)->Arg(Large);
BENCHMARK_CAPTURE(BM_Sha256, hw, false)->Arg(4096)->Arg(Large);
BENCHMARK_CAPTURE(BM_Sha256, portable, true)->Arg(4096)->Arg(Large);
BENCHMARK(BM_CryptBlockRoundTrip)->Arg(Large);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nAES instructions: %s, SHA instructions: %s\n", CryptoHw::cpuHasAes() ? "yes" : "no",
                CryptoHw::cpuHasSha() ? "yes" : "no");
    std::printf("Floor: OpenSSL EVP on the same buffers in this run (1 MiB messages).\n");
    printRatio("AES-128-CBC decrypt", "ours decrypt", "EVP decrypt", Large, " (target >= 50 %)");
    printRatio("  old: portable decrypt", "ours portable decrypt", "EVP decrypt", Large, "");
    printRatio("  helper with its copy", "ours decrypt helper", "EVP decrypt", Large, "");
    printRatio("AES-128-CBC encrypt", "ours encrypt", "EVP encrypt", Large, "");
    printRatio("  old: portable encrypt", "ours portable encrypt", "EVP encrypt", Large, "");
    printRatio("SHA-256", "ours SHA-256", "EVP SHA-256", Large, " (target >= 60 %)");
    printRatio("  old: portable SHA-256", "ours portable SHA-256", "EVP SHA-256", Large, "");
    printRatio("AES-128-CBC decrypt, 4 KiB", "ours decrypt", "EVP decrypt", 4096, "");
    printRatio("SHA-256, 4 KiB", "ours SHA-256", "EVP SHA-256", 4096, "");
    return 0;
}
