#pragma once
#include "core/valuerecords.h"

#include <QDataStream>
#include <cstdint>

// The 21 user settings of a Kavri unit as read and written over the Bluetooth
// register lines. Fields are numbered 0 to 20 in declaration order; each lives
// in one unit register (registerOfField). Real fields travel as the bit
// pattern of an IEEE-754 single, integer fields as the plain value.
// Fractions are held as 0 to 1.
class UnitSettingsRecord
{
public:
    static constexpr unsigned FieldCount = 21;
    static constexpr unsigned LastRegister = 0x14;
    // Registers outside the record that the polling task uses.
    static constexpr unsigned ServiceDateRegister = 0x71;
    static constexpr unsigned ClearTissueRegister = 0x99;

    UnitSettingsRecord() { clear(); }

    void clear();

    // The register of field 0..20, -1 above that.
    static int registerOfField(unsigned field);
    // The field held in register 0..0x14, -1 for any other register.
    static int fieldOfRegister(unsigned reg);
    static bool isRealField(unsigned field);

    bool isValid(unsigned reg) const;
    uint32_t rawValue(unsigned reg) const;
    // Decodes raw into the register's field, valid and not changed; registers
    // above 0x14 are ignored.
    void setRaw(unsigned reg, uint32_t raw);

    // True when every field valid in written is valid here with the same
    // value (a real one to within the last digits a unit may round away).
    bool holds(const UnitSettingsRecord &written) const;

    // By field number (0..20); out-of-range fields read as not valid.
    bool isFieldValid(unsigned field) const;
    void setFieldValid(unsigned field, bool valid);

    m_float m_o2_max_pressure;   // 0  reg 0x00, bar
    m_float m_o2_volume;         // 1  reg 0x0A, litres
    m_float m_o2_fraction;       // 2  reg 0x06
    m_float m_reg0c;             // 3  reg 0x0C, not edited by the tool
    m_float m_dil_max_pressure;  // 4  reg 0x01, bar
    m_float m_dil_volume;        // 5  reg 0x0B, litres
    m_float m_dil_o2_fraction;   // 6  reg 0x04
    m_float m_dil_he_fraction;   // 7  reg 0x05
    m_float m_setpoint_surface;  // 8  reg 0x02, bar
    m_float m_setpoint_depth;    // 9  reg 0x03, bar
    m_float m_counterlung;       // 10 reg 0x07, litres
    m_float m_reg08;             // 11 reg 0x08, not edited by the tool
    m_float m_rmv;               // 12 reg 0x0D, litres
    m_float m_max_depth_alarm;   // 13 reg 0x09, metres
    m_uint m_deco_enabled;       // 14 reg 0x11, 1 or 0
    m_uint m_max_time_to_surface; // 15 reg 0x12, minutes
    m_uint m_display_bits;       // 16 reg 0x0E
    m_uint m_reg0f;              // 17 reg 0x0F, not edited by the tool
    m_uint m_reg10;              // 18 reg 0x10, not edited by the tool
    m_float m_gf_low;            // 19 reg 0x13
    m_float m_gf_high;           // 20 reg 0x14

private:
    m_float *realField(unsigned field);
    const m_float *realField(unsigned field) const;
    m_uint *intField(unsigned field);
    const m_uint *intField(unsigned field) const;
};

QDataStream &operator<<(QDataStream &s, const UnitSettingsRecord &r);
QDataStream &operator>>(QDataStream &s, UnitSettingsRecord &r);

// A second record of the same kind for 19 unit values addressed by the ids
// 100 to 118: ids 100, 101, 104 and 113 to 118 are unsigned, the others
// real (float bits on the line). Kept for completeness of the record set.
class UnitSystemRecord
{
public:
    static constexpr unsigned FieldCount = 19;
    static constexpr unsigned FirstId = 100;

    UnitSystemRecord() { clear(); }
    void clear();

    // The id of field 0..18, -1 above that.
    static int registerOfField(unsigned field);
    static bool isUnsignedId(unsigned id);

    bool isValid(unsigned id) const;
    uint32_t rawValue(unsigned id) const;
    void setRaw(unsigned id, uint32_t raw);

    // One value record per id; only the one of the id's type is used.
    m_float m_real[FieldCount];
    m_uint m_unsigned[FieldCount];
};

QDataStream &operator<<(QDataStream &s, const UnitSystemRecord &r);
QDataStream &operator>>(QDataStream &s, UnitSystemRecord &r);
