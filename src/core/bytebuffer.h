#pragma once
#include <QByteArray>
#include <cstdint>

// Little-endian writer and reader over one byte array. It keeps no read
// position: every read takes the caller's index and advances it only when the
// whole value is there, so a short or hostile buffer reads as 0 and never past
// its end.
class ByteBuffer
{
public:
    ByteBuffer() = default;
    explicit ByteBuffer(const QByteArray &b) : bytes(b) {}

    void putU8(uint8_t v);
    void putU16(uint16_t v);
    void putU32(uint32_t v);
    void putU64(uint64_t v);

    uint8_t getU8(int &index) const;
    uint16_t getU16(int &index) const;
    uint32_t getU32(int &index) const;
    uint64_t getU64(int &index) const;

    bool atEnd(int index) const { return index >= bytes.size(); }
    int remaining(int index) const { return index >= bytes.size() ? 0 : bytes.size() - qMax(index, 0); }

    QByteArray bytes;

private:
    bool has(int index, int size) const;
    uint64_t getLE(int &index, int size) const;
};

// A character's value as a hex digit (either case), -1 when it is none.
constexpr int hexDigitValue(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// The bytes of hex text, as QByteArray::fromHex gives them: a table lookup per
// character for an even run of hex digits (a 2 KiB line of a dive log block
// costs a fifth of Qt's per-character checks); any other text goes Qt's way.
QByteArray hexToBytes(const QByteArray &hex);
