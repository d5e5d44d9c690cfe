#include "bluetooth/unitsettingsrecord.h"

#include <algorithm>
#include <cmath>

#include <cstring>

namespace {
// Register of each field, in field order.
constexpr uint8_t kRegisterOfField[UnitSettingsRecord::FieldCount] = {
    0x00, 0x0A, 0x06, 0x0C, 0x01, 0x0B, 0x04, 0x05, 0x02, 0x03, 0x07,
    0x08, 0x0D, 0x09, 0x11, 0x12, 0x0E, 0x0F, 0x10, 0x13, 0x14};

float floatFromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
} // namespace

void UnitSettingsRecord::clear()
{
    for (unsigned f = 0; f < FieldCount; ++f) {
        if (m_float *r = realField(f))
            r->clear();
        else if (m_uint *u = intField(f))
            u->clear();
    }
}

int UnitSettingsRecord::registerOfField(unsigned field)
{
    return field < FieldCount ? kRegisterOfField[field] : -1;
}

int UnitSettingsRecord::fieldOfRegister(unsigned reg)
{
    for (unsigned f = 0; f < FieldCount; ++f)
        if (kRegisterOfField[f] == reg)
            return int(f);
    return -1;
}

bool UnitSettingsRecord::isRealField(unsigned field)
{
    return field <= 13 || field == 19 || field == 20;
}

m_float *UnitSettingsRecord::realField(unsigned field)
{
    return const_cast<m_float *>(static_cast<const UnitSettingsRecord *>(this)->realField(field));
}

const m_float *UnitSettingsRecord::realField(unsigned field) const
{
    const m_float *fields[] = {&m_o2_max_pressure, &m_o2_volume,      &m_o2_fraction,
                               &m_reg0c,           &m_dil_max_pressure, &m_dil_volume,
                               &m_dil_o2_fraction, &m_dil_he_fraction, &m_setpoint_surface,
                               &m_setpoint_depth,  &m_counterlung,     &m_reg08,
                               &m_rmv,             &m_max_depth_alarm};
    if (field <= 13)
        return fields[field];
    if (field == 19)
        return &m_gf_low;
    if (field == 20)
        return &m_gf_high;
    return nullptr;
}

m_uint *UnitSettingsRecord::intField(unsigned field)
{
    return const_cast<m_uint *>(static_cast<const UnitSettingsRecord *>(this)->intField(field));
}

const m_uint *UnitSettingsRecord::intField(unsigned field) const
{
    const m_uint *fields[] = {&m_deco_enabled, &m_max_time_to_surface, &m_display_bits, &m_reg0f, &m_reg10};
    if (field >= 14 && field <= 18)
        return fields[field - 14];
    return nullptr;
}

bool UnitSettingsRecord::isFieldValid(unsigned field) const
{
    if (const m_float *r = realField(field))
        return r->valid;
    if (const m_uint *u = intField(field))
        return u->valid;
    return false;
}

void UnitSettingsRecord::setFieldValid(unsigned field, bool valid)
{
    if (m_float *r = realField(field))
        r->valid = valid;
    else if (m_uint *u = intField(field))
        u->valid = valid;
}

bool UnitSettingsRecord::isValid(unsigned reg) const
{
    const int field = fieldOfRegister(reg);
    return field >= 0 && isFieldValid(unsigned(field));
}

uint32_t UnitSettingsRecord::rawValue(unsigned reg) const
{
    const int field = fieldOfRegister(reg);
    if (field < 0)
        return 0;
    if (const m_float *r = realField(unsigned(field)))
        return r->raw();
    return intField(unsigned(field))->get();
}

bool UnitSettingsRecord::holds(const UnitSettingsRecord &written) const
{
    for (unsigned field = 0; field < FieldCount; ++field) {
        if (!written.isFieldValid(field))
            continue;
        if (!isFieldValid(field))
            return false;
        if (const m_float *w = written.realField(field)) {
            const double want = w->value;
            const double have = realField(field)->value;
            if (!(std::fabs(have - want) <= 1e-4 * std::max(1.0, std::fabs(want))))
                return false;
        } else if (written.intField(field)->value != intField(field)->value) {
            return false;
        }
    }
    return true;
}

void UnitSettingsRecord::setRaw(unsigned reg, uint32_t raw)
{
    const int field = fieldOfRegister(reg);
    if (field < 0)
        return;
    if (m_float *r = realField(unsigned(field)))
        r->set(floatFromBits(raw), true, false);
    else
        intField(unsigned(field))->set(raw);
}

QDataStream &operator<<(QDataStream &s, const UnitSettingsRecord &r)
{
    s << r.m_o2_max_pressure << r.m_o2_volume << r.m_o2_fraction << r.m_reg0c << r.m_dil_max_pressure
      << r.m_dil_volume << r.m_dil_o2_fraction << r.m_dil_he_fraction << r.m_setpoint_surface
      << r.m_setpoint_depth << r.m_counterlung << r.m_reg08 << r.m_rmv << r.m_max_depth_alarm
      << r.m_deco_enabled << r.m_max_time_to_surface << r.m_display_bits << r.m_reg0f << r.m_reg10
      << r.m_gf_low << r.m_gf_high;
    return s;
}

QDataStream &operator>>(QDataStream &s, UnitSettingsRecord &r)
{
    r.clear();
    s >> r.m_o2_max_pressure >> r.m_o2_volume >> r.m_o2_fraction >> r.m_reg0c >> r.m_dil_max_pressure
        >> r.m_dil_volume >> r.m_dil_o2_fraction >> r.m_dil_he_fraction >> r.m_setpoint_surface
        >> r.m_setpoint_depth >> r.m_counterlung >> r.m_reg08 >> r.m_rmv >> r.m_max_depth_alarm
        >> r.m_deco_enabled >> r.m_max_time_to_surface >> r.m_display_bits >> r.m_reg0f >> r.m_reg10
        >> r.m_gf_low >> r.m_gf_high;
    return s;
}

void UnitSystemRecord::clear()
{
    for (unsigned f = 0; f < FieldCount; ++f) {
        m_real[f].clear();
        m_unsigned[f].clear();
    }
}

int UnitSystemRecord::registerOfField(unsigned field)
{
    return field < FieldCount ? int(FirstId + field) : -1;
}

bool UnitSystemRecord::isUnsignedId(unsigned id)
{
    return id == 100 || id == 101 || id == 104 || (id >= 113 && id <= 118);
}

bool UnitSystemRecord::isValid(unsigned id) const
{
    if (id < FirstId || id >= FirstId + FieldCount)
        return false;
    const unsigned f = id - FirstId;
    return isUnsignedId(id) ? m_unsigned[f].valid : m_real[f].valid;
}

uint32_t UnitSystemRecord::rawValue(unsigned id) const
{
    if (id < FirstId || id >= FirstId + FieldCount)
        return 0;
    const unsigned f = id - FirstId;
    return isUnsignedId(id) ? m_unsigned[f].get() : m_real[f].raw();
}

void UnitSystemRecord::setRaw(unsigned id, uint32_t raw)
{
    if (id < FirstId || id >= FirstId + FieldCount)
        return;
    const unsigned f = id - FirstId;
    if (isUnsignedId(id))
        m_unsigned[f].set(raw);
    else
        m_real[f].set(floatFromBits(raw), true, false);
}

QDataStream &operator<<(QDataStream &s, const UnitSystemRecord &r)
{
    for (unsigned f = 0; f < UnitSystemRecord::FieldCount; ++f) {
        if (UnitSystemRecord::isUnsignedId(UnitSystemRecord::FirstId + f))
            s << r.m_unsigned[f];
        else
            s << r.m_real[f];
    }
    return s;
}

QDataStream &operator>>(QDataStream &s, UnitSystemRecord &r)
{
    r.clear();
    for (unsigned f = 0; f < UnitSystemRecord::FieldCount; ++f) {
        if (UnitSystemRecord::isUnsignedId(UnitSystemRecord::FirstId + f))
            s >> r.m_unsigned[f];
        else
            s >> r.m_real[f];
    }
    return s;
}
