#include "logview/logentrydecode.h"

#include "logview/logdecodetables.h"
#include "logview/logdecodetext.h"
#include "logview/logvocabulary.h"

#include <cstring>

namespace logdecode {
namespace {

// Float-valued entries carry the bits of a single-precision number.
double realOf(uint32_t value)
{
    float f;
    std::memcpy(&f, &value, sizeof f);
    return double(f);
}

unsigned b0(uint32_t v) { return v & 0xFFu; }
unsigned b1(uint32_t v) { return (v >> 8) & 0xFFu; }
unsigned b2(uint32_t v) { return (v >> 16) & 0xFFu; }
unsigned b3(uint32_t v) { return v >> 24; }
unsigned h0(uint32_t v) { return v & 0xFFFFu; }
unsigned h1(uint32_t v) { return v >> 16; }

struct Found
{
    const E16Entry *entry = nullptr;
    unsigned pod = 0;
};

// One table per id range; the high byte picks the range, the low part indexes it.
Found findEntry(uint16_t id)
{
    Found f;
    const unsigned low = id & 0xFFu;
    switch (id >> 8) {
    case 0x01:
    case 0x02:
        if (id <= 0x0275)
            f.entry = &kG2Events[id - 0x0100];
        break;
    case 0x50:
        if (low <= 0x4C)
            f.entry = &kG2Header[low];
        break;
    case 0x60:
        if (low < 23 * 8) {
            f.entry = &kSnibPods[low >> 3];
            f.pod = low & 7u;
        }
        break;
    case 0x64:
        if (low < 25 * 8) {
            f.entry = &kTornibPods[low >> 3];
            f.pod = low & 7u;
        }
        break;
    case 0x80:
        if (low <= 0x8D)
            f.entry = &kQ44Unit[low];
        break;
    case 0xE0:
        if (low <= 0x32)
            f.entry = &kXmlRecord[low];
        break;
    default:
        break;
    }
    if (f.entry && f.entry->shape == E16Shape::None)
        f.entry = nullptr;
    return f;
}

// ---- flag lists ---------------------------------------------------------------------

// One row of a flag list: the bit, its text when set and when clear (or none), and the
// class each state writes (-1: leaves it).
struct FlagRow
{
    uint8_t bit;
    const char *set;
    const char *clear;
    int8_t setCls;
    int8_t clearCls;
};

template <int N>
void appendFlags(TextSink &out, int *severity, uint32_t value, const FlagRow (&rows)[N])
{
    for (const FlagRow &r : rows) {
        const bool set = (value >> r.bit) & 1u;
        if (const char *text = set ? r.set : r.clear)
            out.append(text);
        const int cls = set ? r.setCls : r.clearCls;
        if (cls >= 0)
            *severity = cls;
    }
}

// Alarm inputs word: bytes from the most significant down, each from its lowest bit up.
const FlagRow kAlarmInputs[] = {
    {24, "; Unknown bit 0", nullptr, 7, -1},
    {25, "; Gas OK", nullptr, 7, -1},
    {26, "; DECO Enabled", nullptr, -1, -1},
    {27, "; Controlling resource is reversible (e.g. decompression)", nullptr, -1, -1},
    {28, "; Dive mode", "; Not in Dive mode", -1, -1},
    {29, "; CRA OK", nullptr, -1, -1},
    {30, "; CRA zero", nullptr, -1, -1},
    {31, "; CRA close to zero", nullptr, -1, -1},
    {16, "; CRA unknown", nullptr, 2, -1},
    {17, "; CPU missing from network or reset underwater occurred", nullptr, 2, -1},
    {18, "; Maximum working depth exceeded OR Maximum TTS exceeded", nullptr, -1, -1},
    {19, "; Diver is below ceiling", nullptr, -1, -1},
    {20, "; Diver is at the ceiling", nullptr, -1, -1},
    {21, "; Diver is above ceiling", nullptr, -1, -1},
    {22, "; Ceiling is unknown", nullptr, 2, -1},
    {23, "; Mouthpiece CC", nullptr, -1, -1},
    {8, "; Mouthpiece OC", nullptr, -1, -1},
    {9, "; Mouthpiece unknown", nullptr, 2, -1},
    {10, "; Sufficient DIL to ascend in OC mode", nullptr, -1, -1},
    {11, "; Insufficient DIL to ascend in OC mode", nullptr, 2, -1},
    {12, "; DIL unknown", nullptr, 2, -1},
    {13, "; PO2 is OK", "; PO2 is not OK", -1, 2},
    {14, "; PO2 deviation alarm", nullptr, 2, -1},
    {15, "; PO2 hyperoxic (too high)", nullptr, 2, -1},
    {0, "; PO2 is hypoxic (too low)", nullptr, 2, -1},
    {1, "; PO2 is unknown", nullptr, 2, -1},
    {2, "; Predive OK", "; Predive NOT OK", -1, 2},
    {3, nullptr, "; PO2 Confidence bit #2 is cleared", -1, -1},
    {4, nullptr, "; PO2 Confidence bit #1 is cleared", -1, -1},
    {5, "; Ascending too fast", nullptr, 2, -1},
    {6, "; Ascending OK", nullptr, -1, -1},
    {7, "; Not ascending", nullptr, -1, -1},
};

const FlagRow kAlarmOutputs[] = {
    {1, "; Alert icon", nullptr, 2, -1},
    {2, "; System icon", nullptr, 2, -1},
    {3, "; Buzzer ALt", nullptr, 2, -1},
    {4, "; Vibrator Alt", nullptr, 2, -1},
    {5, "; DoNotDive", nullptr, 2, -1},
    {6, "; Hand Icon", nullptr, 2, -1},
    {7, "; OC Icon flashed", nullptr, -1, -1},
    {8, "; OC Icon", nullptr, -1, -1},
    {9, "; Abort Icon", nullptr, 2, -1},
    {10, "; Go Down Icon", nullptr, 2, -1},
    {11, "; Go Up icon", nullptr, -1, -1},
    {12, "; Buzzer", nullptr, 2, -1},
    {13, "; Buddy LED", nullptr, 2, -1},
    {14, "; Vibrator", nullptr, 2, -1},
    {15, "; HUD LED", nullptr, 2, -1},
};

const FlagRow kStartupReset[] = {
    {0, ", Power-on", nullptr, -1, -1}, {1, ", External-pin", nullptr, -1, -1},
    {2, ", Software", nullptr, -1, -1}, {3, ", IWDG", nullptr, -1, -1},
    {4, ", WWDG", nullptr, -1, -1},     {5, ", Low power", nullptr, -1, -1},
};

const FlagRow kDisplayConfig[] = {
    {0, ", Celsius", ", Fahrenheit", -1, -1},
    {1, ", Meter", ", Feet", -1, -1},
    {2, ", Point", ", Comma", -1, -1},
    {3, ", HighResPo2", ", Temperature", -1, -1},
};

const FlagRow kDecoDiveFlags[] = {
    {0, " , Force-OC", nullptr, -1, -1},
    {1, " , Force-CCR", nullptr, -1, -1},
};

const FlagRow kQxAlarmInput0[] = {
    {0, ", Alarm", nullptr, -1, -1},
    {1, ", PgkMissing", nullptr, -1, -1},
    {2, ", FwMissMatch", nullptr, -1, -1},
    {3, ", Kavri audio", nullptr, -1, -1},
    {4, ", Abort", nullptr, -1, -1},
    {5, ", Warning", nullptr, -1, -1},
    {6, ", pO2-Low", nullptr, -1, -1},
    {7, ", pO2-High", nullptr, -1, -1},
    {8, ", pO2-HighHigh", nullptr, -1, -1},
    {9, ", fO2-Low", nullptr, -1, -1},
    {10, ", AcentRateIcon", nullptr, -1, -1},
    {11, ", AcentRateAlarm", nullptr, -1, -1},
    {12, ", Hud not OC AND not CC", nullptr, -1, -1},
    {13, ", CeilingViolation", nullptr, -1, -1},
    {14, ", P-SensorFail", nullptr, -1, -1},
    {15, ", GasPo2Low MIL DK", nullptr, -1, -1},
    {16, ", GasPo2High MIL DK", nullptr, -1, -1},
    {17, ", GasPo2HighHigh MIL DK", nullptr, -1, -1},
    {18, ", Fo2AvgLow", nullptr, -1, -1},
    {19, ", Po2SensorMissing MIL DK", nullptr, -1, -1},
    {20, ", SNIB missing", nullptr, -1, -1},
    {21, ", ZVK disconnected", nullptr, -1, -1},
    {22, ", SNIB disconnected", nullptr, -1, -1},
    {23, ", PLIX disconnected", nullptr, -1, -1},
    {24, ", MORVE disconnected", nullptr, -1, -1},
    {25, ", TORNIB disconnected", nullptr, -1, -1},
    {26, ", SP-PO2 deviation", nullptr, -1, -1},
    {27, ", Po2SensorMissing", nullptr, -1, -1},
    {28, ", Gasmix pO2 Low alarm", nullptr, -1, -1},
    {29, ", Gasmix pO2 High alarm", nullptr, -1, -1},
    {30, ", Gasmix pO2 Very high alarm", nullptr, -1, -1},
};

const FlagRow kQxAlarmOutput[] = {
    {0, ", Alarm", nullptr, -1, -1},
    {1, ", Buzzer", nullptr, -1, -1},
    {2, ", Alert icon", nullptr, -1, -1},
    {3, ", System icon", nullptr, -1, -1},
    {4, ", Do not Dive icon", nullptr, -1, -1},
    {5, ", Stop sign icon", nullptr, -1, -1},
    {6, ", OC icon (flash)", nullptr, -1, -1},
    {7, ", OC icon (steady)", nullptr, -1, -1},
    {8, ", Dive abort icon", nullptr, -1, -1},
    {9, ", Go down icon", nullptr, -1, -1},
    {10, ", Go up icon", nullptr, -1, -1},
    {11, ", Ceiling icon", nullptr, -1, -1},
    {12, ", Ceiling flash icon", nullptr, -1, -1},
    {13, ", PO2 confidence 2 icon", nullptr, -1, -1},
    {14, ", PO2 confidence 1 icon", nullptr, -1, -1},
    {15, ", HUD LED on", nullptr, -1, -1},
    {16, ", HUD vibrator on", nullptr, -1, -1},
    {17, ", QX RED LED on", nullptr, -1, -1},
};

// The texts of bits 7 to 10 have no separator of their own: they run on.
const FlagRow kQxAlarmInput1[] = {
    {0, ", Reconnected ZVK unit", nullptr, -1, -1},
    {1, ", Reconnected SNIB unit", nullptr, -1, -1},
    {2, ", Reconnected PLIX unit", nullptr, -1, -1},
    {3, ", Reconnected MORVE unit", nullptr, -1, -1},
    {4, ", Reconnected TORNIB unit", nullptr, -1, -1},
    {5, ", Status Dive is ongoing", nullptr, -1, -1},
    {6, ", Status In OC (or bailout)", nullptr, -1, -1},
    {7, "Status Deco is active", nullptr, -1, -1},
    {8, "STM invalid", nullptr, -1, -1},
    {9, "PO2 confidence 2", nullptr, -1, -1},
    {10, "PO2 confidence 1", nullptr, -1, -1},
};

// ---- chosen texts -------------------------------------------------------------------

const char *solenoidText(unsigned field, bool *withTime)
{
    static const struct
    {
        const char *text;
        bool withTime;
    } kSolenoid[13] = {
        {"Solenoid STOPED firing.", false},
        {"Solenoid - Metabolic 0, fired %d ms", true},
        {"Solenoid - Metabolic 1, fired %d ms", true},
        {"Solenoid - Calibration O2, fired %d ms", true},
        {"Solenoid - Calibration DIL, fired %d ms", true},
        {"Solenoid - Metabolic 0, turned on", false},
        {"Solenoid - Metabolic 1, turned on", false},
        {"Solenoid - Calibration O2, turned on", false},
        {"Solenoid - Calibration DIL, turned on", false},
        {"Solenoid - Calibration O2 and DIL, fired %d ms", true},
        {"Solenoid - Calibration O2 and DIL, turned on", false},
        {"Solenoid - Metabolic 0 and 1, fired %d ms", true},
        {"Solenoid - Metabolic 0 and 1, turned on", false},
    };
    if (field >= 13)
        return nullptr;
    *withTime = kSolenoid[field].withTime;
    return kSolenoid[field].text;
}

const char *hudPositionText(uint32_t v)
{
    switch (v) {
    case 0: return "No-Circuit";
    case 1: return "Closed-Circuit";
    case 2: return "Open-Circuit";
    case 3: return "Both-Circuit";
    default: return "UNKNOWN";
    }
}

const char *batteryPermissionText(uint32_t v)
{
    switch (v) {
    case 0x11EE: return " 40m Deco (Yellow)";
    case 0x22DD: return " 48m Trimix (Blue)";
    case 0x44BB: return " 60m Trimix (White)";
    case 0x33CC: return " Unlimited (Black)";
    case 0x0000:
    case 0xFFFF: return " 40m Standard (Green)";
    default: return " <UNKNOWN>";
    }
}

void appendSensorValidation(TextSink &out, int *severity, uint32_t v)
{
    static const char *const kFailed[] = {
        nullptr,
        "Failed - bad diluent ",
        "Failed - R squared coefficient too low ",
        "Failed - intercept too far from zero ",
        "Failed - slope too small ",
        "Failed - slope too big ",
        "Failed - pathological case difference too large ",
        "Failed - buffer do not have enough points ",
    };
    out.append("O2 sensor validation part result: ");
    if (v == 0 || v == 9) {
        out.append(v == 0 ? "Passed" : "Passed (pathological case)");
        *severity = 6;
    } else if (v <= 7) {
        out.append(kFailed[v]);
        *severity = 2;
    } else {
        out.append("Unknown error code");
        *severity = 7;
    }
}

const char *keyCodeText(uint32_t code)
{
    switch (code) {
    case 0x01000000: return " <ESC>";
    case 0x01000004: return " <Return>";
    case 0x01000005: return " <Enter>";
    case 0x01000013: return " <Up>";
    case 0x01000015: return " <Down>";
    default: return "";
    }
}

void decodeSpecial(TextSink &out, int *severity, uint16_t id, uint32_t v, const E16Entry &e)
{
    *severity = e.cls;
    const int sv = int32_t(v);
    switch (id) {
    case 0x0104:
        if (h1(v) == 0) {
            out.appendf("PreDiveTest (%d) %s", sv, log_pdt_id_name(v));
            *severity = 1;
            break;
        }
        out.appendf("PreDiveTest (%d) %s : error (%d) %s", int(h0(v)), log_pdt_id_name(h0(v)),
                    int(h1(v)), log_ec_id_name(h1(v)));
        *severity = 2;
        break;
    case 0x0105:
        out.appendf(e.fmt, int(h0(v)), log_pdt_id_name(h0(v)), int(h1(v)), log_ec_id_name(h1(v)));
        break;
    case 0x0106:
        out.appendf(e.fmt, int(b0(v)), int(b1(v)), log_dive_state_name(uint8_t(b0(v))),
                    log_dive_state_name(uint8_t(b1(v))));
        break;
    case 0x0107: {
        bool withTime = false;
        if (const char *text = solenoidText(b2(v), &withTime)) {
            if (withTime)
                out.appendf(text, int(h0(v)));
            else
                out.append(text);
        } else {
            out.appendf("Solenoid (UNKNOWN) %d fired %d ms", int(b2(v)), int(h0(v)));
        }
        break;
    }
    case 0x0108:
        out.appendf("Alarm inputs 0x%08X", v);
        *severity = 0;
        appendFlags(out, severity, v, kAlarmInputs);
        break;
    case 0x0109:
        out.appendf("Alarm outputs 0x%04X", h0(v));
        *severity = 0;
        if (v == 0)
            *severity = 5;
        else
            appendFlags(out, severity, v, kAlarmOutputs);
        break;
    case 0x0130:
        out.appendf(e.fmt, sv * 0.15234375 * 0.001);
        break;
    case 0x0131:
        out.appendf("HUD position (%d) ", sv);
        out.append(hudPositionText(v));
        break;
    case 0x013F:
        out.appendf(e.fmt, sv * 0.0390625);
        break;
    case 0x0140:
        out.appendf(e.fmt, sv * 0.00390625);
        break;
    case 0x0191:
    case 0x0192:
    case 0x0193:
    case 0x0194:
    case 0x0195:
        out.appendf(e.fmt, int(h0(v)), int(h1(v)) * 0.3);
        break;
    case 0x01AA:
        out.appendf("Startup reset 0x%02X ", v);
        appendFlags(out, severity, b0(v), kStartupReset);
        break;
    case 0x01B0:
        out.appendf("Battery BSL permission 0x%04X = ", v);
        out.append(batteryPermissionText(v));
        break;
    case 0x01B9:
        out.appendf(e.fmt, int(b0(v)), int(b1(v)));
        break;
    case 0x01BB:
        out.appendf(e.fmt, sv, log_system_event_text(v));
        break;
    case 0x01C2:
        out.appendf(e.fmt, sv, log_primary_sensor_state(v));
        *severity = v == 0 ? 0 : 1;
        break;
    case 0x01CF:
        out.appendf(e.fmt, sv, log_sensor_compare_text(v));
        *severity = v == 0 ? 0 : 1;
        break;
    case 0x01D0:
        out.appendf(e.fmt, sv, log_confidence_class(v));
        *severity = v == 3 ? 0 : 1;
        break;
    case 0x01D1:
        out.appendf(e.fmt, sv, log_confidence_reason(v));
        *severity = v == 0 ? 0 : 1;
        break;
    case 0x01D2:
        out.appendf(e.fmt, sv, log_sensor_selection_text(v));
        break;
    case 0x01F6:
        appendSensorValidation(out, severity, v);
        break;
    case 0x501C:
        out.appendf("Display configuration bits 0x%08X", v);
        appendFlags(out, severity, v, kDisplayConfig);
        break;
    case 0x501D:
    case 0x501E:
        out.appendf(e.fmt, int(b1(v)), int(b0(v)));
        break;
    case 0x503F:
        if (v == 0xFFFFFFFFu)
            out.append("Bootloader 2 -- Is missing");
        else
            out.appendf("Bootloader 2 version 0x%08X", v);
        break;
    case 0x805F:
        out.appendf(e.fmt, b0(v), b1(v), b2(v));
        break;
    case 0x8062:
        out.appendf(e.fmt, sv, log_deco_model_name(v));
        break;
    case 0x8073:
        out.appendf(e.fmt, v, log_dive_mode_name(v));
        break;
    case 0x8074:
        out.appendf("Qx deco dive flags 0x%08X", v);
        appendFlags(out, severity, v, kDecoDiveFlags);
        break;
    case 0x8075:
        out.appendf("Qx key event (0x%08X)", v);
        if (v & (1u << 28))
            out.append(", Press");
        if (v & (1u << 29))
            out.append(", Release");
        out.append(keyCodeText(v & 0x0FFFFFFFu));
        break;
    case 0x8076:
        switch (b3(v)) {
        case 1:
            out.appendf("Qx view event (0x%08X) List %d,%d,%d", v, int(b2(v)), int(b1(v)), int(b0(v)));
            break;
        case 2:
            out.appendf("Qx view event (0x%08X) View %d,%d,%d", v, int(b2(v)), int(b1(v)), int(b0(v)));
            break;
        case 3:
            out.appendf("Qx view event (0x%08X) Dive view %d %s", v, int(b0(v)), b1(v) ? "ON" : "OFF");
            break;
        default:
            out.appendf("Qx view event (0x%08X) %d,%d,%d,%d", v, int(b3(v)), int(b2(v)), int(b1(v)),
                        int(b0(v)));
            break;
        }
        break;
    case 0x807B:
        out.appendf(e.fmt, sv, log_command_event_text(v));
        break;
    case 0x8084:
        out.appendf("Qx Alarm input0 0x%X", v);
        appendFlags(out, severity, v, kQxAlarmInput0);
        break;
    case 0x8085:
        out.appendf("Qx Alarm output 0x%X", v);
        appendFlags(out, severity, v, kQxAlarmOutput);
        break;
    case 0x808B:
        out.appendf("Qx Alarm input1 0x%X", v);
        appendFlags(out, severity, v, kQxAlarmInput1);
        break;
    default:
        // Every special id has a case above; the tests walk all of them.
        out.appendf("Unknown event number %d (0x%04X) value %d (0x%08X)", int(id), unsigned(id), sv, v);
        *severity = 7;
        break;
    }
}

} // namespace
} // namespace logdecode

using namespace logdecode;

std::size_t log_entry16_format(char *text, std::size_t size, int *severity, uint16_t id, uint32_t value)
{
    int ignored;
    if (!severity)
        severity = &ignored;
    *severity = 0;
    if (!text || size == 0)
        return 0;
    TextSink out(text, size);
    const Found f = findEntry(id);
    const int sv = int32_t(value);
    if (!f.entry) {
        out.appendf("Unknown event number %d (0x%04X) value %d (0x%08X)", int(id), unsigned(id), sv, value);
        *severity = 7;
        return out.wanted();
    }
    const E16Entry &e = *f.entry;
    *severity = e.cls;
    switch (e.shape) {
    case E16Shape::D: out.appendf(e.fmt, sv); break;
    case E16Shape::U: out.appendf(e.fmt, value); break;
    case E16Shape::G: out.appendf(e.fmt, realOf(value)); break;
    case E16Shape::DX: out.appendf(e.fmt, sv, value); break;
    case E16Shape::Time: out.appendf(e.fmt, value, log_time_text_checked(value)); break;
    case E16Shape::PodG: out.appendf(e.fmt, f.pod, realOf(value)); break;
    case E16Shape::PodD: out.appendf(e.fmt, f.pod, sv); break;
    case E16Shape::PodU: out.appendf(e.fmt, f.pod, value); break;
    case E16Shape::Special: decodeSpecial(out, severity, id, value, e); break;
    case E16Shape::None: break;
    }
    return out.wanted();
}

void log_entry16_decode(char *text, int *severity, uint16_t id, uint32_t value)
{
    log_entry16_format(text, kLogEntry16TextSize, severity, id, value);
}
