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
