#include "core/crc.h"

namespace {

// Built at compile time so that concurrent callers share nothing mutable.
struct Crc8Table {
    uint8_t v[256];
    constexpr Crc8Table() : v()
    {
        for (int i = 0; i < 256; ++i) {
            unsigned crc = unsigned(i);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) : (crc << 1);
            v[i] = uint8_t(crc & 0xFF);
        }
    }
};

constexpr Crc8Table table;

// Slicing by eight: row k gives the CRC of a byte followed by k zero bytes.
struct Crc16Tables {
    uint16_t v[8][256];
    constexpr Crc16Tables() : v()
    {
        for (int i = 0; i < 256; ++i) {
            unsigned crc = unsigned(i);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? ((crc >> 1) ^ 0x8408) : (crc >> 1);
            v[0][i] = uint16_t(crc);
        }
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i)
                v[k][i] = uint16_t((v[k - 1][i] >> 8) ^ v[0][v[k - 1][i] & 0xFF]);
    }
};

constexpr Crc16Tables crc16Tables;

} // namespace

uint8_t crc8(uint8_t init, const void *data, unsigned len)
{
    const auto *p = static_cast<const uint8_t *>(data);
    uint8_t crc = init;
    if (!p)
        return crc;
    for (unsigned i = 0; i < len; ++i)
        crc = table.v[crc ^ p[i]];
    return crc;
}

uint8_t crc8Byte(uint8_t b)
{
    return table.v[b];
}

uint16_t crc16X25(const void *data, size_t len)
{
    const auto *p = static_cast<const uint8_t *>(data);
    const auto &t = crc16Tables.v;
    uint32_t crc = 0xFFFF;
    if (!p)
        return uint16_t(~crc);
    for (; len >= 8; len -= 8, p += 8) {
        // Little-endian byte order assembled by hand: no unaligned load.
        const uint32_t lo = (uint32_t(p[0]) | uint32_t(p[1]) << 8) ^ crc;
        crc = t[7][lo & 0xFF] ^ t[6][lo >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]]
              ^ t[0][p[7]];
    }
    for (; len > 0; --len)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return uint16_t(~crc);
}
