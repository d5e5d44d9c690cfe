#include "can/registers/canq44registers.h"

#include "can/registers/canregistercache_p.h"

namespace {
using F = regcache::Field<CanQ44Registers>;
using C = CanQ44Registers;

// Serial number and register 1 belong to the board and have no default.
const F kTable[] = {
    {0, nullptr, &C::m_serial, false, 0},
    {1, nullptr, &C::m_reg1, false, 0},
    {7, nullptr, &C::m_push_on_time, true, 100},
    {8, nullptr, &C::m_push_off_time, true, 8000},
    {14, nullptr, &C::m_key_missing, true, 200},
    {15, nullptr, &C::m_key_invalid, true, 5000},
    {16, nullptr, &C::m_key_up_on, true, 950},
    {17, nullptr, &C::m_key_up_off, true, 1200},
    {18, nullptr, &C::m_key_down_on, true, 950},
    {19, nullptr, &C::m_key_down_off, true, 1200},
};
} // namespace

CanQ44Registers::CanQ44Registers(QObject *parent) : QObject(parent)
{
    regcache::construct(*this, kTable);
    m_buhlmann = 0;
    set_defaults(true);
    regcache::connectTimer(*this);
}

CanQ44Registers::~CanQ44Registers() = default;

void CanQ44Registers::trigger_timer() { regcache::restartTimer(*this); }
void CanQ44Registers::trigger_timer_timeout() { regcache::burstEnded(*this); }

void CanQ44Registers::parse_register(uint8_t TA, uint16_t reg, uint32_t value)
{
    regcache::parse(*this, kTable, TA == NODE, reg, value);
}

QList<quint32> CanQ44Registers::read_list(bool buhlmann)
{
    m_parsed = 0;
    m_buhlmann = buhlmann ? 1 : 0;
    return {0, 1, 7, 8, 14, 15, 16, 17, 18, 19};
}

QMap<quint32, quint32> CanQ44Registers::changed_registers() const { return regcache::changedMap(*this, kTable); }
QMap<quint32, quint32> CanQ44Registers::all_registers() const { return regcache::allMap(*this, kTable); }
void CanQ44Registers::clear_changed() { regcache::clearChanged(*this, kTable); }

void CanQ44Registers::invalidate()
{
    m_buhlmann = 0;
    regcache::invalidate(*this, kTable);
}

void CanQ44Registers::clear_all()
{
    m_buhlmann = 0;
    regcache::clearAll(*this, kTable);
}

void CanQ44Registers::set_defaults(bool)
{
    m_buhlmann = 0;
    m_serial.changed = 0;
    m_reg1.changed = 0;
    regcache::applyDefaults(*this, kTable);
    emit s_value_updated(this);
}

CanQ44Registers &CanQ44Registers::operator=(const CanQ44Registers &other)
{
    if (this != &other) {
        regcache::copy(*this, other, kTable);
        m_buhlmann = other.m_buhlmann;
    }
    return *this;
}

QDataStream &operator<<(QDataStream &s, const CanQ44Registers &r)
{
    return regcache::writeCache(s, r, kTable, {r.m_parsed, r.m_buhlmann});
}

QDataStream &operator>>(QDataStream &s, CanQ44Registers &r)
{
    return regcache::readCache(s, r, kTable, {&r.m_parsed, &r.m_buhlmann});
}

QDebug operator<<(QDebug d, const CanQ44Registers &r)
{
    d << "CanQ44Registers" << regcache::timerText(r.m_trigger_timer);
    return d;
}
