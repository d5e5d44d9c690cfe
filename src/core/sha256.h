#pragma once
#include <QByteArray>
#include <cstddef>
#include <cstdint>

// SHA-256 (FIPS 180-4). The caller owns the context for one digest, so the
// GUI thread and the Bluetooth polling thread can hash at the same time.
struct sha256_ctx {
    uint32_t state[8];
    uint64_t bitcount; // bits absorbed so far; its low bits locate the fill of block
    uint8_t block[64]; // the partial input block
};

constexpr int SHA256_DIGEST_SIZE = 32;

// Initial hash values, count 0. A null context is ignored.
void sha256_init(sha256_ctx *ctx);
// Absorbs len bytes; len 0 (or a null pointer or context) does nothing.
void sha256_update(sha256_ctx *ctx, const void *data, size_t len);
// Pads, writes the 32-byte digest (standard byte order) and wipes the whole
// context. A null digest only wipes the context.
void sha256_final(uint8_t digest[SHA256_DIGEST_SIZE], sha256_ctx *ctx);

// The digest of a whole buffer in one call.
QByteArray sha256(const QByteArray &data);
