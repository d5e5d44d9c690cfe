#include "logview/logvocabulary.h"

#include <cstring>

namespace {

uint8_t u8(const uint8_t *raw, size_t at) { return raw[at]; }

uint16_t u16(const uint8_t *raw, size_t at)
{
    return static_cast<uint16_t>(raw[at] | (raw[at + 1] << 8));
}

uint32_t u32(const uint8_t *raw, size_t at)
{
    return static_cast<uint32_t>(raw[at]) | (static_cast<uint32_t>(raw[at + 1]) << 8) |
           (static_cast<uint32_t>(raw[at + 2]) << 16) | (static_cast<uint32_t>(raw[at + 3]) << 24);
}

// Tensions are stored as little-endian IEEE singles; their bits are copied unchanged.
float f32(const uint8_t *raw, size_t at)
{
    const uint32_t bits = u32(raw, at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

float scaled(unsigned raw, double unit) { return static_cast<float>(raw * unit); }

constexpr uint32_t kNoTime = 0xFFFFFFFFu;

const char *timeText(uint32_t seconds)
{
    static char text[256];
    if (seconds == kNoTime)
        return "<NOT VALID>";
    return log_seconds_text(seconds, text, 255);
}

const char *yesNo(unsigned v) { return v ? "Yes" : "No"; }

}  // namespace

DiveHeader *dive_header_decode(DiveHeader *h)
{
    const uint8_t *raw = h->raw;
    if (u16(raw, 0x00) != 0xFFFF || u16(raw, 0x02) != 0) {
        h->valid = 0;
        return h;
    }
    h->valid = 1;

    h->powered_up_time = u32(raw, 0x04);
    h->param_version = u16(raw, 0x08);
    h->dive_started = u8(raw, 0x0A);
    h->dive_start_time = u32(raw, 0x0B);
    h->start_o2_pressure = scaled(u16(raw, 0x0F), 0.1);
    h->start_dil_pressure = scaled(u16(raw, 0x11), 0.1);
    h->start_po2_sensor1 = scaled(u8(raw, 0x13), 0.01);
    h->start_po2_sensor2 = scaled(u8(raw, 0x14), 0.01);
    h->start_sensor1_mv = u8(raw, 0x15);
    h->start_sensor2_mv = u8(raw, 0x16);
    h->mouthpiece_position = u8(raw, 0x17);
    h->oxygen_percent = u8(raw, 0x18);
    h->sw_version = u8(raw, 0x19);
    h->serial_number = u16(raw, 0x1A);
    h->build_number = u16(raw, 0x1C);
    h->header_written_time = u32(raw, 0x1E);

    // Older software leaves this block undefined, so it is only read from version 43 on.
    if (h->sw_version > 42) {
        h->max_working_depth = scaled(u16(raw, 0x22), 0.1);
        h->service_time = u32(raw, 0x24);
        h->o2_full_scale = scaled(u16(raw, 0x28), 0.1);
        h->dil_full_scale = scaled(u16(raw, 0x2A), 0.1);
        h->backlight_brightness = u8(raw, 0x2C);
        h->backlight_turn_on = u8(raw, 0x2D);
        h->metric_units = u8(raw, 0x2E);
        h->comma_decimal = u8(raw, 0x2F);
        h->o2_cylinder_volume = u8(raw, 0x30);
        h->dil_cylinder_volume = u8(raw, 0x31);
        h->rmv = u8(raw, 0x32);
        h->vdoto2_damping = u8(raw, 0x33);
        h->highres_po2 = u8(raw, 0x34);
        h->max_tts = u8(raw, 0x35);
        h->battery_serial = u16(raw, 0x3A);
        h->setpoint0 = u8(raw, 0x3C);
        h->setpoint1 = u8(raw, 0x3D);
        h->redbox_log_number = u16(raw, 0x3E);
        h->days_since_learn_cycle = u8(raw, 0x40);
        h->patch_number = u8(raw, 0x41);
        h->surface_interval = u32(raw, 0x73);
        h->surface_pressure = u16(raw, 0x77);
    }

    h->helium_percent = u8(raw, 0x79);
    h->nitrogen_percent = u8(raw, 0x7A);
    h->battery_soc = u8(raw, 0x7B);
    h->battery_mv = u16(raw, 0x7C);
    h->battery_cycles = u16(raw, 0x7E);
    h->cumulative_otu = u16(raw, 0x80);
    for (size_t i = 0; i < 9; ++i) {
        h->n2_tension[i] = f32(raw, 0x82 + 4 * i);
        h->he_tension[i] = f32(raw, 0xA6 + 4 * i);
    }
    h->deco_flags = u8(raw, 0xCA);
    return h;
}

int dive_header_print(FILE *out, const DiveHeader *h)
{
    fputs(h->valid ? "Header is valid\n" : "Header is NOT valid\n", out);
    fprintf(out, "Powered up at              : %s\n", timeText(h->powered_up_time));
    fprintf(out, "Version numbers of params  : %u\n", unsigned(h->param_version));
    fprintf(out, "Software version           : %d\n", h->sw_version);
    fprintf(out, "Serial number of rig       : %04X\n", unsigned(h->serial_number));
    fprintf(out, "Software Build Number      : %X\n", unsigned(h->build_number));
    fprintf(out, "Software Patch Number      : %X\n", unsigned(h->patch_number));
    fprintf(out, "Header was written at      : %s\n", timeText(h->header_written_time));

    fputs(h->dive_started ? "Dive was started           : \n" : "Dive was never started     : \n", out);
    fprintf(out, "If applic. dive started at : %s\n", timeText(h->dive_start_time));

    fprintf(out, "Starting O2 Pressure(Bar)  : %0.1f\n", double(h->start_o2_pressure));
    fprintf(out, "Starting Dil Pressure(Bar) : %0.1f\n", double(h->start_dil_pressure));
    fprintf(out, "Starting PO2 Sensor 1 (Bar): %0.2f\n", double(h->start_po2_sensor1));
    fprintf(out, "Starting PO2 Sensor 2 (Bar): %0.2f\n", double(h->start_po2_sensor2));
    fprintf(out, "Starting PO2 Sensor 1 (mV) : %d\n", h->start_sensor1_mv);
    fprintf(out, "Starting PO2 Sensor 2 (mV) : %d\n", h->start_sensor2_mv);

    static const char *const positions[] = {"Open Circuit", "Closed Circuit", "Indeterminate"};
    fprintf(out, "Mouthpiece Position        : %s (%d)\n",
            h->mouthpiece_position < 3 ? positions[h->mouthpiece_position] : "Unknown",
            h->mouthpiece_position);

    fprintf(out, "Oxygen percentage          : %d\n", h->oxygen_percent);
    fprintf(out, "Helium percentage          : %d\n", h->helium_percent);
    fprintf(out, "Nitrogen percentage        : %d\n", h->nitrogen_percent);
    fprintf(out, "Battery SoC (%%)            : %d\n", h->battery_soc);
    fprintf(out, "Battery millivoltage       : %u\n", unsigned(h->battery_mv));
    fprintf(out, "Battery cycles             : %u\n", unsigned(h->battery_cycles));
    fprintf(out, "Cumulative OTUs            : %u\n", unsigned(h->cumulative_otu));

    for (int i = 0; i < 9; ++i)
        fprintf(out, "Nitrogen tension %d         : %0.4f\n", i + 1, double(h->n2_tension[i]));
    for (int i = 0; i < 9; ++i)
        fprintf(out, "Helium tension %d           : %0.4f\n", i + 1, double(h->he_tension[i]));

    if (h->sw_version > 42) {
        fputs("Version 43 et seq params   : \n", out);
        fprintf(out, "Max working depth (m)      : %0.1f\n", double(h->max_working_depth));
        fprintf(out, "Service date and time      : %s\n", timeText(h->service_time));
        fprintf(out, "O2 cylinder full scale     : %0.1f bar\n", double(h->o2_full_scale));
        fprintf(out, "Diluent cylinder full scale: %0.1f bar\n", double(h->dil_full_scale));
        fprintf(out, "Backlight brightness level : %d\n", h->backlight_brightness);
        fprintf(out, "Backlight turn on level    : %d\n", h->backlight_turn_on);
        fprintf(out, "Use metric units           : %s\n", yesNo(h->metric_units));
        fprintf(out, "Use commas as decimal point: %s\n", yesNo(h->comma_decimal));
        fprintf(out, "Oxygen cylinder volume (dl): %d\n", h->o2_cylinder_volume);
        fprintf(out, "Diluent cylinder volume(dl): %d\n", h->dil_cylinder_volume);
        fprintf(out, "RMV (l/min)                : %d\n", h->rmv);
        fprintf(out, "VdotO2 damping             : %d\n", h->vdoto2_damping);
        fprintf(out, "Display high res PO2       : %s\n", yesNo(h->highres_po2));
        fprintf(out, "Battery serial number      : %04X\n", unsigned(h->battery_serial));
        fprintf(out, "Setpoint 0                 : %d\n", h->setpoint0);
        fprintf(out, "Setpoint 1                 : %d\n", h->setpoint1);
        fprintf(out, "Redbox log number          : %u\n", unsigned(h->redbox_log_number));
        fprintf(out, "Days since learn cycle     : %d\n", h->days_since_learn_cycle);
        fprintf(out, "Surface interval (sec)     : %d\n", static_cast<int32_t>(h->surface_interval));
        fprintf(out, "Surface pressure (mbar)    : %u\n", unsigned(h->surface_pressure));
        fprintf(out, "Maximum allowed TTS (min)  : %d\n", h->max_tts);
        fprintf(out, "Decompression diving       : %s\n", (h->deco_flags & 0x01) ? "Permitted" : "Off");
        fprintf(out, "Diver selected deco        : %s\n", yesNo(h->deco_flags & 0x02));
        fprintf(out, "Diver confirmed helium     : %s\n", yesNo(h->deco_flags & 0x04));
        fprintf(out, "Maxdepth offset value      : %d\n", h->deco_flags >> 3);
    }
    return fprintf(out, "\n");
}
