#pragma once
// Byte patterns and fields that many tests build their inputs from.
#include <QByteArray>
#include <cstdint>

namespace testsupport {

// size bytes with a short period ((i * 37 + 11) & 0xFF): they compress well.
inline QByteArray countingBytes(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 37 + 11) & 0xFF);
    return b;
}

// size bytes that look random; each seed gives other bytes, so a test that
// mixes up two inputs (an erase descriptor and an image, say) sees it.
inline QByteArray noiseBytes(int size, int seed)
{
    QByteArray b(size, '\0');
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 16);
    }
    return b;
}

// The four bytes of v, least significant first.
inline QByteArray le32Bytes(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(uint8_t(v >> (8 * i)));
    return b;
}

} // namespace testsupport
