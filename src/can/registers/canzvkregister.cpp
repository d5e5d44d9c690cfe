#include "can/registers/canzvkregister.h"

#include "can/registers/canregistercache_p.h"

namespace {
using F = regcache::Field<CanZvkRegister>;
using C = CanZvkRegister;

// Storage order; register 14 gets its default from set_defaults' argument.
const F kTable[] = {
    {2, &C::m_setpoint_surface, nullptr, true, 0.5},
    {3, &C::m_setpoint_depth, nullptr, true, 1.2},
    {113, nullptr, &C::m_service_date, false, 0},
    {17, nullptr, &C::m_deco_enable, true, 0},
    {18, nullptr, &C::m_max_tts, true, 20},
    {6, &C::m_o2tank_o2_fraction, nullptr, true, 0.99},
    {10, &C::m_o2tank_volume, nullptr, true, 3.0},
    {0, &C::m_o2tank_max_pressure, nullptr, true, 130.0},
    {4, &C::m_diltank_o2_fraction, nullptr, true, 0.21},
    {5, &C::m_diltank_he_fraction, nullptr, true, 0.0},
    {156, &C::m_reg156, nullptr, true, 0.21},
    {157, &C::m_reg157, nullptr, true, 0.0},
    {154, &C::m_reg154, nullptr, true, 0.21},
    {155, &C::m_reg155, nullptr, true, 0.0},
    {11, &C::m_diltank_volume, nullptr, true, 3.0},
    {1, &C::m_diltank_max_pressure, nullptr, true, 200.0},
    {9, &C::m_max_depth, nullptr, true, 60.0},
    {7, &C::m_counterlung_volume, nullptr, true, 6.2},
    {8, &C::m_reg8, nullptr, true, 3.8},
    {13, &C::m_rmv, nullptr, true, 30.0},
    {12, &C::m_reg12, nullptr, true, 0.5},
    {14, nullptr, &C::m_display_flags, false, 0},
    {15, nullptr, &C::m_reg15, true, 2580},
    {16, nullptr, &C::m_reg16, true, 17930},
    {19, &C::m_gf_low, nullptr, true, 0.4},
    {20, &C::m_gf_high, nullptr, true, 0.7},
};
} // namespace

CanZvkRegister::CanZvkRegister(QObject *parent, int node) : QObject(parent)
{
    regcache::construct(*this, kTable);
    m_buhlmann = 0;
    m_node = uint8_t(node);
    set_defaults(true);
    regcache::connectTimer(*this);
}

CanZvkRegister::~CanZvkRegister() = default;

void CanZvkRegister::trigger_timer() { regcache::restartTimer(*this); }
void CanZvkRegister::trigger_timer_timeout() { regcache::burstEnded(*this); }

void CanZvkRegister::parse_register(uint8_t TA, uint16_t reg, uint32_t value)
{
    regcache::parse(*this, kTable, TA == m_node, reg, value);
}

QList<quint32> CanZvkRegister::read_list(bool buhlmann)
{
    m_parsed = 0;
    m_buhlmann = buhlmann ? 1 : 0;
    QList<quint32> list{2, 3, 113, 17, 18, 0, 10, 6, 1, 11, 4, 5, 156, 157, 154, 155, 9, 7, 8, 13, 12, 14, 15, 16};
    if (buhlmann)
        list << 19 << 20;
    return list;
}

QMap<quint32, quint32> CanZvkRegister::changed_registers() const { return regcache::changedMap(*this, kTable); }
QMap<quint32, quint32> CanZvkRegister::all_registers() const { return regcache::allMap(*this, kTable); }
void CanZvkRegister::clear_changed() { regcache::clearChanged(*this, kTable); }

void CanZvkRegister::invalidate()
{
    m_buhlmann = 0;
    regcache::invalidate(*this, kTable);
}

void CanZvkRegister::clear_all()
{
    m_buhlmann = 0;
    regcache::clearAll(*this, kTable);
}

void CanZvkRegister::set_defaults(bool eu)
{
    m_buhlmann = 0;
    regcache::applyDefaults(*this, kTable);
    m_display_flags.set(eu ? 7u : 0u);
    emit s_value_updated(this);
}

CanZvkRegister &CanZvkRegister::operator=(const CanZvkRegister &other)
{
    if (this != &other) {
        regcache::copy(*this, other, kTable);
        m_buhlmann = other.m_buhlmann;
    }
    return *this;
}

QDataStream &operator<<(QDataStream &s, const CanZvkRegister &r)
{
    return regcache::writeCache(s, r, kTable, {r.m_parsed, r.m_buhlmann});
}

QDataStream &operator>>(QDataStream &s, CanZvkRegister &r)
{
    return regcache::readCache(s, r, kTable, {&r.m_parsed, &r.m_buhlmann});
}

QDebug operator<<(QDebug d, const CanZvkRegister &r)
{
    d << "CanZvkRegister" << regcache::timerText(r.m_trigger_timer);
    return d;
}
