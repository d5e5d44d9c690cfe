#pragma once
// The frames of the segmented transport, built and read in one place for both
// senders (the register transport and the firmware engine), which differ only
// in how they pace them:
//   data[0]  target node
//   data[1]  high nibble frame type, low nibble its parameter
//   single frame       0x0N  N message bytes in data[2..]
//   first frame        0x1L  L = bits 8-11 of the length, data[2] bits 0-7, 5 bytes in data[3..]
//   consecutive frame  0x2S  S = sequence number (1, 2, ... 15, 0, 1, ...), 6 bytes in data[2..]
//   flow control       0x3C  C = 0 continue, 1 refuse, 2 accept; data[2..7] zero
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace MfmFrame {

enum Type : uint8_t { Single = 0x0, First = 0x1, Consecutive = 0x2, FlowControl = 0x3 };

// Flow-control parameters.
enum Code : uint8_t { Continue = 0x0, Refuse = 0x1, Accept = 0x2 };

// The protocol byte of a flow control as it travels: the answers a receiver
// gives (0x30 go on sending, 0x31 the message is refused, 0x32 it is taken).
constexpr uint8_t ContinueByte = 0x30;
constexpr uint8_t RefuseByte = 0x31;
constexpr uint8_t AcceptByte = 0x32;

constexpr int SingleBytes = 6;      // most message bytes in a single frame
constexpr int FirstBytes = 5;       // message bytes in a first frame
constexpr int ConsecutiveBytes = 6; // most message bytes in a consecutive frame
constexpr int MaxLength = 4095;     // a first frame's 12-bit length

constexpr uint8_t type(const uint8_t *data) { return uint8_t(data[1] >> 4); }
constexpr uint8_t param(const uint8_t *data) { return uint8_t(data[1] & 0x0F); }
constexpr bool isFlowControl(const uint8_t *data) { return type(data) == FlowControl; }
// Total length a first frame announces.
constexpr uint16_t firstLength(const uint8_t *data) { return uint16_t(param(data) << 8 | data[2]); }

// Consecutive frames needed after the first frame for a message of length n.
constexpr int consecutiveFrames(int n)
{
    return n <= FirstBytes ? 0 : (n - FirstBytes + ConsecutiveBytes - 1) / ConsecutiveBytes;
}

// Each builder fills all eight data bytes and returns how many message bytes
// the frame took.

// Single frame of min(n, 6) bytes; the protocol byte carries that count.
inline int single(uint8_t *out, uint8_t target, const uint8_t *bytes, int n)
{
    const int take = std::clamp(n, 0, SingleBytes);
    std::memset(out, 0, 8);
    out[0] = target;
    out[1] = uint8_t(take);
    if (take)
        std::memcpy(out + 2, bytes, size_t(take));
    return take;
}

// First frame of a message of total bytes (at most 4095): its length and its
// first min(total, 5) bytes.
inline int first(uint8_t *out, uint8_t target, const uint8_t *message, int total)
{
    const int take = std::clamp(total, 0, FirstBytes);
    std::memset(out, 0, 8);
    out[0] = target;
    out[1] = uint8_t(First << 4 | ((total >> 8) & 0x0F));
    out[2] = uint8_t(total & 0xFF);
    if (take)
        std::memcpy(out + 3, message, size_t(take));
    return take;
}

// Consecutive frame number sequence (only its low nibble travels) with the
// next min(left, 6) bytes.
inline int consecutive(uint8_t *out, uint8_t target, unsigned sequence, const uint8_t *bytes, int left)
{
    const int take = std::clamp(left, 0, ConsecutiveBytes);
    std::memset(out, 0, 8);
    out[0] = target;
    out[1] = uint8_t(Consecutive << 4 | (sequence & 0x0F));
    if (take)
        std::memcpy(out + 2, bytes, size_t(take));
    return take;
}

// Flow control with the given parameter (only its low nibble travels).
inline void flowControl(uint8_t *out, uint8_t target, uint8_t code)
{
    std::memset(out, 0, 8);
    out[0] = target;
    out[1] = uint8_t(FlowControl << 4 | (code & 0x0F));
}

} // namespace MfmFrame
