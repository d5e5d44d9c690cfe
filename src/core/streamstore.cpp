#include "core/streamstore.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)

namespace {

// Whole lines at once where the processor has 64-byte stores: the write
// combining then never holds a part of a line. Against 16-byte stores this
// took a tenth off a followed read of a long log.
__attribute__((target("avx512f"))) void streamLines(unsigned char *d, const unsigned char *s, size_t lines)
{
    for (size_t i = 0; i < lines; ++i)
        _mm512_stream_si512(reinterpret_cast<__m512i *>(d + 64 * i), _mm512_loadu_si512(s + 64 * i));
}

bool hasLineStores()
{
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

} // namespace

void streamStore(void *dst, const void *src, size_t bytes)
{
    auto *d = static_cast<unsigned char *>(dst);
    const auto *s = static_cast<const unsigned char *>(src);
    const auto word = [&] {
        long long w;
        std::memcpy(&w, s, 8);
        _mm_stream_si64(reinterpret_cast<long long *>(d), w);
        d += 8;
        s += 8;
        bytes -= 8;
    };
    const auto half = [&] {
        _mm_stream_si128(reinterpret_cast<__m128i *>(d), _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
        d += 16;
        s += 16;
        bytes -= 16;
    };
    // 8-byte stores cost about a third more than the plain copy they
    // replace: the smallest step only brings the target to 16 bytes.
    if (bytes >= 8 && (reinterpret_cast<uintptr_t>(d) & 15))
        word();
    if (hasLineStores()) {
        while (bytes >= 16 && (reinterpret_cast<uintptr_t>(d) & 63))
            half();
        const size_t lines = bytes / 64;
        streamLines(d, s, lines);
        d += 64 * lines;
        s += 64 * lines;
        bytes -= 64 * lines;
    }
    while (bytes >= 16)
        half();
    if (bytes >= 8)
        word();
}

#else

void streamStore(void *dst, const void *src, size_t bytes)
{
    std::memcpy(dst, src, bytes);
}

#endif
