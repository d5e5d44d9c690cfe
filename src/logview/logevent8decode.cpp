#include "logview/logentrydecode.h"

#include "logview/logdecodetables.h"
#include "logview/logdecodetext.h"
#include "logview/logvocabulary.h"

namespace logdecode {
namespace {

// One tested bit of an alarm byte: the text for each state (or none) and the class
// that state writes (-1: leaves it).
struct BitRow
{
    uint8_t bit;
    const char *set;
    const char *clear;
    int8_t setCls;
    int8_t clearCls;
};

struct BitTable
{
    const char *head;
    const BitRow *rows;
    int count;
    bool zeroIsGreen; // value 0 writes class 5 and appends nothing
};

const BitRow kAlarmInput0[] = {
    {0, "PO2 is hypoxic (too low)", nullptr, 2, -1},
    {1, "PO2 is unknown", nullptr, 2, -1},
    {2, "Predive was successfully completed", "Predive has not successfully completed", -1, 2},
    {3, nullptr, "PO2 Confidence bit #2 is cleared", -1, 2},
    {4, nullptr, "PO2 Confidence bit #1 is cleared", -1, 2},
    {5, "Ascending too fast", nullptr, 2, -1},
    {6, "Ascending OK", nullptr, -1, -1},
    {7, "Not ascending", nullptr, -1, -1},
};

const BitRow kAlarmInput1[] = {
    {0, "Mouthpiece OC", nullptr, -1, -1},
    {1, "Mouthpiece position unknown", nullptr, 2, -1},
    {2, "Sufficient Diluent to ascend in OC mode", nullptr, -1, -1},
    {3, "Insufficient Diluent to ascend in OC mode", nullptr, 2, -1},
    {4, "Diluent amount unknown", nullptr, 2, -1},
    {5, "PO2 is OK", "PO2 is not OK", -1, 2},
    {6, "PO2 deviation alarm", nullptr, 2, -1},
    {7, "PO2 hyperoxic (too high)", nullptr, 2, -1},
};

const BitRow kAlarmInput2[] = {
    {0, "CRA unknown", nullptr, 2, -1},
    {1, "CPU missing, reset underwater, depth sensor bad, HPO2 bad, HPDIL bad, or PO2 confidence low",
     nullptr, 2, -1},
    {2, "Maximum working depth exceeded OR Maximum TTS exceeded", nullptr, -1, -1},
    {3, "Diver is below ceiling", nullptr, -1, -1},
    {4, "Diver is at the ceiling", nullptr, -1, -1},
    {5, "Diver is above ceiling", nullptr, -1, -1},
    {6, "Ceiling is unknown", nullptr, 2, -1},
    {7, "Mouthpiece CC", nullptr, -1, -1},
};

const BitRow kAlarmInput3[] = {
    {0, "Unknown bit 0", nullptr, 7, -1},
    {1, "Adequate gas reserves", "Inadequate gas reserves", -1, 2},
    {2, "DECO activated", nullptr, -1, -1},
    {3, "Controlling resource is reversible (e.g. decompression)", nullptr, -1, -1},
    {4, "Dive mode", "Not in Dive mode", -1, -1},
    {5, "CRA OK", nullptr, -1, -1},
    {6, "CRA zero", nullptr, -1, -1},
    {7, "CRA close to zero", nullptr, -1, -1},
};

const BitRow kAlarmOutputHigh[] = {
    {0, "OC Icon lit", nullptr, -1, -1},
    {1, "Abort Icon lit", nullptr, 2, -1},
    {2, "Go Down Icon lit", nullptr, 2, -1},
    {3, "Go Up icon lit", nullptr, -1, -1},
    {4, "Audio alarm on", nullptr, 2, -1},
    {5, "Buddy LED on", nullptr, 2, -1},
    {6, "Vibrator on", nullptr, 2, -1},
    {7, "HUD LED on", nullptr, 2, -1},
};

// Tested from the top bit down; bit 0 means nothing here.
const BitRow kAlarmOutputLow[] = {
    {7, "OC Icon flashed", nullptr, -1, -1},
    {6, "Hand Icon lit", nullptr, 2, -1},
    {5, "DoNotDive Icon lit", nullptr, 2, -1},
    {4, "Alt HUD vibrator", nullptr, -1, -1},
    {3, "Alt Audio alarm", nullptr, -1, -1},
    {2, "System icon lit", nullptr, 2, -1},
    {1, "Alert icon lit", nullptr, 2, -1},
};

template <int N>
constexpr BitTable bitTable(const char *head, const BitRow (&rows)[N], bool zeroIsGreen)
{
    return BitTable{head, rows, N, zeroIsGreen};
}

const BitTable kInput0 = bitTable("Alarm input 0 changed. Value is in hex: %X", kAlarmInput0, false);
const BitTable kInput1 = bitTable("Alarm input 1 changed. Value is in hex: %X", kAlarmInput1, false);
const BitTable kInput2 = bitTable("Alarm input 2 changed. Value is in hex: %X", kAlarmInput2, false);
const BitTable kInput3 = bitTable("Alarm input 3 changed. Value is in hex: %X", kAlarmInput3, false);
const BitTable kOutputHigh = bitTable("Alarm most significant byte output changed. Value is in hex: %X",
                                      kAlarmOutputHigh, true);
const BitTable kOutputLow = bitTable("Alarm least significant byte output changed. Value is in hex: %X",
                                     kAlarmOutputLow, true);

const BitTable *bitTableOf(unsigned code)
{
    switch (code) {
    case 0xDD: return &kInput0;
    case 0xDE: return &kInput1;
    case 0xDF: return &kInput2;
    case 0xE0: return &kInput3;
    case 0xE2: return &kOutputHigh;
    case 0xEE: return &kOutputLow;
    default: return nullptr;
    }
}

void decodeBits(TextSink &out, int *severity, const BitTable &t, unsigned value)
{
    out.appendf(t.head, value);
    if (t.zeroIsGreen && value == 0) {
        *severity = 5;
        return;
    }
    for (int i = 0; i < t.count; ++i) {
        const BitRow &r = t.rows[i];
        const bool set = (value >> r.bit) & 1u;
        const char *text = set ? r.set : r.clear;
        const int cls = set ? r.setCls : r.clearCls;
        if (text) {
            out.append("; ");
            out.append(text);
        }
        if (cls >= 0)
            *severity = cls;
    }
}

void decodeSpecial(TextSink &out, int *severity, unsigned code, unsigned value)
{
    if (const BitTable *t = bitTableOf(code)) {
        decodeBits(out, severity, *t, value);
        return;
    }
    switch (code) {
    case 0x11: {
        static const char *const kSolenoid[4] = {"O2 Solenoid #1 fired", "O2 Solenoid #2 fired",
                                                 "O2 Calibration Solenoid fired",
                                                 "Diluent Calibration Solenoid fired"};
        out.append(kSolenoid[value & 3u]);
        out.appendf(" for %d ticks", int(value >> 2));
        break;
    }
    case 0x27:
        out.appendf("Water temperature = %g degC", (int(value) - 16) * 0.25);
        break;
    case 0x2A:
        out.appendf("The battery voltage = %0.3f", double(value * 7 + 2500) / 1000);
        break;
    case 0x48:
        if (value < 128)
            out.appendf("Weeks left until service required = %d", int(value));
        else
            out.appendf("Weeks past service date = %d", int(256 - value));
        break;
    case 0x85:
    case 0x86:
    case 0x87:
    case 0x88:
    case 0x89:
        out.appendf("Depreciated parameter set (%d:%d)", int(code), int(value));
        break;
    case 0xBE:
        out.appendf("User told not to dive because test %d failed: %s", int(value),
                    log_pdt_item_name(uint8_t(value)));
        *severity = 2;
        break;
    default:
        break;
    }
}

const Ev8Choice *findChoice(const Ev8Entry &e, unsigned value)
{
    for (int i = 0; i < e.choiceCount; ++i)
        if (e.choices[i].value == value)
            return &e.choices[i];
    return nullptr;
}

} // namespace
} // namespace logdecode

using namespace logdecode;

std::size_t log_event8_format(char *text, std::size_t size, int *severity, unsigned int code,
                              unsigned int value)
{
    int ignored;
    if (!severity)
        severity = &ignored;
    *severity = 0;
    if (!text || size == 0)
        return 0;
    TextSink out(text, size);
    code &= 0xFFu;
    value &= 0xFFu;
    const Ev8Entry &e = kEvent8Table[code];
    const int number = e.signedByte ? int(int8_t(uint8_t(value))) : int(value);
    switch (e.kind) {
    case Ev8Kind::None:
        out.appendf("Unknown event number %d value %d", int(code), int(value));
        *severity = 7;
        break;
    case Ev8Kind::Fixed:
        out.append(e.text);
        *severity = e.cls;
        break;
    case Ev8Kind::Int:
        out.appendf(e.text, number * int(e.factor));
        *severity = e.cls;
        break;
    case Ev8Kind::Real:
        out.appendf(e.text, number * e.factor);
        *severity = e.cls;
        break;
    case Ev8Kind::Choice:
    case Ev8Kind::Whole: {
        if (e.kind == Ev8Kind::Choice)
            out.append(e.text);
        const Ev8Choice *c = findChoice(e, value);
        out.append(c ? c->text : e.other);
        *severity = c ? c->cls : e.otherCls;
        break;
    }
    case Ev8Kind::Special:
        decodeSpecial(out, severity, code, value);
        break;
    }
    return out.wanted();
}

void log_event8_decode(char *text, int *severity, unsigned int code, unsigned int value)
{
    log_event8_format(text, kLogEvent8TextSize, severity, code, value);
}
