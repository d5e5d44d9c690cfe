#include "can/registers/canzvkfactoryregister.h"

#include "can/registers/canregistercache_p.h"

namespace {
using F = regcache::Field<CanZvkFactoryRegister>;
using C = CanZvkFactoryRegister;

const F kTable[] = {
    {100, nullptr, &C::m_id, true, 4294967295.0},
    {113, nullptr, &C::m_service_date, true, 0},
    {101, nullptr, &C::m_adc1_value, true, 775},
    {102, &C::m_adc1_mv, nullptr, true, 10.5},
    {103, &C::m_adc1_gain, nullptr, true, 0.0125},
    {104, nullptr, &C::m_adc2_value, true, 775},
    {105, &C::m_adc2_mv, nullptr, true, 10.5},
    {106, &C::m_adc2_gain, nullptr, true, 0.0125},
    {151, nullptr, &C::m_reg_flag, true, 0},
};
} // namespace

CanZvkFactoryRegister::CanZvkFactoryRegister(QObject *parent, int node) : QObject(parent)
{
    regcache::construct(*this, kTable);
    m_node = uint8_t(node);
    set_defaults();
    regcache::connectTimer(*this);
}

CanZvkFactoryRegister::~CanZvkFactoryRegister() = default;

void CanZvkFactoryRegister::trigger_timer() { regcache::restartTimer(*this); }
void CanZvkFactoryRegister::trigger_timer_timeout() { regcache::burstEnded(*this); }

void CanZvkFactoryRegister::parse_register(uint8_t TA, uint16_t reg, uint32_t value)
{
    regcache::parse(*this, kTable, TA == m_node, reg, value);
}

QList<quint32> CanZvkFactoryRegister::read_list()
{
    m_parsed = 0;
    return {100, 113, 101, 102, 103, 104, 105, 106, 151};
}

QMap<quint32, quint32> CanZvkFactoryRegister::changed_registers() const { return regcache::changedMap(*this, kTable); }
QMap<quint32, quint32> CanZvkFactoryRegister::all_registers() const { return regcache::allMap(*this, kTable); }
void CanZvkFactoryRegister::clear_changed() { regcache::clearChanged(*this, kTable); }
void CanZvkFactoryRegister::invalidate() { regcache::invalidate(*this, kTable); }
void CanZvkFactoryRegister::clear_all() { regcache::clearAll(*this, kTable); }

void CanZvkFactoryRegister::set_defaults()
{
    regcache::applyDefaults(*this, kTable);
    emit s_value_updated(this);
}

CanZvkFactoryRegister &CanZvkFactoryRegister::operator=(const CanZvkFactoryRegister &other)
{
    if (this != &other)
        regcache::copy(*this, other, kTable);
    return *this;
}

QDataStream &operator<<(QDataStream &s, const CanZvkFactoryRegister &r)
{
    return regcache::writeCache(s, r, kTable, {r.m_parsed});
}

QDataStream &operator>>(QDataStream &s, CanZvkFactoryRegister &r)
{
    return regcache::readCache(s, r, kTable, {&r.m_parsed});
}

QDebug operator<<(QDebug d, const CanZvkFactoryRegister &r)
{
    d << "CanZvkFactoryRegister" << regcache::timerText(r.m_trigger_timer) << "["
      << "Parsed" << (r.m_parsed ? "true" : "false") << "ID" << r.m_id << "ServiceDate" << r.m_service_date
      << "ADC1 [" << r.m_adc1_value << r.m_adc1_mv << r.m_adc1_gain << "]"
      << "ADC2 [" << r.m_adc2_value << r.m_adc2_mv << r.m_adc2_gain << "]"
      << "RegFlag" << r.m_reg_flag << "]";
    return d;
}
