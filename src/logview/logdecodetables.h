#pragma once

#include <cstdint>

// Entry tables of the log entry decoders. The table sources were transcribed once from
// the units' event documentation; the decoders only read them.
namespace logdecode {

// ---- 8-bit events -----------------------------------------------------------------

enum class Ev8Kind : uint8_t {
    None,    // no entry: "Unknown event number ..."
    Fixed,   // text alone, the value is ignored
    Int,     // format with one integer: the value times a whole factor
    Real,    // format with one double: the value times a factor
    Choice,  // label followed by a text chosen by the value
    Whole,   // the value chooses the whole text
    Special, // built in code
};

struct Ev8Choice
{
    uint8_t value;
    uint8_t cls;
    const char *text;
};

struct Ev8Entry
{
    Ev8Kind kind;
    uint8_t cls;         // class of Fixed, Int and Real entries
    const char *text;    // fixed text, format or label
    double factor;       // Int and Real
    bool signedByte;     // the value is read as -128..127
    const Ev8Choice *choices;
    uint8_t choiceCount;
    const char *other;   // text for values without a choice of their own
    uint8_t otherCls;
};

extern const Ev8Entry kEvent8Table[256];

// ---- 16-bit entries ---------------------------------------------------------------

// How the value fills an entry's format.
enum class E16Shape : uint8_t {
    None,    // no entry
    D,       // one signed integer
    U,       // one unsigned integer (%u, %X, %x with any width)
    G,       // one float taken from the value's bits
    DX,      // the value twice: signed, then hexadecimal
    Time,    // hexadecimal value, then its date text
    Special, // built in code
    PodG,    // pod number, then the float value
    PodD,    // pod number, then the signed value
    PodU,    // pod number, then the unsigned value
};

struct E16Entry
{
    const char *fmt;
    E16Shape shape;
    uint8_t cls;
};

extern const E16Entry kG2Events[0x0276 - 0x0100];
extern const E16Entry kG2Header[0x504D - 0x5000];
extern const E16Entry kQ44Unit[0x808E - 0x8000];
extern const E16Entry kXmlRecord[0xE033 - 0xE000];
// One format per quantity; the pod number is the first conversion.
extern const E16Entry kSnibPods[23];
extern const E16Entry kTornibPods[25];

} // namespace logdecode
