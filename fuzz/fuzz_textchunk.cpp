// Text chunks from any chunk data.
#include "formats/textchunk.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qbbchunks c;
    c.tag = ChunkTag::TEXT;
    c.data = fuzz::bytes(data, size);
    TextChunk t(c);
    t.text();
    c.tag = ChunkTag::FWI;
    TextChunk f;
    f.fromChunk(c);
    f.text();
    return 0;
}
