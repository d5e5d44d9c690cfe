#include "logview/logentrydecode.h"

const char *log_entry_decode(uint32_t id, uint32_t value, int *severity)
{
    static char text[kLogEntryDecodeBufferSize];
    const uint16_t entry = uint16_t(id & 0xFFFFu);
    if (entry < 256)
        log_event8_decode(text, severity, entry, value & 0xFFu);
    else
        log_entry16_decode(text, severity, entry, value);
    return text;
}
