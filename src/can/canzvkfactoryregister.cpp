#include "can/canzvkfactoryregister.h"

#include "can/canregistercache_p.h"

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
    regcache::forEach(*this, kTable, [](auto &r) { r.clear(); });
    m_trigger_timer = new QTimer();
    m_parsed = 0;
    m_node = uint8_t(node);
    set_defaults();
    m_trigger_timer->setSingleShot(false);
    connect(m_trigger_timer, &QTimer::timeout, this, &CanZvkFactoryRegister::trigger_timer_timeout);
}

CanZvkFactoryRegister::~CanZvkFactoryRegister()
{
    delete m_trigger_timer;
}

void CanZvkFactoryRegister::trigger_timer()
{
    m_trigger_timer->stop();
    m_trigger_timer->start(TRIGGER_MS);
}

void CanZvkFactoryRegister::trigger_timer_timeout()
{
    m_trigger_timer->stop();
    emit s_value_updated(this);
}

void CanZvkFactoryRegister::parse_register(uint8_t TA, uint16_t reg, uint32_t value)
{
    if (TA != m_node)
        return;
    m_parsed = 1;
    if (const F *e = regcache::find(kTable, reg))
        regcache::store(*this, *e, value);
    trigger_timer();
}

QList<quint32> CanZvkFactoryRegister::read_list()
{
    m_parsed = 0;
    return {100, 113, 101, 102, 103, 104, 105, 106, 151};
}

QMap<quint32, quint32> CanZvkFactoryRegister::changed_registers() const
{
    return regcache::changedMap(*this, kTable);
}

QMap<quint32, quint32> CanZvkFactoryRegister::all_registers() const
{
    return regcache::allMap(*this, kTable);
}

void CanZvkFactoryRegister::clear_changed()
{
    regcache::forEach(*this, kTable, [](auto &r) { r.changed = 0; });
    emit s_value_updated(this);
}

void CanZvkFactoryRegister::invalidate()
{
    m_parsed = 0;
    regcache::forEach(*this, kTable, [](auto &r) { r.valid = 0; });
    emit s_value_updated(this);
}

void CanZvkFactoryRegister::clear_all()
{
    m_parsed = 0;
    regcache::forEach(*this, kTable, [](auto &r) { r.clear(); });
    emit s_value_updated(this);
}

void CanZvkFactoryRegister::set_defaults()
{
    m_parsed = 0;
    regcache::setDefaults(*this, kTable);
    emit s_value_updated(this);
}

CanZvkFactoryRegister &CanZvkFactoryRegister::operator=(const CanZvkFactoryRegister &other)
{
    if (this == &other)
        return *this;
    regcache::copyRecords(*this, other, kTable);
    m_parsed = other.m_parsed;
    return *this;
}

QDataStream &operator<<(QDataStream &s, const CanZvkFactoryRegister &r)
{
    s << bool(r.m_parsed);
    regcache::write(s, r, kTable);
    return s;
}

QDataStream &operator>>(QDataStream &s, CanZvkFactoryRegister &r)
{
    bool parsed = false;
    s >> parsed;
    r.m_parsed = parsed;
    regcache::read(s, r, kTable);
    return s;
}

QDebug operator<<(QDebug d, const CanZvkFactoryRegister &r)
{
    d << "CanZvkFactoryRegister" << (r.m_trigger_timer->isActive() ? "true" : "false") << "["
      << "Parsed" << (r.m_parsed ? "true" : "false") << "ID" << r.m_id << "ServiceDate" << r.m_service_date
      << "ADC1 [" << r.m_adc1_value << r.m_adc1_mv << r.m_adc1_gain << "]"
      << "ADC2 [" << r.m_adc2_value << r.m_adc2_mv << r.m_adc2_gain << "]"
      << "RegFlag" << r.m_reg_flag << "]";
    return d;
}
