#include "can/registers/canq44mainregisters.h"

#include "can/registers/canregistercache_p.h"

namespace {
using F = regcache::Field<CanQ44MainRegisters>;
using C = CanQ44MainRegisters;

// Storage order. The board has no default values.
const F kTable[] = {
    {0, nullptr, &C::m_reg0, false, 0},
    {1, nullptr, &C::m_serial, false, 0},
    {10, nullptr, &C::m_timezone, false, 0},
    {11, nullptr, &C::m_rotate_screen, false, 0},
    {16, nullptr, &C::m_backlight_high, false, 0},
    {17, nullptr, &C::m_backlight_low, false, 0},
    {18, nullptr, &C::m_backlight_dim, false, 0},
    {19, nullptr, &C::m_dim_timeout, false, 0},
    {20, nullptr, &C::m_autoshutdown, false, 0},
    {70, nullptr, &C::m_reg70, false, 0},
    {71, nullptr, &C::m_reg71, false, 0},
    {120, nullptr, &C::m_dil1_available, false, 0},
    {121, nullptr, &C::m_dil1_enable, false, 0},
    {122, nullptr, &C::m_reg122, false, 0},
    {123, nullptr, &C::m_reg123, false, 0},
    {124, nullptr, &C::m_dil1_o2_frac, false, 0},
    {125, nullptr, &C::m_dil1_he_frac, false, 0},
    {126, nullptr, &C::m_reg126, false, 0},
    {127, nullptr, &C::m_dil1_fo2_alarm, false, 0},
    {130, nullptr, &C::m_dil2_available, false, 0},
    {131, nullptr, &C::m_dil2_enable, false, 0},
    {132, nullptr, &C::m_reg132, false, 0},
    {133, nullptr, &C::m_reg133, false, 0},
    {134, nullptr, &C::m_dil2_o2_frac, false, 0},
    {135, nullptr, &C::m_dil2_he_frac, false, 0},
    {136, nullptr, &C::m_reg136, false, 0},
    {137, nullptr, &C::m_dil2_fo2_alarm, false, 0},
};

// What the board reports about itself (its serial number, its own words and
// which diluents it offers) is never written back.
bool writable(const F &e)
{
    switch (e.reg) {
    case 0: case 1: case 70: case 71: case 120: case 130:
        return false;
    default:
        return true;
    }
}
} // namespace

CanQ44MainRegisters::CanQ44MainRegisters(QObject *parent) : QObject(parent)
{
    regcache::construct(*this, kTable);
    set_defaults(true);
    regcache::connectTimer(*this);
}

CanQ44MainRegisters::~CanQ44MainRegisters() = default;

void CanQ44MainRegisters::trigger_timer() { regcache::restartTimer(*this); }
void CanQ44MainRegisters::trigger_timer_timeout() { regcache::burstEnded(*this); }

void CanQ44MainRegisters::parse_register(uint8_t TA, uint16_t reg, uint32_t value)
{
    regcache::parse(*this, kTable, TA == NODE, reg, value);
}

QList<quint32> CanQ44MainRegisters::read_list()
{
    m_parsed = 0;
    return {0, 1, 10, 11, 16, 17, 18, 19, 20, 70, 71, 120, 121, 122, 123, 124, 125, 126, 127,
            130, 131, 132, 133, 134, 135, 136, 137};
}

QMap<quint32, quint32> CanQ44MainRegisters::changed_registers() const
{
    QMap<quint32, quint32> map;
    for (const F &e : kTable)
        if (writable(e) && regcache::changed(*this, e))
            map.insert(e.reg, regcache::raw(*this, e));
    return map;
}

QMap<quint32, quint32> CanQ44MainRegisters::all_registers() const
{
    // A diluent group counts only when the board says it offers it.
    const bool dil1 = m_dil1_available.valid && m_dil1_available.value != 0;
    const bool dil2 = m_dil2_available.valid && m_dil2_available.value != 0;
    QMap<quint32, quint32> map;
    for (const F &e : kTable) {
        if (!writable(e))
            continue;
        if (e.reg >= 121 && e.reg <= 127 && !dil1)
            continue;
        if (e.reg >= 131 && e.reg <= 137 && !dil2)
            continue;
        map.insert(e.reg, regcache::raw(*this, e));
    }
    return map;
}

void CanQ44MainRegisters::clear_changed() { regcache::clearChanged(*this, kTable); }
void CanQ44MainRegisters::invalidate() { regcache::invalidate(*this, kTable); }
void CanQ44MainRegisters::clear_all() { regcache::clearAll(*this, kTable); }

void CanQ44MainRegisters::set_defaults(bool)
{
    // The board has no default values: its defaults are an empty cache.
    clear_all();
    m_parsed = 0;
    emit s_value_updated(this);
}

CanQ44MainRegisters &CanQ44MainRegisters::operator=(const CanQ44MainRegisters &other)
{
    if (this != &other)
        regcache::copy(*this, other, kTable);
    return *this;
}
