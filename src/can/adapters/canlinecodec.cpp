#include "can/adapters/canlinecodec.h"

#include "core/bytebuffer.h"
#include "core/crc.h"

namespace {
constexpr int kFrameBytes = 13;
} // namespace

CanLineCodec::CanLineCodec() = default;

QByteArray CanLineCodec::frameToBytes(const QCanMsg &frame) const
{
    QByteArray bytes = frame.toBytesBE();
    bytes.append(char(crc8(0, bytes)));
    return bytes;
}

QCanMsg CanLineCodec::frameFromBytes(const QByteArray &bytes) const
{
    if (bytes.size() != kFrameBytes)
        return QCanMsg();
    if (uint8_t(bytes.at(12)) != crc8(0, bytes.constData(), 12))
        return QCanMsg();
    return QCanMsg::fromBytesBE(bytes.left(12));
}

QByteArray CanLineCodec::canFrameToLine(const QCanMsg &frame) const
{
    QByteArray line;
    line.reserve(1 + 2 * kFrameBytes + 1);
    line.append('T');
    line.append(frameToBytes(frame).toHex());
    line.append('\n');
    return line;
}

QCanMsg CanLineCodec::canFrameFromLine(const QByteArray &line) const
{
    if (!line.startsWith('t'))
        return QCanMsg();
    // Collect hex digit pairs; every other character (the lead letter, line
    // ends, stray separators) is skipped. Stop early once the line is too long
    // to be a frame, so a garbage line never grows a large buffer.
    QByteArray bytes;
    bytes.reserve(kFrameBytes + 1);
    int high = -1;
    for (int i = 1; i < line.size(); ++i) {
        const int v = hexDigitValue(line.at(i));
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
            continue;
        }
        bytes.append(char(high << 4 | v));
        high = -1;
        if (bytes.size() > kFrameBytes)
            return QCanMsg();
    }
    if (high >= 0) // an odd digit count is a damaged line, not a frame
        return QCanMsg();
    return frameFromBytes(bytes);
}
