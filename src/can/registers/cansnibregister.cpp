#include "can/registers/cansnibregister.h"

#include "can/registers/canregistercache_p.h"

namespace {
using F = regcache::Field<CanSnibRegister>;
using C = CanSnibRegister;

const F kTable[] = {
    {14, &C::m_cal_o2_fraction, nullptr, true, 0.99},
    {15, &C::m_cal_mv, nullptr, true, 55.0},
};
} // namespace

CanSnibRegister::CanSnibRegister(QObject *parent) : QObject(parent)
{
    regcache::construct(*this, kTable);
    m_index = 0;
    set_defaults();
    regcache::connectTimer(*this);
}

CanSnibRegister::~CanSnibRegister() = default;

void CanSnibRegister::trigger_timer() { regcache::restartTimer(*this); }
void CanSnibRegister::trigger_timer_timeout() { regcache::burstEnded(*this); }

void CanSnibRegister::parse_register(uint8_t TA, uint16_t reg, uint32_t value)
{
    regcache::parse(*this, kTable, TA == uint8_t(m_index + 0x11), reg, value);
}

QList<quint32> CanSnibRegister::read_list()
{
    m_parsed = 0;
    return {14, 15};
}

QMap<quint32, quint32> CanSnibRegister::changed_registers() const { return regcache::changedMap(*this, kTable); }
QMap<quint32, quint32> CanSnibRegister::all_registers() const { return regcache::allMap(*this, kTable); }
void CanSnibRegister::clear_changed() { regcache::clearChanged(*this, kTable); }
void CanSnibRegister::invalidate() { regcache::invalidate(*this, kTable); }
void CanSnibRegister::clear_all() { regcache::clearAll(*this, kTable); }

void CanSnibRegister::set_defaults()
{
    regcache::applyDefaults(*this, kTable);
    emit s_value_updated(this);
}

CanSnibRegister &CanSnibRegister::operator=(const CanSnibRegister &other)
{
    if (this != &other)
        regcache::copy(*this, other, kTable);
    return *this;
}

QDataStream &operator<<(QDataStream &s, const CanSnibRegister &r)
{
    return regcache::writeCache(s, r, kTable, {r.m_parsed});
}

QDataStream &operator>>(QDataStream &s, CanSnibRegister &r)
{
    return regcache::readCache(s, r, kTable, {&r.m_parsed});
}

QDebug operator<<(QDebug d, const CanSnibRegister &r)
{
    d << "CanSnibRegister" << regcache::timerText(r.m_trigger_timer);
    return d;
}
