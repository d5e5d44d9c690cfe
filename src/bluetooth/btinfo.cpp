#include "bluetooth/btinfo.h"

BtInfo::BtInfo(QObject *parent) : QObject(parent), BtInfoValues()
{
}

BtInfo::BtInfo(const BtInfo &other) : QObject(nullptr), BtInfoValues(other)
{
}

BtInfo &BtInfo::operator=(const BtInfo &other)
{
    if (this != &other)
        static_cast<BtInfoValues &>(*this) = other;
    return *this;
}

void BtInfo::clear()
{
    static_cast<BtInfoValues &>(*this) = BtInfoValues();
}

namespace {
// Visits every streamed value in declaration order with the same functor, so
// the writer and the reader cannot drift apart.
template <typename Info, typename F>
void forEachStreamed(Info &i, F &&f)
{
    f(i.m_zvk_serial); f(i.m_zvk_version); f(i.m_zvk_boot0); f(i.m_zvk_bl2_version);
    f(i.m_zvk_bl2_value1); f(i.m_zvk_identity); f(i.m_zvk_boot2); f(i.m_gf_bits);
    f(i.m_sys0); f(i.m_sys1); f(i.m_sys2); f(i.m_hp_o2); f(i.m_hp_dil); f(i.m_po2_0); f(i.m_po2_1);
    f(i.m_ambient_pressure); f(i.m_depth1); f(i.m_alarm0); f(i.m_alarm1); f(i.m_unit_time);
    f(i.m_zvk2_serial); f(i.m_zvk2_version); f(i.m_zvk2_boot0); f(i.m_zvk2_bl2_version);
    f(i.m_zvk2_bl2_value1); f(i.m_zvk2_identity); f(i.m_zvk2_boot2); f(i.m_zvk2_boot3);
    f(i.m_hud.identity); f(i.m_hud.version); f(i.m_mouthpiece_state); f(i.m_hud1); f(i.m_hud2);
    f(i.m_display2.identity); f(i.m_display2.version); f(i.m_display1.identity); f(i.m_display1.version);
    f(i.m_lcd0); f(i.m_wet_switch); f(i.m_lcd2); f(i.m_temperature);
    f(i.m_battery.identity); f(i.m_battery.version); f(i.m_battery_key_type); f(i.m_rtc);
    f(i.m_soc); f(i.m_voltage); f(i.m_soc2); f(i.m_soc3);
    for (auto &snib : i.m_snib) {
        f(snib.identity);
        f(snib.version);
    }
    f(i.m_q44_power.identity); f(i.m_q44_power.version);
}
} // namespace

QDataStream &operator<<(QDataStream &s, const BtInfo &info)
{
    s << false << info.m_version_text << info.m_unit_text << info.m_bt_text;
    forEachStreamed(info, [&s](const auto &v) { s << v; });
    return s;
}

QDataStream &operator>>(QDataStream &s, BtInfo &info)
{
    bool flag = false;
    info.clear();
    s >> flag >> info.m_version_text >> info.m_unit_text >> info.m_bt_text;
    forEachStreamed(info, [&s](auto &v) { s >> v; });
    return s;
}
