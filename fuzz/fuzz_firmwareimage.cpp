// Firmware images: the plain form and the enciphered chunk form.
#include "formats/firmwareimage.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    FirmwareImage plain;
    plain.parse(input);
    plain.serialize();
    plain.listLine(0);
    plain.identityText();
    plain.eraseSize();
    qbbchunks c;
    c.tag = ChunkTag::FWG2;
    c.data = input;
    FirmwareImage chunk(c);
    chunk.listLine(1);
    return 0;
}
