#pragma once
// The constant tables behind the log vocabulary lookups (internal to the module).

#include "logview/logvocabulary.h"

#include <cstdint>

namespace logvocab {

constexpr unsigned kPdtStepCount = 57;    // steps 0..56
constexpr unsigned kPdtItemCount = 55;    // items 1..55, index 0 is item 1
constexpr unsigned kPdtResultCount = 93;  // results 0..92
constexpr unsigned kValueRangeCount = 156;

extern const char *const kPdtIds[kPdtStepCount];
extern const char *const kPdtStepNames[kPdtStepCount];
extern const char *const kPdtItemNames[kPdtItemCount];
extern const char *const kEcIds[kPdtResultCount];
extern const char *const kPdtResultTexts[kPdtResultCount];

extern const char *const kSeverityName[8];
extern const char *const kDiveStateName[9];
extern const char *const kSystemEventText[65];
extern const char *const kCommandEventText[69];
extern const char *const kPrimarySensorState[3];
extern const char *const kSensorCompareText[4];
extern const char *const kConfidenceReason[12];
extern const char *const kSensorSelectionText[7];
extern const char *const kConfidenceClass[4];
extern const char *const kDecoModelName[2];
extern const char *const kDiveModeName[6];

// How log_entry_value_text renders the ids first..last (sorted, disjoint); ids outside
// every range and outside the scaled ids render as "0x%08X".
enum ValueKind : uint8_t {
    VK_HEX8 = 0,      // "0x%08X"
    VK_SIGNED = 1,    // "%d"
    VK_UNSIGNED = 2,  // "%u"
    VK_FLOAT = 3,     // IEEE single in the 32 bits, "%g"
    VK_HEX = 4,       // "0x%X"
    VK_HEX4 = 5,      // "0x%04X"
    VK_LOW16 = 6,     // low 16 bits, "%d"
    VK_HEX4_LOW16 = 7,  // low 16 bits, "0x%04X"
    VK_HEX2_BLANK = 8,  // "0x%02X "
    VK_BYTE1 = 9,       // bits 8..15, "%d"
    VK_HEX6 = 10,       // "0x%06X"
    VK_HEX8_LOWER = 11, // "0x%08x"
};
struct ValueRange {
    uint16_t first;
    uint16_t last;
    uint8_t kind;
};
extern const ValueRange kValueRanges[kValueRangeCount];

extern const char kNoName[];     // "<UNKNOWN>"
extern const char kEmptyName[];  // "EMPTY", shared by the empty 8-bit slots

}  // namespace logvocab
