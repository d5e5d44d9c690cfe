#include "core/bytebuffer.h"

void ByteBuffer::putU8(uint8_t v)
{
    bytes.append(char(v));
}

void ByteBuffer::putU16(uint16_t v)
{
    putU8(uint8_t(v));
    putU8(uint8_t(v >> 8));
}

void ByteBuffer::putU32(uint32_t v)
{
    putU16(uint16_t(v));
    putU16(uint16_t(v >> 16));
}

void ByteBuffer::putU64(uint64_t v)
{
    putU32(uint32_t(v));
    putU32(uint32_t(v >> 32));
}

bool ByteBuffer::has(int index, int size) const
{
    // A negative index must never pass, and index + size must not overflow.
    return index >= 0 && index <= bytes.size() && bytes.size() - index >= size;
}

uint64_t ByteBuffer::getLE(int &index, int size) const
{
    if (!has(index, size))
        return 0;
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(bytes.at(index + i));
    index += size;
    return v;
}

uint8_t ByteBuffer::getU8(int &index) const { return uint8_t(getLE(index, 1)); }
uint16_t ByteBuffer::getU16(int &index) const { return uint16_t(getLE(index, 2)); }
uint32_t ByteBuffer::getU32(int &index) const { return uint32_t(getLE(index, 4)); }
uint64_t ByteBuffer::getU64(int &index) const { return getLE(index, 8); }

namespace {

// A character's value as a hex digit, or 0x10 when it is none.
struct HexDigits {
    uint8_t v[256];
    constexpr HexDigits() : v()
    {
        for (int c = 0; c < 256; ++c)
            v[c] = hexDigitValue(char(c)) < 0 ? uint8_t(0x10) : uint8_t(hexDigitValue(char(c)));
    }
};

constexpr HexDigits hexDigits;

} // namespace

QByteArray hexToBytes(const QByteArray &hex)
{
    const int n = hex.size();
    if (n % 2 == 0) {
        QByteArray out(n / 2, Qt::Uninitialized);
        const auto *in = reinterpret_cast<const uint8_t *>(hex.constData());
        auto *o = reinterpret_cast<uint8_t *>(out.data());
        unsigned stray = 0;
        for (int i = 0; i < n / 2; ++i) {
            const unsigned hi = hexDigits.v[in[2 * i]], lo = hexDigits.v[in[2 * i + 1]];
            stray |= hi | lo;
            o[i] = uint8_t(hi << 4 | lo);
        }
        if (!(stray & 0x10))
            return out;
    }
    return QByteArray::fromHex(hex);
}
