// The block and plain text codecs on any bytes and any text.
#include "core/cryptblock.h"
#include "core/crypttext.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QString text = QString::fromLatin1(input);
    CryptBlock block;
    block.decode(input);
    block.decodeText(text);
    block.decodeCompressed(input);
    block.decodeTextCompressed(text);
    CryptText t;
    t.decode(text);
    t.decodeBinary(input);
    t.decodeCompressed(text);
    t.decodeBinaryCompressed(input);
    t.text();
    return 0;
}
