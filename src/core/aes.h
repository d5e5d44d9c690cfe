#pragma once
#include <QByteArray>
#include <cstddef>
#include <cstdint>

// AES-128 (FIPS-197) in CBC mode (SP 800-38A). All state lives in the
// caller's context and chaining vector, so the GUI thread and the log upload
// thread can cipher at the same time. The cipher adds no fill of its own.

constexpr int AES_BLOCK_SIZE = 16;
constexpr int AES_KEY_SIZE = 16;

struct aes_context {
    uint32_t encKey[44]; // 11 round keys, columns as big-endian words
    uint32_t decKey[44]; // the same in reverse order, InvMixColumns applied to rounds 1-9
};

// Expands a 16-byte key into both key schedules.
void aes_set_key(aes_context *ctx, const uint8_t key[AES_KEY_SIZE]);
// block ^= iv, encrypt block in place, iv = the cipher block.
void aes_cbc_encrypt(const aes_context *ctx, uint8_t block[AES_BLOCK_SIZE], uint8_t iv[AES_BLOCK_SIZE]);
// Keep the cipher block, decrypt in place, block ^= iv, iv = the kept cipher block.
void aes_cbc_decrypt(const aes_context *ctx, uint8_t block[AES_BLOCK_SIZE], uint8_t iv[AES_BLOCK_SIZE]);

// Runs of whole blocks from in to out (the same buffer or two that do not
// overlap), chained through iv exactly like the same number of one-block
// calls. On processors with AES instructions these run in hardware, and
// decryption works on eight blocks at once, since CBC decryption of one block
// does not wait for the one before.
void aes_cbc_encrypt_blocks(const aes_context *ctx, const uint8_t *in, uint8_t *out, size_t blocks,
                            uint8_t iv[AES_BLOCK_SIZE]);
void aes_cbc_decrypt_blocks(const aes_context *ctx, const uint8_t *in, uint8_t *out, size_t blocks,
                            uint8_t iv[AES_BLOCK_SIZE]);

// Whole-message helpers, every message chained from a fresh copy of iv.
// key and iv must be 16 bytes each, otherwise the result is empty.
// Data is meant to be a multiple of 16 bytes. A shorter final run is taken
// zero-filled to 16 bytes: encryption then yields the whole cipher block,
// decryption yields only as many plain bytes as the run had, so the output
// of aesCbcDecrypt always has the length of its input.
QByteArray aesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &data);
QByteArray aesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &data);
