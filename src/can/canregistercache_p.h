#pragma once
#include "core/valuerecords.h"

#include <QDataStream>
#include <QMap>
#include <cstdint>
#include <cstring>

// Shared machinery of the register caches: each cache describes its registers
// once, in storage order, and every operation walks that table.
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

} // namespace regcache
