// The log reader on any file: container, event stream, raw records or text.
#include "formats/redboxlogfile.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeScratch(fuzz::bytes(data, size));
    RedboxLogFile r;
    r.readLogFile(path, true);
    // Every event comes from at least one byte of the file, so the list
    // can never outgrow it (a cut "EVG1" record adds one).
    fuzz::check(size_t(r.events().size()) <= size + 1, "events bounded by the file size");
    RedboxLogFile text;
    text.readTextLog(path);
    RedboxLogFile raw;
    raw.readRawLog(path);
    return 0;
}
