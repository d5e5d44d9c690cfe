#pragma once
#include "core/valuerecords.h"

#include <QDataStream>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// Shared machinery of the register caches: each cache describes its registers
// once, in storage order, and every operation walks that table. The caches
// differ in their tables, node filters and flags; what they do with them is
// written here once. Each cache class has its own signal type, so the
// operations that announce a change take the cache as a template argument.
namespace regcache {

template <class C>
struct Field {
    uint32_t reg;
    m_float C::*f; // float register (IEEE-754 bits on the bus), or null
    m_uint C::*u;  // integer register, or null
    bool hasDefault;
    double def;
};

inline float floatFromBits(uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

template <class C, size_t N>
const Field<C> *find(const Field<C> (&table)[N], uint32_t reg)
{
    for (const Field<C> &e : table)
        if (e.reg == reg)
            return &e;
    return nullptr;
}

template <class C>
void store(C &c, const Field<C> &e, uint32_t value)
{
    if (e.f)
        (c.*e.f).set(floatFromBits(value));
    else
        (c.*e.u).set(value);
}

template <class C>
uint32_t raw(const C &c, const Field<C> &e)
{
    return e.f ? (c.*e.f).raw() : (c.*e.u).get();
}

template <class C>
bool changed(const C &c, const Field<C> &e)
{
    return e.f ? (c.*e.f).changed : (c.*e.u).changed;
}

template <class C, size_t N, class Fn>
void forEach(C &c, const Field<C> (&table)[N], Fn fn)
{
    for (const Field<C> &e : table) {
        if (e.f)
            fn(c.*e.f);
        else
            fn(c.*e.u);
    }
}

template <class C, size_t N>
QMap<quint32, quint32> changedMap(const C &c, const Field<C> (&table)[N])
{
    QMap<quint32, quint32> map;
    for (const Field<C> &e : table)
        if (changed(c, e))
            map.insert(e.reg, raw(c, e));
    return map;
}

template <class C, size_t N>
QMap<quint32, quint32> allMap(const C &c, const Field<C> (&table)[N])
{
    QMap<quint32, quint32> map;
    for (const Field<C> &e : table)
        map.insert(e.reg, raw(c, e));
    return map;
}

template <class C, size_t N>
void setDefaults(C &c, const Field<C> (&table)[N])
{
    for (const Field<C> &e : table) {
        if (!e.hasDefault)
            continue;
        if (e.f)
            (c.*e.f).set(float(e.def));
        else
            (c.*e.u).set(uint32_t(e.def));
    }
}

template <class C, size_t N>
void copyRecords(C &dst, const C &src, const Field<C> (&table)[N])
{
    for (const Field<C> &e : table) {
        if (e.f)
            dst.*e.f = src.*e.f;
        else
            dst.*e.u = src.*e.u;
    }
}

template <class C, size_t N>
void write(QDataStream &s, const C &c, const Field<C> (&table)[N])
{
    for (const Field<C> &e : table) {
        if (e.f)
            s << c.*e.f;
        else
            s << c.*e.u;
    }
}

template <class C, size_t N>
void read(QDataStream &s, C &c, const Field<C> (&table)[N])
{
    for (const Field<C> &e : table) {
        if (e.f)
            s >> c.*e.f;
        else
            s >> c.*e.u;
    }
}

// Every record cleared and the burst timer created as the cache's child, so it
// goes with the cache when the cache (or the link that owns it) moves to
// another thread, and is deleted with it.
template <class C, size_t N>
void construct(C &c, const Field<C> (&table)[N])
{
    forEach(c, table, [](auto &r) { r.clear(); });
    c.m_trigger_timer = new QTimer(&c);
    c.m_parsed = 0;
}

// The timer repeats; its expiry stops it, so one burst gives one signal.
template <class C>
void connectTimer(C &c)
{
    c.m_trigger_timer->setSingleShot(false);
    QObject::connect(c.m_trigger_timer, &QTimer::timeout, &c, &C::trigger_timer_timeout);
}

template <class C>
void restartTimer(C &c)
{
    c.m_trigger_timer->stop();
    c.m_trigger_timer->start(C::TRIGGER_MS);
}

template <class C>
void burstEnded(C &c)
{
    c.m_trigger_timer->stop();
    emit c.s_value_updated(&c);
}

// One register answer. Any answer of the cache's node counts as parsed and
// extends the burst, even for a register the cache does not hold.
template <class C, size_t N>
void parse(C &c, const Field<C> (&table)[N], bool ownNode, uint32_t reg, uint32_t value)
{
    if (!ownNode)
        return;
    c.m_parsed = 1;
    if (const Field<C> *e = find(table, reg))
        store(c, *e, value);
    c.trigger_timer();
}

template <class C, size_t N>
void clearChanged(C &c, const Field<C> (&table)[N])
{
    forEach(c, table, [](auto &r) { r.changed = 0; });
    emit c.s_value_updated(&c);
}

template <class C, size_t N>
void invalidate(C &c, const Field<C> (&table)[N])
{
    c.m_parsed = 0;
    forEach(c, table, [](auto &r) { r.valid = 0; });
    emit c.s_value_updated(&c);
}

template <class C, size_t N>
void clearAll(C &c, const Field<C> (&table)[N])
{
    c.m_parsed = 0;
    forEach(c, table, [](auto &r) { r.clear(); });
    emit c.s_value_updated(&c);
}

template <class C, size_t N>
void applyDefaults(C &c, const Field<C> (&table)[N])
{
    c.m_parsed = 0;
    setDefaults(c, table);
}

// Copies the records and the parsed flag; node, timer and QObject identity
// stay with the destination.
template <class C, size_t N>
void copy(C &dst, const C &src, const Field<C> (&table)[N])
{
    copyRecords(dst, src, table);
    dst.m_parsed = src.m_parsed;
}

// Stream form: the flags as QDataStream bools, then the records in storage order.
template <class C, size_t N>
QDataStream &writeCache(QDataStream &s, const C &c, const Field<C> (&table)[N], std::initializer_list<uint8_t> flags)
{
    for (uint8_t f : flags)
        s << bool(f);
    write(s, c, table);
    return s;
}

template <class C, size_t N>
QDataStream &readCache(QDataStream &s, C &c, const Field<C> (&table)[N], std::initializer_list<uint8_t *> flags)
{
    for (uint8_t *f : flags) {
        bool b = false;
        s >> b;
        *f = b ? 1 : 0;
    }
    read(s, c, table);
    return s;
}

inline const char *timerText(const QTimer *t)
{
    return t->isActive() ? "true" : "false";
}

} // namespace regcache
