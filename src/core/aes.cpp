#include "core/aes.h"
#include "core/cryptohw.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define DORVANIK_AES_X86 1
#include <immintrin.h>
#endif

// Round-table AES: SubBytes, ShiftRows and MixColumns of one column collapse
// into four lookups in 1 KiB tables, which is what lets a dive-folder scan
// decipher hundreds of megabytes of logs in step with reading them. The
// lookups depend on the data, so timing is not constant; that is acceptable
// for keys that ship inside the program and a tool that runs on the user's
// own machine.
//
// The tables are computed by the compiler and are read-only, so any number of
// threads may cipher at once with nothing shared but constants.
//
// Where the processor has AES instructions (chosen at run time, see
// cryptohw.h) the rounds run in hardware instead; the tables remain the
// fallback and are what the key setup uses either way.

namespace {

constexpr int Rounds = 10;

constexpr uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00)); }

constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t p = 0;
    while (b) {
        if (b & 1)
            p ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

constexpr uint32_t word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | uint32_t(b3);
}

constexpr uint32_t rotr8(uint32_t w) { return (w >> 8) | (w << 24); }

struct Tables
{
    uint8_t sbox[256];
    uint8_t rsbox[256];
    // te[0][x] is column (02, 01, 01, 03) * S(x); te[k] is te[0] turned k bytes
    // to the right, so each row of the state reads its own table.
    uint32_t te[4][256];
    // td[0][x] is column (0e, 09, 0d, 0b) * S^-1(x), turned likewise.
    uint32_t td[4][256];
};

constexpr Tables buildTables()
{
    Tables t{};
    // Logarithm and exponent tables over GF(2^8) mod 0x11B with generator 3.
    uint8_t exp[256] = {};
    uint8_t log[256] = {};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        exp[i] = x;
        log[x] = uint8_t(i);
        x = uint8_t(x ^ xtime(x)); // x * 3
    }
    for (int i = 0; i < 256; ++i) {
        const uint8_t inv = i ? exp[(255 - log[i]) % 255] : 0;
        uint8_t s = inv;
        uint8_t r = inv;
        for (int k = 0; k < 4; ++k) {
            r = uint8_t((r << 1) | (r >> 7));
            s ^= r;
        }
        s ^= 0x63;
        t.sbox[i] = s;
        t.rsbox[s] = uint8_t(i);
    }
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = t.sbox[i];
        const uint8_t r = t.rsbox[i];
        uint32_t e = word(gmul(s, 2), s, s, gmul(s, 3));
        uint32_t d = word(gmul(r, 14), gmul(r, 9), gmul(r, 13), gmul(r, 11));
        for (int k = 0; k < 4; ++k) {
            t.te[k][i] = e;
            t.td[k][i] = d;
            e = rotr8(e);
            d = rotr8(d);
        }
    }
    return t;
}

constexpr Tables T = buildTables();

static_assert(T.sbox[0x00] == 0x63 && T.sbox[0x53] == 0xED && T.sbox[0xFF] == 0x16, "S-box");
static_assert(T.rsbox[0x63] == 0x00 && T.rsbox[0x16] == 0xFF, "inverse S-box");

inline uint32_t load32(const uint8_t *p) { return word(p[0], p[1], p[2], p[3]); }

inline void store32(uint8_t *p, uint32_t w)
{
    p[0] = uint8_t(w >> 24);
    p[1] = uint8_t(w >> 16);
    p[2] = uint8_t(w >> 8);
    p[3] = uint8_t(w);
}

inline uint8_t b0(uint32_t w) { return uint8_t(w >> 24); }
inline uint8_t b1(uint32_t w) { return uint8_t(w >> 16); }
inline uint8_t b2(uint32_t w) { return uint8_t(w >> 8); }
inline uint8_t b3(uint32_t w) { return uint8_t(w); }

// Words in and out are the state's columns, first byte most significant.
inline void encryptBlock(const uint32_t *rk, uint32_t s[4])
{
    uint32_t s0 = s[0] ^ rk[0], s1 = s[1] ^ rk[1], s2 = s[2] ^ rk[2], s3 = s[3] ^ rk[3];
    for (int round = 1; round < Rounds; ++round) {
        rk += 4;
        // Row r of the new column c comes from column c + r (ShiftRows).
        const uint32_t t0 = T.te[0][b0(s0)] ^ T.te[1][b1(s1)] ^ T.te[2][b2(s2)] ^ T.te[3][b3(s3)] ^ rk[0];
        const uint32_t t1 = T.te[0][b0(s1)] ^ T.te[1][b1(s2)] ^ T.te[2][b2(s3)] ^ T.te[3][b3(s0)] ^ rk[1];
        const uint32_t t2 = T.te[0][b0(s2)] ^ T.te[1][b1(s3)] ^ T.te[2][b2(s0)] ^ T.te[3][b3(s1)] ^ rk[2];
        const uint32_t t3 = T.te[0][b0(s3)] ^ T.te[1][b1(s0)] ^ T.te[2][b2(s1)] ^ T.te[3][b3(s2)] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t *S = T.sbox;
    s[0] = word(S[b0(s0)], S[b1(s1)], S[b2(s2)], S[b3(s3)]) ^ rk[0];
    s[1] = word(S[b0(s1)], S[b1(s2)], S[b2(s3)], S[b3(s0)]) ^ rk[1];
    s[2] = word(S[b0(s2)], S[b1(s3)], S[b2(s0)], S[b3(s1)]) ^ rk[2];
    s[3] = word(S[b0(s3)], S[b1(s0)], S[b2(s1)], S[b3(s2)]) ^ rk[3];
}

// The equivalent inverse cipher: same round shape as encryption, with the
// decryption key schedule.
inline void decryptBlock(const uint32_t *rk, uint32_t s[4])
{
    uint32_t s0 = s[0] ^ rk[0], s1 = s[1] ^ rk[1], s2 = s[2] ^ rk[2], s3 = s[3] ^ rk[3];
    for (int round = 1; round < Rounds; ++round) {
        rk += 4;
        // Row r of the new column c comes from column c - r (InvShiftRows).
        const uint32_t t0 = T.td[0][b0(s0)] ^ T.td[1][b1(s3)] ^ T.td[2][b2(s2)] ^ T.td[3][b3(s1)] ^ rk[0];
        const uint32_t t1 = T.td[0][b0(s1)] ^ T.td[1][b1(s0)] ^ T.td[2][b2(s3)] ^ T.td[3][b3(s2)] ^ rk[1];
        const uint32_t t2 = T.td[0][b0(s2)] ^ T.td[1][b1(s1)] ^ T.td[2][b2(s0)] ^ T.td[3][b3(s3)] ^ rk[2];
        const uint32_t t3 = T.td[0][b0(s3)] ^ T.td[1][b1(s2)] ^ T.td[2][b2(s1)] ^ T.td[3][b3(s0)] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t *R = T.rsbox;
    s[0] = word(R[b0(s0)], R[b1(s3)], R[b2(s2)], R[b3(s1)]) ^ rk[0];
    s[1] = word(R[b0(s1)], R[b1(s0)], R[b2(s3)], R[b3(s2)]) ^ rk[1];
    s[2] = word(R[b0(s2)], R[b1(s1)], R[b2(s0)], R[b3(s3)]) ^ rk[2];
    s[3] = word(R[b0(s3)], R[b1(s2)], R[b2(s1)], R[b3(s0)]) ^ rk[3];
}

inline void cbcEncryptBlock(const aes_context *ctx, uint8_t *block, uint8_t *iv)
{
    uint32_t s[4];
    for (int c = 0; c < 4; ++c)
        s[c] = load32(block + 4 * c) ^ load32(iv + 4 * c);
    encryptBlock(ctx->encKey, s);
    for (int c = 0; c < 4; ++c) {
        store32(block + 4 * c, s[c]);
        store32(iv + 4 * c, s[c]);
    }
}

inline void cbcDecryptBlock(const aes_context *ctx, uint8_t *block, uint8_t *iv)
{
    uint32_t kept[4], s[4];
    for (int c = 0; c < 4; ++c)
        s[c] = kept[c] = load32(block + 4 * c);
    decryptBlock(ctx->decKey, s);
    for (int c = 0; c < 4; ++c) {
        store32(block + 4 * c, s[c] ^ load32(iv + 4 * c));
        store32(iv + 4 * c, kept[c]);
    }
}

#ifdef DORVANIK_AES_X86
// The processor's AES instructions. The key schedules keep their columns as
// big-endian words; the instructions want the bytes in stream order, so each
// word is turned round on loading. The decryption schedule is already the
// equivalent inverse cipher's (InvMixColumns on the inner rounds), which is
// what AESDEC expects.
#define AES_TARGET __attribute__((target("aes,sse4.1")))

AES_TARGET inline __m128i loadRoundKey(const uint32_t *words)
{
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(words)), swap);
}

AES_TARGET void cbcEncryptHw(const aes_context *ctx, const uint8_t *in, uint8_t *out, size_t blocks, uint8_t *iv)
{
    __m128i k[Rounds + 1];
    for (int r = 0; r <= Rounds; ++r)
        k[r] = loadRoundKey(ctx->encKey + 4 * r);
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(iv));
    for (size_t b = 0; b < blocks; ++b) {
        x = _mm_xor_si128(x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * b)));
        x = _mm_xor_si128(x, k[0]);
        for (int r = 1; r < Rounds; ++r)
            x = _mm_aesenc_si128(x, k[r]);
        x = _mm_aesenclast_si128(x, k[Rounds]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * b), x);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(iv), x);
}

// Sixteen blocks at a time in eight 256-bit registers of two blocks each.
// Returns how many blocks were done; prev is the cipher block before the
// next one.
__attribute__((target("vaes,avx2,aes,sse4.1"))) size_t cbcDecryptWide(const __m128i *k, const uint8_t *in,
                                                                      uint8_t *out, size_t blocks, __m128i &prev)
{
    constexpr int Regs = 8;
    constexpr size_t Step = 2 * Regs;
    __m256i kk[Rounds + 1];
    for (int r = 0; r <= Rounds; ++r)
        kk[r] = _mm256_broadcastsi128_si256(k[r]);
    size_t done = 0;
    for (; blocks - done >= Step; done += Step, in += 16 * Step, out += 16 * Step) {
        __m256i x[Regs], c[Regs];
        for (int j = 0; j < Regs; ++j)
            x[j] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32 * j)), kk[0]);
        // The blocks each result is chained with: the one before it.
        c[0] = _mm256_inserti128_si256(_mm256_castsi128_si256(prev),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), 1);
        for (int j = 1; j < Regs; ++j)
            c[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32 * j - 16));
        prev = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * (Step - 1)));
        for (int r = 1; r < Rounds; ++r)
            for (int j = 0; j < Regs; ++j)
                x[j] = _mm256_aesdec_epi128(x[j], kk[r]);
        for (int j = 0; j < Regs; ++j)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32 * j),
                                _mm256_xor_si256(_mm256_aesdeclast_epi128(x[j], kk[Rounds]), c[j]));
    }
    return done;
}

// Thirty-two blocks at a time in eight 512-bit registers of four blocks each.
__attribute__((target("vaes,avx512f,avx2,aes,sse4.1"))) size_t cbcDecryptWide512(const __m128i *k, const uint8_t *in,
                                                                                 uint8_t *out, size_t blocks,
                                                                                 __m128i &prev)
{
    constexpr int Regs = 8;
    constexpr size_t Step = 4 * Regs;
    __m512i kk[Rounds + 1];
    for (int r = 0; r <= Rounds; ++r)
        kk[r] = _mm512_maskz_broadcast_i32x4(__mmask16(0xFFFF), k[r]);
    size_t done = 0;
    for (; blocks - done >= Step; done += Step, in += 16 * Step, out += 16 * Step) {
        __m512i x[Regs], c[Regs];
        for (int j = 0; j < Regs; ++j)
            x[j] = _mm512_xor_si512(_mm512_loadu_si512(in + 64 * j), kk[0]);
        // (prev, in0, in1, in2): the first four cipher blocks moved up one
        // place with prev shifted in below them.
        c[0] = _mm512_maskz_alignr_epi64(__mmask8(0xFF), _mm512_loadu_si512(in), _mm512_maskz_broadcast_i32x4(__mmask16(0xFFFF), prev), 6);
        for (int j = 1; j < Regs; ++j)
            c[j] = _mm512_loadu_si512(in + 64 * j - 16);
        prev = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * (Step - 1)));
        for (int r = 1; r < Rounds; ++r)
            for (int j = 0; j < Regs; ++j)
                x[j] = _mm512_aesdec_epi128(x[j], kk[r]);
        for (int j = 0; j < Regs; ++j)
            _mm512_storeu_si512(out + 64 * j, _mm512_xor_si512(_mm512_aesdeclast_epi128(x[j], kk[Rounds]), c[j]));
    }
    return done;
}

AES_TARGET void cbcDecryptHw(const aes_context *ctx, const uint8_t *in, uint8_t *out, size_t blocks, uint8_t *iv)
{
    __m128i k[Rounds + 1];
    for (int r = 0; r <= Rounds; ++r)
        k[r] = loadRoundKey(ctx->decKey + 4 * r);
    __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i *>(iv));
    if (blocks >= 32 && CryptoHw::cpuHasWideAes512()) {
        const size_t done = cbcDecryptWide512(k, in, out, blocks, prev);
        in += 16 * done;
        out += 16 * done;
        blocks -= done;
    }
    if (blocks >= 16 && CryptoHw::cpuHasWideAes()) {
        const size_t done = cbcDecryptWide(k, in, out, blocks, prev);
        in += 16 * done;
        out += 16 * done;
        blocks -= done;
    }
    // Eight independent blocks keep the AES unit's pipeline full; all eight
    // cipher blocks are loaded before anything is stored, so in may be out.
    constexpr int Lanes = 8;
    while (blocks >= size_t(Lanes)) {
        __m128i c[Lanes], x[Lanes];
        for (int j = 0; j < Lanes; ++j) {
            c[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * j));
            x[j] = _mm_xor_si128(c[j], k[0]);
        }
        for (int r = 1; r < Rounds; ++r)
            for (int j = 0; j < Lanes; ++j)
                x[j] = _mm_aesdec_si128(x[j], k[r]);
        for (int j = 0; j < Lanes; ++j)
            x[j] = _mm_aesdeclast_si128(x[j], k[Rounds]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_xor_si128(x[0], prev));
        for (int j = 1; j < Lanes; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * j), _mm_xor_si128(x[j], c[j - 1]));
        prev = c[Lanes - 1];
        in += 16 * Lanes;
        out += 16 * Lanes;
        blocks -= Lanes;
    }
    for (; blocks; --blocks, in += 16, out += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        __m128i x = _mm_xor_si128(c, k[0]);
        for (int r = 1; r < Rounds; ++r)
            x = _mm_aesdec_si128(x, k[r]);
        x = _mm_aesdeclast_si128(x, k[Rounds]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_xor_si128(x, prev));
        prev = c;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(iv), prev);
}
#endif

void encryptBlocks(const aes_context *ctx, const uint8_t *in, uint8_t *out, size_t blocks, uint8_t *iv)
{
#ifdef DORVANIK_AES_X86
    if (CryptoHw::useAes()) {
        cbcEncryptHw(ctx, in, out, blocks, iv);
        return;
    }
#endif
    for (size_t b = 0; b < blocks; ++b) {
        if (in != out)
            std::memcpy(out + 16 * b, in + 16 * b, AES_BLOCK_SIZE);
        cbcEncryptBlock(ctx, out + 16 * b, iv);
    }
}

void decryptBlocks(const aes_context *ctx, const uint8_t *in, uint8_t *out, size_t blocks, uint8_t *iv)
{
#ifdef DORVANIK_AES_X86
    if (CryptoHw::useAes()) {
        cbcDecryptHw(ctx, in, out, blocks, iv);
        return;
    }
#endif
    for (size_t b = 0; b < blocks; ++b) {
        if (in != out)
            std::memcpy(out + 16 * b, in + 16 * b, AES_BLOCK_SIZE);
        cbcDecryptBlock(ctx, out + 16 * b, iv);
    }
}

QByteArray cbc(const QByteArray &key, const QByteArray &iv, const QByteArray &data, bool encrypt)
{
    if (key.size() != AES_KEY_SIZE || iv.size() != AES_BLOCK_SIZE || data.isEmpty())
        return QByteArray();
    aes_context ctx;
    aes_set_key(&ctx, reinterpret_cast<const uint8_t *>(key.constData()));
    uint8_t vec[AES_BLOCK_SIZE];
    std::memcpy(vec, iv.constData(), AES_BLOCK_SIZE);

    const int n = data.size();
    const int blocks = (n + AES_BLOCK_SIZE - 1) / AES_BLOCK_SIZE;
    QByteArray out(blocks * AES_BLOCK_SIZE, '\0');
    std::memcpy(out.data(), data.constData(), size_t(n));
    auto *p = reinterpret_cast<uint8_t *>(out.data());
    if (encrypt)
        encryptBlocks(&ctx, p, p, size_t(blocks), vec);
    else
        decryptBlocks(&ctx, p, p, size_t(blocks), vec);
    std::memset(&ctx, 0, sizeof ctx);
    if (!encrypt)
        out.truncate(n);
    return out;
}

} // namespace

void aes_set_key(aes_context *ctx, const uint8_t key[AES_KEY_SIZE])
{
    if (!ctx || !key)
        return;
    uint32_t *ek = ctx->encKey;
    for (int i = 0; i < 4; ++i)
        ek[i] = load32(key + 4 * i);
    uint8_t rcon = 1;
    for (int i = 4; i < 4 * (Rounds + 1); ++i) {
        uint32_t t = ek[i - 1];
        if (i % 4 == 0) {
            // RotWord, SubWord, then the round constant into the first byte.
            t = word(uint8_t(T.sbox[b1(t)] ^ rcon), T.sbox[b2(t)], T.sbox[b3(t)], T.sbox[b0(t)]);
            rcon = xtime(rcon);
        }
        ek[i] = ek[i - 4] ^ t;
    }

    // Decryption runs the rounds backwards; the inner round keys go through
    // InvMixColumns so that it can be folded into the td tables. td applied
    // to S(x) undoes the S-box and leaves InvMixColumns alone.
    uint32_t *dk = ctx->decKey;
    for (int c = 0; c < 4; ++c) {
        dk[c] = ek[4 * Rounds + c];
        dk[4 * Rounds + c] = ek[c];
    }
    for (int round = 1; round < Rounds; ++round) {
        for (int c = 0; c < 4; ++c) {
            const uint32_t w = ek[4 * (Rounds - round) + c];
            dk[4 * round + c] = T.td[0][T.sbox[b0(w)]] ^ T.td[1][T.sbox[b1(w)]] ^ T.td[2][T.sbox[b2(w)]]
                ^ T.td[3][T.sbox[b3(w)]];
        }
    }
}

void aes_cbc_encrypt(const aes_context *ctx, uint8_t block[AES_BLOCK_SIZE], uint8_t iv[AES_BLOCK_SIZE])
{
    encryptBlocks(ctx, block, block, 1, iv);
}

void aes_cbc_decrypt(const aes_context *ctx, uint8_t block[AES_BLOCK_SIZE], uint8_t iv[AES_BLOCK_SIZE])
{
    decryptBlocks(ctx, block, block, 1, iv);
}

void aes_cbc_encrypt_blocks(const aes_context *ctx, const uint8_t *in, uint8_t *out, size_t blocks,
                            uint8_t iv[AES_BLOCK_SIZE])
{
    if (ctx && in && out && iv && blocks)
        encryptBlocks(ctx, in, out, blocks, iv);
}

void aes_cbc_decrypt_blocks(const aes_context *ctx, const uint8_t *in, uint8_t *out, size_t blocks,
                            uint8_t iv[AES_BLOCK_SIZE])
{
    if (ctx && in && out && iv && blocks)
        decryptBlocks(ctx, in, out, blocks, iv);
}

QByteArray aesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &data)
{
    return cbc(key, iv, data, true);
}

QByteArray aesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &data)
{
    return cbc(key, iv, data, false);
}
