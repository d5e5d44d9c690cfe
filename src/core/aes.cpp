#include "core/aes.h"

#include <cstring>

namespace {

constexpr int Rounds = 10;

inline uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00)); }

void mixColumns(uint8_t *s)
{
    for (int c = 0; c < 4; ++c) {
        uint8_t *col = s + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        const uint8_t all = a0 ^ a1 ^ a2 ^ a3;
        col[0] = a0 ^ all ^ xtime(a0 ^ a1);
        col[1] = a1 ^ all ^ xtime(a1 ^ a2);
        col[2] = a2 ^ all ^ xtime(a2 ^ a3);
        col[3] = a3 ^ all ^ xtime(a3 ^ a0);
    }
}

void buildSboxes(aes_context *ctx)
{
    // Logarithm and exponent tables over GF(2^8) mod 0x11B with generator 3.
    uint8_t exp[256];
    uint8_t log[256] = {};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        exp[i] = x;
        log[x] = uint8_t(i);
        x ^= xtime(x); // x * 3
    }
    exp[255] = exp[0];
    for (int i = 0; i < 256; ++i) {
        const uint8_t inv = i ? exp[255 - log[i]] : 0;
        uint8_t s = inv;
        uint8_t r = inv;
        for (int k = 0; k < 4; ++k) {
            r = uint8_t((r << 1) | (r >> 7));
            s ^= r;
        }
        s ^= 0x63;
        ctx->sbox[i] = s;
        ctx->rsbox[s] = uint8_t(i);
    }
}

inline void addRoundKey(uint8_t *state, const uint8_t *rk)
{
    for (int i = 0; i < 16; ++i)
        state[i] ^= rk[i];
}

// State bytes are kept in input order: byte 4*c + r is row r of column c.
void encryptBlock(const aes_context *ctx, uint8_t *s)
{
    addRoundKey(s, ctx->roundKey);
    for (int round = 1; round <= Rounds; ++round) {
        for (int i = 0; i < 16; ++i)
            s[i] = ctx->sbox[s[i]];
        // ShiftRows: row r moves r columns to the left.
        uint8_t t[16];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                t[4 * c + r] = s[4 * ((c + r) & 3) + r];
        std::memcpy(s, t, 16);
        if (round != Rounds)
            mixColumns(s);
        addRoundKey(s, ctx->roundKey + 16 * round);
    }
}

void decryptBlock(const aes_context *ctx, uint8_t *s)
{
    addRoundKey(s, ctx->roundKey + 16 * Rounds);
    for (int round = Rounds - 1; round >= 0; --round) {
        uint8_t t[16];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                t[4 * ((c + r) & 3) + r] = s[4 * c + r];
        for (int i = 0; i < 16; ++i)
            s[i] = ctx->rsbox[t[i]];
        addRoundKey(s, ctx->roundKey + 16 * round);
        if (round != 0) {
            // InvMixColumns as a pre-step followed by MixColumns:
            // {0e,0b,0d,09} = {02,03,01,01} x {05,00,04,00}.
            for (int c = 0; c < 4; ++c) {
                uint8_t *col = s + 4 * c;
                const uint8_t u = xtime(xtime(uint8_t(col[0] ^ col[2])));
                const uint8_t v = xtime(xtime(uint8_t(col[1] ^ col[3])));
                col[0] ^= u;
                col[1] ^= v;
                col[2] ^= u;
                col[3] ^= v;
            }
            mixColumns(s);
        }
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
    for (int b = 0; b < blocks; ++b) {
        if (encrypt)
            aes_cbc_encrypt(&ctx, p + b * AES_BLOCK_SIZE, vec);
        else
            aes_cbc_decrypt(&ctx, p + b * AES_BLOCK_SIZE, vec);
    }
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
    buildSboxes(ctx);
    std::memcpy(ctx->roundKey, key, AES_KEY_SIZE);
    uint8_t rcon = 1;
    for (int i = 4; i < 4 * (Rounds + 1); ++i) {
        uint8_t t[4];
        std::memcpy(t, ctx->roundKey + 4 * (i - 1), 4);
        if (i % 4 == 0) {
            const uint8_t first = t[0];
            t[0] = uint8_t(ctx->sbox[t[1]] ^ rcon);
            t[1] = ctx->sbox[t[2]];
            t[2] = ctx->sbox[t[3]];
            t[3] = ctx->sbox[first];
            rcon = xtime(rcon);
        }
        for (int k = 0; k < 4; ++k)
            ctx->roundKey[4 * i + k] = ctx->roundKey[4 * (i - 4) + k] ^ t[k];
    }
}

void aes_cbc_encrypt(const aes_context *ctx, uint8_t block[AES_BLOCK_SIZE], uint8_t iv[AES_BLOCK_SIZE])
{
    for (int i = 0; i < AES_BLOCK_SIZE; ++i)
        block[i] ^= iv[i];
    encryptBlock(ctx, block);
    std::memcpy(iv, block, AES_BLOCK_SIZE);
}

void aes_cbc_decrypt(const aes_context *ctx, uint8_t block[AES_BLOCK_SIZE], uint8_t iv[AES_BLOCK_SIZE])
{
    uint8_t kept[AES_BLOCK_SIZE];
    std::memcpy(kept, block, AES_BLOCK_SIZE);
    decryptBlock(ctx, block);
    for (int i = 0; i < AES_BLOCK_SIZE; ++i)
        block[i] ^= iv[i];
    std::memcpy(iv, kept, AES_BLOCK_SIZE);
}

QByteArray aesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &data)
{
    return cbc(key, iv, data, true);
}

QByteArray aesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &data)
{
    return cbc(key, iv, data, false);
}
