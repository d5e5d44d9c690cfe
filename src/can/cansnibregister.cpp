#include "can/cansnibregister.h"

#include "can/canregistercache_p.h"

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
    regcache::forEach(*this, kTable, [](auto &r) { r.clear(); });
    m_trigger_timer = new QTimer();
    m_parsed = 0;
    m_index = 0;
    set_defaults();
    m_trigger_timer->setSingleShot(false);
    connect(m_trigger_timer, &QTimer::timeout, this, &CanSnibRegister::trigger_timer_timeout);
}

CanSnibRegister::~CanSnibRegister()
{
    delete m_trigger_timer;
}

void CanSnibRegister::trigger_timer()
{
    m_trigger_timer->stop();
    m_trigger_timer->start(TRIGGER_MS);
}

void CanSnibRegister::trigger_timer_timeout()
{
    m_trigger_timer->stop();
    emit s_value_updated(this);
}

void CanSnibRegister::parse_register(uint8_t TA, uint16_t reg, uint32_t value)
{
    if (TA != uint8_t(m_index + 0x11))
        return;
    m_parsed = 1;
    if (const F *e = regcache::find(kTable, reg))
        regcache::store(*this, *e, value);
    trigger_timer();
}

QList<quint32> CanSnibRegister::read_list()
{
    m_parsed = 0;
    return {14, 15};
}

QMap<quint32, quint32> CanSnibRegister::changed_registers() const
{
    return regcache::changedMap(*this, kTable);
}

QMap<quint32, quint32> CanSnibRegister::all_registers() const
{
    return regcache::allMap(*this, kTable);
}

void CanSnibRegister::clear_changed()
{
    regcache::forEach(*this, kTable, [](auto &r) { r.changed = 0; });
    emit s_value_updated(this);
}

void CanSnibRegister::invalidate()
{
    m_parsed = 0;
    regcache::forEach(*this, kTable, [](auto &r) { r.valid = 0; });
    emit s_value_updated(this);
}

void CanSnibRegister::clear_all()
{
    m_parsed = 0;
    regcache::forEach(*this, kTable, [](auto &r) { r.clear(); });
    emit s_value_updated(this);
}

void CanSnibRegister::set_defaults()
{
    m_parsed = 0;
    regcache::setDefaults(*this, kTable);
    emit s_value_updated(this);
}

CanSnibRegister &CanSnibRegister::operator=(const CanSnibRegister &other)
{
    if (this == &other)
        return *this;
    regcache::copyRecords(*this, other, kTable);
    m_parsed = other.m_parsed;
    return *this;
}

QDataStream &operator<<(QDataStream &s, const CanSnibRegister &r)
{
    s << bool(r.m_parsed);
    regcache::write(s, r, kTable);
    return s;
}

QDataStream &operator>>(QDataStream &s, CanSnibRegister &r)
{
    bool parsed = false;
    s >> parsed;
    r.m_parsed = parsed;
    regcache::read(s, r, kTable);
    return s;
}

QDebug operator<<(QDebug d, const CanSnibRegister &r)
{
    d << "CanSnibRegister" << (r.m_trigger_timer->isActive() ? "true" : "false");
    return d;
}
