// CAN frames in text lines: any line decodes to a frame or to the all-zero
// frame, and a decoded frame goes back to the same 13 bytes.
#include "can/adapters/canlinecodec.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    CanLineCodec codec;
    const QCanMsg frame = codec.canFrameFromLine(input);
    fuzz::check(codec.frameFromBytes(codec.frameToBytes(frame)) == frame, "frame survives its byte form");
    const QCanMsg fromBytes = codec.frameFromBytes(input);
    if (!(fromBytes == QCanMsg()))
        fuzz::check(codec.frameToBytes(fromBytes) == input, "accepted bytes are the frame's own");
    codec.canFrameToLine(frame);
    return 0;
}
