#pragma once
// Log vocabulary: plain functions over constant tables that turn the numbers units
// write into their logs into English text.
//
// Every lookup returns a pointer to constant static text that is never null and never
// freed. Bounds are tested on unsigned numbers, so a negative number handed over by a
// caller is simply out of range. The few functions that own a static text buffer
// overwrite it on each call and are not for concurrent use (noted below).

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Pre-dive test steps (0..56) and results (0..92) ----------------------------

// Short step name; "" for unassigned steps, "---" above 56.
const char *log_pdt_step_name(uint32_t step);
// Result text; "Error" for reserved results and above 92.
const char *log_pdt_result_text(uint32_t result);
// Step identifier ("PDT_..." or "SPARE"); "UNKNOWN" above 56.
const char *log_pdt_id_name(uint32_t step);
// Result identifier ("EC_..."); "UNKNOWN" above 92.
const char *log_ec_id_name(uint32_t result);
// Long item name of items 1..55; the item is taken modulo 256, and 0 and 56..255 read
// "unknown".
const char *log_pdt_item_name(uint32_t item);

// ---- Severity classes and index tables ("UNKNOWN" outside each range) -----------

enum LogSeverity {
    LOG_SEV_OK = 0,
    LOG_SEV_ALERT = 1,
    LOG_SEV_ALARM = 2,
    LOG_SEV_HEADER = 3,
    LOG_SEV_USERCHANGED = 4,
    LOG_SEV_GREEN = 5,
    LOG_SEV_LGREEN = 6,
    LOG_SEV_UNKNOWN = 7,
};

const char *log_severity_name(uint32_t severity);          // 0..7
const char *log_dive_state_name(uint32_t state);           // taken modulo 256; 0..8
const char *log_system_event_text(uint32_t event);         // 0..64
const char *log_command_event_text(uint32_t event);        // 0..68
const char *log_primary_sensor_state(uint32_t state);      // 0..2
const char *log_sensor_compare_text(uint32_t result);      // 0..3
const char *log_confidence_reason(uint32_t reason);        // 0..11
const char *log_sensor_selection_text(uint32_t rule);      // 0..6
const char *log_confidence_class(uint32_t confidence);     // 0..3
const char *log_deco_model_name(uint32_t model);           // 0..1
const char *log_dive_mode_name(uint32_t mode);             // 0..5

// ---- Value text -----------------------------------------------------------------

// The value alone, rendered as the id (low 16 bits) asks. Writes a static 128-byte
// buffer, overwritten by the next call.
const char *log_entry_value_text(uint32_t id, uint32_t value);

// ---- Time texts (log seconds count from 2000-01-01 00:00:00 UTC) ----------------

// The current time as log seconds.
uint32_t log_seconds_now();
// "YYYY-MM-DD hh:mm:ss" (UTC) of the log seconds into buf, at most size bytes with the
// terminating zero; returns buf. A null buf or a size of 0 writes nothing.
char *log_seconds_text(uint32_t seconds, char *buf, size_t size);
// log_seconds_text into a static 256-byte buffer, overwritten by the next call.
const char *log_time_text(uint32_t seconds);
// "<NOT VALID>" for 0xFFFFFFFF, otherwise log_time_text.
const char *log_time_text_checked(uint32_t seconds);

// ---- Log entry identifier names -------------------------------------------------

namespace logvocab {
// Identifier names in slot pages of 256: the names of the ids (p << 8) .. (p << 8) + 255 are
// page kNamePageOf[p] of kNameSlots; page 0 holds only "<UNKNOWN>", for every high byte
// without names. One dense page per used high byte keeps a lookup to two loads.
constexpr unsigned kNamePageCount = 12;
extern const uint8_t kNamePageOf[256];
extern const char *const kNameSlots[kNamePageCount * 256];
}  // namespace logvocab

// Identifier name of the id in the low 16 bits of the argument ("EMPTY" for the empty
// 8-bit slots, "<UNKNOWN>" for an id without a name). Keeps no state; any thread. Inline,
// as logs are named entry by entry.
inline const char *log_entry_id_name(int id)
{
    const uint32_t code = static_cast<uint32_t>(id) & 0xFFFFu;
    return logvocab::kNameSlots[(uint32_t(logvocab::kNamePageOf[code >> 8]) << 8) | (code & 0xFFu)];
}

// ---- Raw dive-log header ----------------------------------------------------------

enum { DIVE_HEADER_RAW_SIZE = 256 };

// The 256 raw bytes of a unit's dive header followed by the decoded fields. Scaled
// fields hold bar, bar and metres; times are log seconds, 0xFFFFFFFF meaning not set.
struct DiveHeader {
    uint8_t raw[DIVE_HEADER_RAW_SIZE];
    uint8_t valid;
    uint32_t powered_up_time;
    uint16_t param_version;
    uint8_t dive_started;
    uint32_t dive_start_time;
    float start_o2_pressure;   // bar
    float start_dil_pressure;  // bar
    float start_po2_sensor1;   // bar
    float start_po2_sensor2;   // bar
    uint8_t start_sensor1_mv;
    uint8_t start_sensor2_mv;
    uint8_t mouthpiece_position;  // 0 open circuit, 1 closed circuit, 2 indeterminate
    uint8_t oxygen_percent;
    uint8_t sw_version;
    uint16_t serial_number;
    uint16_t build_number;
    uint32_t header_written_time;
    // Extended block, decoded only for software versions above 42.
    float max_working_depth;  // m
    uint32_t service_time;
    float o2_full_scale;   // bar
    float dil_full_scale;  // bar
    uint8_t backlight_brightness;
    uint8_t backlight_turn_on;
    uint8_t metric_units;
    uint8_t comma_decimal;
    uint8_t o2_cylinder_volume;   // dl
    uint8_t dil_cylinder_volume;  // dl
    uint8_t rmv;                  // l/min
    uint8_t vdoto2_damping;
    uint8_t highres_po2;
    uint8_t max_tts;  // min
    uint16_t battery_serial;
    uint8_t setpoint0;
    uint8_t setpoint1;
    uint16_t redbox_log_number;
    uint8_t days_since_learn_cycle;
    uint8_t patch_number;
    uint32_t surface_interval;  // s
    uint16_t surface_pressure;  // mbar
    // Tail, decoded in every valid header.
    uint8_t helium_percent;
    uint8_t nitrogen_percent;
    uint8_t battery_soc;
    uint16_t battery_mv;
    uint16_t battery_cycles;
    uint16_t cumulative_otu;
    float n2_tension[9];
    float he_tension[9];
    uint8_t deco_flags;  // bit 0 deco permitted, 1 diver selected deco, 2 helium confirmed,
                         // bits 3..7 max-depth offset
};

// Decodes the raw bytes at the start of the record into its fields, in place. A wrong
// marker clears `valid` and writes nothing else. Returns the same pointer.
DiveHeader *dive_header_decode(DiveHeader *header);
// Writes the labelled report of the fields to out; returns the result of writing the
// final line feed. Uses a static time buffer: one thread at a time.
int dive_header_print(FILE *out, const DiveHeader *header);
