#include "core/sha256.h"
#include "core/cryptohw.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define DORVANIK_SHA_X86 1
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compress(uint32_t state[8], const uint8_t block[64])
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16
             | uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#ifdef DORVANIK_SHA_X86
// The processor's SHA-256 instructions. They keep the state as two vectors,
// (A, B, E, F) and (C, D, G, H); each SHA256RNDS2 does two rounds with the
// message words plus constants in the low half of its third operand, and
// SHA256MSG1/MSG2 extend the message schedule four words at a time.
#define SHA_TARGET __attribute__((target("sha,sse4.1")))

// Four rounds on message vector m (words 4i..4i+3 of the schedule).
#define SHA_ROUNDS4(m, i)                                                                            \
    do {                                                                                             \
        __m128i wk = _mm_add_epi32(m, _mm_loadu_si128(reinterpret_cast<const __m128i *>(K + 4 * (i)))); \
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);                                                \
        wk = _mm_shuffle_epi32(wk, 0x0E);                                                            \
        abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);                                                \
    } while (0)

// The next schedule vector from the four before it: w[i+4] from w[i..i+3].
#define SHA_SCHEDULE(m0, m1, m2, m3)                                                                 \
    do {                                                                                             \
        m0 = _mm_sha256msg1_epu32(m0, m1);                                                           \
        m0 = _mm_add_epi32(m0, _mm_alignr_epi8(m3, m2, 4));                                          \
        m0 = _mm_sha256msg2_epu32(m0, m3);                                                           \
    } while (0)

SHA_TARGET void compressHw(uint32_t state[8], const uint8_t *data, size_t blocks)
{
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state));      // D C B A
    __m128i cdgh = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4)); // H G F E
    tmp = _mm_shuffle_epi32(tmp, 0xB1);                                         // C D A B
    cdgh = _mm_shuffle_epi32(cdgh, 0x1B);                                       // E F G H
    __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);                               // A B E F
    cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);                                    // C D G H

    for (; blocks; --blocks, data += 64) {
        const __m128i abefSaved = abef;
        const __m128i cdghSaved = cdgh;
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data)), swap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16)), swap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 32)), swap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 48)), swap);
        SHA_ROUNDS4(m0, 0);
        SHA_ROUNDS4(m1, 1);
        SHA_ROUNDS4(m2, 2);
        SHA_ROUNDS4(m3, 3);
        for (int i = 4; i < 16; i += 4) {
            SHA_SCHEDULE(m0, m1, m2, m3);
            SHA_ROUNDS4(m0, i);
            SHA_SCHEDULE(m1, m2, m3, m0);
            SHA_ROUNDS4(m1, i + 1);
            SHA_SCHEDULE(m2, m3, m0, m1);
            SHA_ROUNDS4(m2, i + 2);
            SHA_SCHEDULE(m3, m0, m1, m2);
            SHA_ROUNDS4(m3, i + 3);
        }
        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }

    tmp = _mm_shuffle_epi32(abef, 0x1B);          // F E B A
    cdgh = _mm_shuffle_epi32(cdgh, 0xB1);         // D C H G
    abef = _mm_blend_epi16(tmp, cdgh, 0xF0);      // D C B A
    cdgh = _mm_alignr_epi8(cdgh, tmp, 8);         // H G F E
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), abef);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), cdgh);
}
#undef SHA_ROUNDS4
#undef SHA_SCHEDULE
#endif

void compressBlocks(uint32_t state[8], const uint8_t *data, size_t blocks)
{
#ifdef DORVANIK_SHA_X86
    if (CryptoHw::useSha()) {
        compressHw(state, data, blocks);
        return;
    }
#endif
    for (; blocks; --blocks, data += 64)
        compress(state, data);
}

} // namespace

void sha256_init(sha256_ctx *ctx)
{
    if (!ctx)
        return;
    static constexpr uint32_t H0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(ctx->state, H0, sizeof H0);
    ctx->bitcount = 0;
    std::memset(ctx->block, 0, sizeof ctx->block);
}

void sha256_update(sha256_ctx *ctx, const void *data, size_t len)
{
    if (!ctx || !data || len == 0)
        return;
    const auto *p = static_cast<const uint8_t *>(data);
    size_t fill = size_t((ctx->bitcount >> 3) & 63);
    ctx->bitcount += uint64_t(len) << 3;
    if (fill) {
        const size_t take = std::min<size_t>(64 - fill, len);
        std::memcpy(ctx->block + fill, p, take);
        p += take;
        len -= take;
        if (fill + take < 64)
            return;
        compressBlocks(ctx->state, ctx->block, 1);
    }
    if (len >= 64) {
        compressBlocks(ctx->state, p, len / 64);
        p += len & ~size_t(63);
        len &= 63;
    }
    if (len)
        std::memcpy(ctx->block, p, len);
}

void sha256_final(uint8_t digest[SHA256_DIGEST_SIZE], sha256_ctx *ctx)
{
    if (!ctx)
        return;
    if (digest) {
        const uint64_t bits = ctx->bitcount;
        size_t fill = size_t((bits >> 3) & 63);
        ctx->block[fill++] = 0x80;
        if (fill > 56) {
            std::memset(ctx->block + fill, 0, 64 - fill);
            compressBlocks(ctx->state, ctx->block, 1);
            fill = 0;
        }
        std::memset(ctx->block + fill, 0, 56 - fill);
        for (int i = 0; i < 8; ++i)
            ctx->block[56 + i] = uint8_t(bits >> (56 - 8 * i));
        compressBlocks(ctx->state, ctx->block, 1);
        for (int i = 0; i < 8; ++i) {
            digest[4 * i] = uint8_t(ctx->state[i] >> 24);
            digest[4 * i + 1] = uint8_t(ctx->state[i] >> 16);
            digest[4 * i + 2] = uint8_t(ctx->state[i] >> 8);
            digest[4 * i + 3] = uint8_t(ctx->state[i]);
        }
    }
    // Challenge answers are secrets; leave nothing of them behind.
    volatile uint8_t *v = reinterpret_cast<volatile uint8_t *>(ctx);
    for (size_t i = 0; i < sizeof(sha256_ctx); ++i)
        v[i] = 0;
}

QByteArray sha256(const QByteArray &data)
{
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, data.constData(), size_t(data.size()));
    QByteArray out(SHA256_DIGEST_SIZE, '\0');
    sha256_final(reinterpret_cast<uint8_t *>(out.data()), &ctx);
    return out;
}
