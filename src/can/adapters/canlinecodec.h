#pragma once
#include "core/qcanmsg.h"

#include <QByteArray>

// CAN frames tunnelled through the Bluetooth serial link, one frame per text
// line guarded by a CRC-8:
//   written: "T" + lowercase hex of (identifier big-endian, 8 data bytes, CRC-8) + "\n"
//   read:    "t" + the same 13 bytes in hex (either case, any other characters skipped)
// The frame's extra word is not carried. The codec has no state.
class CanLineCodec
{
public:
    CanLineCodec();

    QByteArray canFrameToLine(const QCanMsg &frame) const;
    // The decoded frame, or an all-zero frame when the line does not start
    // with "t", does not hold exactly 13 bytes or fails the CRC test.
    QCanMsg canFrameFromLine(const QByteArray &line) const;

    // The 13-byte form: 12-byte big-endian frame image plus its CRC-8.
    QByteArray frameToBytes(const QCanMsg &frame) const;
    // All-zero frame unless bytes holds exactly 13 bytes with a matching CRC-8.
    QCanMsg frameFromBytes(const QByteArray &bytes) const;
};
