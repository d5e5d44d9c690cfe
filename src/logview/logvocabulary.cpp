#include "logview/logvocabulary.h"

#include "logview/logvocabulary_tables.h"

#include <algorithm>
#include <cstring>
#include <ctime>

using namespace logvocab;

namespace {

const char kUnknown[] = "UNKNOWN";

template <size_t N>
const char *pick(const char *const (&table)[N], uint32_t index, const char *outside)
{
    return index < N ? table[index] : outside;
}

// Log seconds count from 2000-01-01 00:00:00 UTC.
constexpr int64_t kLogEpochUnix = 946684800;

float asFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

// ---- Pre-dive test names ----------------------------------------------------------

const char *log_pdt_step_name(uint32_t step) { return pick(kPdtStepNames, step, "---"); }
const char *log_pdt_result_text(uint32_t result) { return pick(kPdtResultTexts, result, "Error"); }
const char *log_pdt_id_name(uint32_t step) { return pick(kPdtIds, step, kUnknown); }
const char *log_ec_id_name(uint32_t result) { return pick(kEcIds, result, kUnknown); }

const char *log_pdt_item_name(uint32_t item)
{
    // 8-bit arithmetic: item 0 wraps to 255 and is out of range like 56..255.
    const uint8_t index = static_cast<uint8_t>(item - 1u);
    return pick(kPdtItemNames, index, "unknown");
}

// ---- Index tables -------------------------------------------------------------------

const char *log_severity_name(uint32_t severity) { return pick(kSeverityName, severity, kUnknown); }
const char *log_dive_state_name(uint32_t state)
{
    return pick(kDiveStateName, static_cast<uint8_t>(state), kUnknown);
}
const char *log_system_event_text(uint32_t event) { return pick(kSystemEventText, event, kUnknown); }
const char *log_command_event_text(uint32_t event) { return pick(kCommandEventText, event, kUnknown); }
const char *log_primary_sensor_state(uint32_t state) { return pick(kPrimarySensorState, state, kUnknown); }
const char *log_sensor_compare_text(uint32_t result) { return pick(kSensorCompareText, result, kUnknown); }
const char *log_confidence_reason(uint32_t reason) { return pick(kConfidenceReason, reason, kUnknown); }
const char *log_sensor_selection_text(uint32_t rule) { return pick(kSensorSelectionText, rule, kUnknown); }
const char *log_confidence_class(uint32_t confidence)
{
    return pick(kConfidenceClass, confidence, kUnknown);
}
const char *log_deco_model_name(uint32_t model) { return pick(kDecoModelName, model, kUnknown); }
const char *log_dive_mode_name(uint32_t mode) { return pick(kDiveModeName, mode, kUnknown); }

// ---- Value text -------------------------------------------------------------------

const char *log_entry_value_text(uint32_t id, uint32_t value)
{
    static char text[128];
    const size_t size = sizeof text;
    text[0] = '\0';
    id &= 0xFFFFu;
    const int32_t sv = static_cast<int32_t>(value);

    // The scaled ids, each with its own factor.
    if (id == 0x0130) {
        std::snprintf(text, size, "%g", sv * 0.15234375 * 0.001);
        return text;
    }
    if (id == 0x013F) {
        std::snprintf(text, size, "%g", sv * 0.0390625);
        return text;
    }
    if (id == 0x0140) {
        std::snprintf(text, size, "%g", sv * 0.00390625);
        return text;
    }
    if (id >= 0x0191 && id <= 0x0195) {
        std::snprintf(text, size, "%g", (value >> 16) * 0.3);
        return text;
    }

    uint8_t kind = VK_HEX8;
    const ValueRange *end = kValueRanges + kValueRangeCount;
    const ValueRange *r = std::upper_bound(kValueRanges, end, id,
                                           [](uint32_t v, const ValueRange &x) { return v < x.first; });
    if (r != kValueRanges && id <= (r - 1)->last)
        kind = (r - 1)->kind;

    switch (kind) {
    case VK_SIGNED: std::snprintf(text, size, "%d", sv); break;
    case VK_UNSIGNED: std::snprintf(text, size, "%u", value); break;
    case VK_FLOAT: std::snprintf(text, size, "%g", static_cast<double>(asFloat(value))); break;
    case VK_HEX: std::snprintf(text, size, "0x%X", value); break;
    case VK_HEX4: std::snprintf(text, size, "0x%04X", value); break;
    case VK_LOW16: std::snprintf(text, size, "%d", static_cast<int>(value & 0xFFFFu)); break;
    case VK_HEX4_LOW16: std::snprintf(text, size, "0x%04X", value & 0xFFFFu); break;
    case VK_HEX2_BLANK: std::snprintf(text, size, "0x%02X ", value); break;
    case VK_BYTE1: std::snprintf(text, size, "%d", static_cast<int>((value >> 8) & 0xFFu)); break;
    case VK_HEX6: std::snprintf(text, size, "0x%06X", value); break;
    case VK_HEX8_LOWER: std::snprintf(text, size, "0x%08x", value); break;
    default: std::snprintf(text, size, "0x%08X", value); break;
    }
    return text;
}

// ---- Time texts -------------------------------------------------------------------

uint32_t log_seconds_now()
{
    return static_cast<uint32_t>(static_cast<int64_t>(std::time(nullptr)) - kLogEpochUnix);
}

char *log_seconds_text(uint32_t seconds, char *buf, size_t size)
{
    if (!buf || size == 0)
        return buf;
    buf[0] = '\0';
    // time_t is 64-bit here, so every u32 log second (up to the year 2136) has its true date.
    const time_t unixTime = static_cast<time_t>(static_cast<int64_t>(seconds) + kLogEpochUnix);
    struct tm tm;
    if (!gmtime_r(&unixTime, &tm))
        return buf;
    std::snprintf(buf, size, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

const char *log_time_text(uint32_t seconds)
{
    static char text[256];
    return log_seconds_text(seconds, text, 255);
}

const char *log_time_text_checked(uint32_t seconds)
{
    if (seconds == 0xFFFFFFFFu)
        return "<NOT VALID>";
    return log_time_text(seconds);
}
