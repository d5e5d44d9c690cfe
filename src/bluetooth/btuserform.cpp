#include "bluetooth/btuserform.h"

namespace btuserform {

KavriUserRecords recordsOf(UnitSettingsRecord &r)
{
    KavriUserRecords out;
    out.real = {{0x00, &r.m_o2_max_pressure},  {0x01, &r.m_dil_max_pressure}, {0x02, &r.m_setpoint_surface},
                {0x03, &r.m_setpoint_depth},   {0x04, &r.m_dil_o2_fraction},  {0x05, &r.m_dil_he_fraction},
                {0x06, &r.m_o2_fraction},      {0x07, &r.m_counterlung},      {0x09, &r.m_max_depth_alarm},
                {0x0A, &r.m_o2_volume},        {0x0B, &r.m_dil_volume},       {0x0D, &r.m_rmv},
                {0x13, &r.m_gf_low},           {0x14, &r.m_gf_high}};
    out.integer = {{0x0E, &r.m_display_bits}, {0x11, &r.m_deco_enabled}, {0x12, &r.m_max_time_to_surface}};
    return out;
}

void storeEdits(const KavriUserForm &form, UnitSettingsRecord &record)
{
    for (unsigned f = 0; f < UnitSettingsRecord::FieldCount; ++f)
        record.setFieldValid(f, false);
    form.storeChanged(recordsOf(record));
}

bool hasWrites(const UnitSettingsRecord &record)
{
    for (unsigned f = 0; f < UnitSettingsRecord::FieldCount; ++f)
        if (record.isFieldValid(f))
            return true;
    return false;
}

} // namespace btuserform
