// The raw dive header a unit writes at the start of a log: any 256 bytes
// decode and print, and only a header with its marker counts as valid.
#include "logview/logvocabulary.h"
#include "fuzzsupport.h"

#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = std::fopen("/dev/null", "w");
    DiveHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.raw, data, size < sizeof h.raw ? size : sizeof h.raw);
    dive_header_decode(&h);
    const bool marker = h.raw[0] == 0xFF && h.raw[1] == 0xFF && h.raw[2] == 0 && h.raw[3] == 0;
    fuzz::check(h.valid == (marker ? 1 : 0), "valid exactly with the marker");
    fuzz::check(dive_header_print(sink, &h) >= 0, "the report is written");
    return 0;
}
