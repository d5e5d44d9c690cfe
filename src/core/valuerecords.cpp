#include "core/valuerecords.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Truncation toward zero into a signed 32-bit integer; values outside the
// range saturate instead of invoking undefined behaviour.
int32_t truncToInt32(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(x);
}

template <typename Record> QDebug printRecord(QDebug d, const char *name, const Record &r)
{
    QDebugStateSaver saver(d);
    d.nospace() << name << " (valid=" << (r.valid ? "true" : "false")
                << ", changed=" << (r.changed ? "true" : "false") << ", value=" << r.value << ")";
    return d;
}

} // namespace

bool sameAtDecimals(double held, double candidate, int decimals)
{
    int32_t factor = 1;
    for (int i = 0; i < decimals && i < 9; ++i)
        factor *= 10;
    return truncToInt32(held * factor + 0.5) == truncToInt32(candidate * factor + 0.5);
}

void m_double::update(double v, int decimals)
{
    if (!valid) {
        valid = 1;
        changed = 1;
        value = v;
    } else if (!sameAtDecimals(value, v, decimals)) {
        changed = 1;
        value = v;
    }
}

void m_float::update(float v, int decimals)
{
    if (!valid) {
        valid = 1;
        changed = 1;
        value = v;
    } else if (!sameAtDecimals(double(value), double(v), decimals)) {
        changed = 1;
        value = v;
    }
}

uint32_t m_float::raw() const
{
    if (!valid)
        return 0;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void m_int::update(int32_t v)
{
    if (!valid || v != value) {
        valid = 1;
        changed = 1;
        value = v;
    }
}

bool m_int::operator==(const m_int &o) const
{
    if (this == &o || (!valid && !o.valid))
        return true;
    if (valid != o.valid)
        return false;
    return value == o.value;
}

void m_uint::update(uint32_t v)
{
    if (!valid || v != value) {
        valid = 1;
        changed = 1;
        value = v;
    }
}

bool m_opt_byte::operator==(const m_opt_byte &o) const
{
    if (this == &o || (!valid && !o.valid))
        return true;
    if (valid != o.valid)
        return false;
    return (value != 0) == (o.value != 0);
}

// Streams: flags as stream booleans, the value as 0 when the record is not valid.

QDataStream &operator<<(QDataStream &s, const m_double &r)
{
    return s << bool(r.valid) << bool(r.changed) << (r.valid ? r.value : 0.0);
}

QDataStream &operator>>(QDataStream &s, m_double &r)
{
    bool v, c;
    s >> v >> c >> r.value;
    r.valid = v;
    r.changed = c;
    return s;
}

QDataStream &operator<<(QDataStream &s, const m_float &r)
{
    return s << bool(r.valid) << bool(r.changed) << (r.valid ? r.value : 0.0f);
}

QDataStream &operator>>(QDataStream &s, m_float &r)
{
    bool v, c;
    s >> v >> c >> r.value;
    r.valid = v;
    r.changed = c;
    return s;
}

QDataStream &operator<<(QDataStream &s, const m_int &r)
{
    return s << bool(r.valid) << bool(r.changed) << qint32(r.valid ? r.value : 0);
}

QDataStream &operator>>(QDataStream &s, m_int &r)
{
    bool v, c;
    qint32 x;
    s >> v >> c >> x;
    r.valid = v;
    r.changed = c;
    r.value = x;
    return s;
}

QDataStream &operator<<(QDataStream &s, const m_uint &r)
{
    return s << bool(r.valid) << bool(r.changed) << quint32(r.valid ? r.value : 0);
}

QDataStream &operator>>(QDataStream &s, m_uint &r)
{
    bool v, c;
    quint32 x;
    s >> v >> c >> x;
    r.valid = v;
    r.changed = c;
    r.value = x;
    return s;
}

QDataStream &operator<<(QDataStream &s, const m_ulong &r)
{
    return s << bool(r.valid) << quint32(r.valid ? r.value : 0);
}

QDataStream &operator>>(QDataStream &s, m_ulong &r)
{
    bool v;
    quint32 x;
    s >> v >> x;
    r.valid = v;
    r.value = x;
    return s;
}

QDataStream &operator<<(QDataStream &s, const m_opt_int &r)
{
    return s << bool(r.valid) << qint32(r.valid ? r.value : 0);
}

QDataStream &operator>>(QDataStream &s, m_opt_int &r)
{
    bool v;
    qint32 x;
    s >> v >> x;
    r.valid = v;
    r.value = x;
    return s;
}

QDataStream &operator<<(QDataStream &s, const m_opt_byte &r)
{
    return s << bool(r.valid) << bool(r.valid && r.value);
}

QDataStream &operator>>(QDataStream &s, m_opt_byte &r)
{
    bool v, x;
    s >> v >> x;
    r.valid = v;
    r.value = x;
    return s;
}

QDebug operator<<(QDebug d, const m_double &r) { return printRecord(d, "m_double", r); }
QDebug operator<<(QDebug d, const m_float &r) { return printRecord(d, "m_float", r); }
QDebug operator<<(QDebug d, const m_int &r) { return printRecord(d, "m_int", r); }
QDebug operator<<(QDebug d, const m_uint &r) { return printRecord(d, "m_uint", r); }

QDebug operator<<(QDebug d, const m_ulong &r)
{
    QDebugStateSaver saver(d);
    d.nospace() << "m_ulong (valid=" << (r.valid ? "true" : "false") << ", value=" << r.value << ")";
    return d;
}
