#pragma once
#include <QByteArray>
#include <cstdint>

// CRC-8, polynomial 0x07, most significant bit first, no reflection and no
// final XOR. Started at 0 this is the checksum of the CAN text lines, the
// Bluetooth I2C messages and the redbox data lines. The CRC-16 of the
// container and the block codec is Qt's qChecksum (ISO 3309 / X-25).

// CRC-8 of len bytes continued from init; len 0 gives init back.
uint8_t crc8(uint8_t init, const void *data, unsigned len);
inline uint8_t crc8(uint8_t init, const QByteArray &data)
{
    return crc8(init, data.constData(), unsigned(data.size()));
}

// CRC-8 of the single byte b started from 0 (one entry of the byte table).
uint8_t crc8Byte(uint8_t b);
