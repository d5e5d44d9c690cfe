#include "logview/logvocabulary.h"

// Temporary bodies; the tables follow.

const char *log_pdt_step_name(uint32_t) { return "---"; }
const char *log_pdt_result_text(uint32_t) { return "Error"; }
const char *log_pdt_id_name(uint32_t) { return "UNKNOWN"; }
const char *log_ec_id_name(uint32_t) { return "UNKNOWN"; }
const char *log_pdt_item_name(uint32_t) { return "unknown"; }
const char *log_severity_name(uint32_t) { return "UNKNOWN"; }
const char *log_dive_state_name(uint32_t) { return "UNKNOWN"; }
const char *log_system_event_text(uint32_t) { return "UNKNOWN"; }
const char *log_command_event_text(uint32_t) { return "UNKNOWN"; }
const char *log_primary_sensor_state(uint32_t) { return "UNKNOWN"; }
const char *log_sensor_compare_text(uint32_t) { return "UNKNOWN"; }
const char *log_confidence_reason(uint32_t) { return "UNKNOWN"; }
const char *log_sensor_selection_text(uint32_t) { return "UNKNOWN"; }
const char *log_confidence_class(uint32_t) { return "UNKNOWN"; }
const char *log_deco_model_name(uint32_t) { return "UNKNOWN"; }
const char *log_dive_mode_name(uint32_t) { return "UNKNOWN"; }
const char *log_entry_value_text(uint32_t, uint32_t) { return ""; }
uint32_t log_seconds_now() { return 0; }
char *log_seconds_text(uint32_t, char *buf, size_t size)
{
    if (buf && size)
        buf[0] = '\0';
    return buf;
}
const char *log_time_text(uint32_t) { return ""; }
const char *log_time_text_checked(uint32_t) { return "<NOT VALID>"; }
const char *log_entry_id_name(int) { return "<UNKNOWN>"; }
DiveHeader *dive_header_decode(DiveHeader *header) { return header; }
int dive_header_print(FILE *out, const DiveHeader *) { return fputc('\n', out); }
