#include "core/cryptohw.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

struct Features
{
    bool aes = false;
    bool sha = false;
    bool vaes = false;
    bool vaes512 = false;
};

Features detect()
{
    Features f;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        const bool ssse3 = c & (1u << 9);
        const bool sse41 = c & (1u << 19);
        f.aes = ssse3 && sse41 && (c & (1u << 25));
        // The 256-bit registers are usable only when the system saves them.
        bool ymm = false, zmm = false;
        if (c & (1u << 27)) { // OSXSAVE
            unsigned lo = 0, hi = 0;
            __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            ymm = (lo & 0x06u) == 0x06u;
            zmm = (lo & 0xE6u) == 0xE6u;
        }
        unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
        if (__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7)) {
            f.sha = ssse3 && sse41 && (b7 & (1u << 29));
            const bool avx2 = b7 & (1u << 5);
            f.vaes = f.aes && ymm && avx2 && (c7 & (1u << 9));
            f.vaes512 = f.vaes && zmm && (b7 & (1u << 16));
        }
    }
#endif
    return f;
}

const Features &features()
{
    static const Features f = detect();
    return f;
}

bool initialSoftwareOnly()
{
    const char *v = std::getenv("DORVANIK_CRYPTO_SOFTWARE");
    return v && *v && std::strcmp(v, "0") != 0;
}

std::atomic<bool> &forced()
{
    static std::atomic<bool> f{initialSoftwareOnly()};
    return f;
}

} // namespace

namespace CryptoHw {

bool cpuHasAes() { return features().aes; }
bool cpuHasSha() { return features().sha; }
bool cpuHasWideAes() { return features().vaes; }
bool cpuHasWideAes512() { return features().vaes512; }
bool useAes() { return features().aes && !forced().load(std::memory_order_relaxed); }
bool useSha() { return features().sha && !forced().load(std::memory_order_relaxed); }
void setSoftwareOnly(bool on) { forced().store(on); }
bool softwareOnly() { return forced().load(); }

} // namespace CryptoHw
