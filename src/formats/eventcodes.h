#pragma once
#include <QtGlobal>

// Event codes of the unit logs that the tool reads by name. Backpack-controller
// codes sit below 0x8000, the Q44's from 0x8000 up; a few are shared.
namespace EventCode {

// Shared by both families.
constexpr quint16 LogNumber = 0x0100;     // backpack: first event; Q44: second event; after a Q44 dive start: dive number
constexpr quint16 PreDiveTest = 0x0105;   // pre-dive-test result: low 16 bits step, high 16 bits result
constexpr quint16 SystemState = 0x0106;   // system state change, new state in bits 8..15
constexpr quint16 Depth = 0x0129;         // float, metres
constexpr quint16 SecondaryClock = 0x01B4; // u32 unit clock, seconds since 2000
constexpr quint16 EndOfLog = 0xFFFF;      // with value 0xFFFFFFFF: the entries after it are unused

// Backpack controller.
constexpr quint16 Ceiling = 0x014F;       // float, decompression ceiling
constexpr quint16 DiveState = 0x01BB;     // DiveStarts or DiveEnded
constexpr quint16 PrimaryClock = 0x01E8;  // u32 unit clock, seconds since 2000
constexpr quint16 Firmware = 0x5001;
constexpr quint16 Serial = 0x5002;        // 0xFFFFFFFF when the unit has none
constexpr quint16 IdWord1 = 0x5034;       // identifier words 1 to 4: 0x5034..0x5037

constexpr qint32 DiveStarts = 0;
constexpr qint32 DiveEnded = 1;

// Q44.
constexpr quint16 Q44Marker = 0x8000;     // Q44LogStart, Q44SingleDiveLogStart (dive start) or Q44DiveEnded
constexpr quint16 Q44Firmware = 0x8001;
constexpr quint16 Q44Depth = 0x8008;      // float, metres
constexpr quint16 Q44DiveClock = 0x800A;  // u32 unit clock at a single-dive log's dive start
constexpr quint16 Q44Clock = 0x800D;      // u32 unit clock (decompression clock)
constexpr quint16 Q44SurfacePressure = 0x800F;
constexpr quint16 Q44Ceiling = 0x8019;    // float, decompression ceiling
constexpr quint16 Q44Serial = 0x8050;
constexpr quint16 Q44LogClock = 0x8051;   // u32 unit clock, the download name's first time entry
constexpr quint16 Q44IdWord1 = 0x8056;    // identifier words 1 to 4: 0x8056..0x8059
constexpr quint16 Q44DecoEnable = 0x8061;
constexpr quint16 Q44DecoModel = 0x8062;
constexpr quint16 Q44Gfe = 0x8065;
constexpr quint16 Q44Gfl = 0x8067;        // float
constexpr quint16 Q44Gfh = 0x8068;        // float
constexpr quint16 Q44DiveMode = 0x8073;
constexpr quint16 Q44DiveFlag = 0x8074;

// Values of Q44Marker: the first event of a multi-dive log, a dive start (also
// the first event of a single-dive log) and a dive end.
constexpr qint32 Q44LogStart = 1;
constexpr qint32 Q44DiveStarts = 10;
constexpr qint32 Q44DiveEnded = 11;

} // namespace EventCode
