#pragma once
#include <QByteArray>
#include <cstddef>
#include <cstdint>

// CRC-8, polynomial 0x07, most significant bit first, no reflection and no
// final XOR. Started at 0 this is the checksum of the CAN text lines, the
// Bluetooth I2C messages and the redbox data lines.

// CRC-8 of len bytes continued from init; len 0 gives init back.
uint8_t crc8(uint8_t init, const void *data, unsigned len);
inline uint8_t crc8(uint8_t init, const QByteArray &data)
{
    return crc8(init, data.constData(), unsigned(data.size()));
}

// CRC-8 of the single byte b started from 0 (one entry of the byte table).
uint8_t crc8Byte(uint8_t b);

// CRC-16/X-25 (ISO 3309: polynomial 0x1021 reflected, start 0xFFFF, final
// XOR 0xFFFF), the checksum of the containers, the block codec and the
// upload bodies; the same value as Qt's qChecksum, eight bytes per step
// instead of a nibble, so a 4 MiB log is checked in a few milliseconds.
uint16_t crc16X25(const void *data, size_t len);
