#pragma once
#include <QDataStream>
#include <QDebug>
#include <cstdint>

// Small value records for numbers read from a unit: whether a value is present
// at all and whether it changed since it was last accepted. They are plain
// copyable values without constructors; owners clear or set them before use.

// Compares two values at a number of decimals the way the settings dialogs
// round their fields, so that a re-entered 20.04 does not count as a change
// from 20.01 at one decimal.
bool sameAtDecimals(double held, double candidate, int decimals);

struct m_double {
    uint8_t valid;
    uint8_t changed;
    double value;

    void clear() { valid = 0; changed = 0; value = 0.0; }
    double get() const { return valid ? value : 0.0; }
    void set(double v) { value = v; valid = 1; changed = 0; }
    void set(double v, bool isValid) { value = v; valid = isValid; }
    void update(double v, int decimals);
    // Inline: the log walks call these once per event.
    void setMax(double v)
    {
        if (!valid || v > value) {
            value = v;
            valid = 1;
            changed = 0;
        }
    }
    void setMax(double v, bool use) { if (use) setMax(v); }
    void setMax(const m_double &other) { if (other.valid) setMax(other.value); }
    void setMin(double v)
    {
        if (!valid || v < value) {
            value = v;
            valid = 1;
            changed = 0;
        }
    }
    void setMin(double v, bool use) { if (use) setMin(v); }
    void setMin(const m_double &other) { if (other.valid) setMin(other.value); }
    m_double &operator+=(double d) { value += d; valid = 1; changed = 1; return *this; }
    m_double &operator-=(double d) { value -= d; valid = 1; changed = 1; return *this; }
};

struct m_float {
    uint8_t valid;
    uint8_t changed;
    float value;

    void clear() { valid = 0; changed = 0; value = 0.0f; }
    float get() const { return valid ? value : 0.0f; }
    void set(float v, bool isValid = true, bool isChanged = false) { value = v; valid = isValid; changed = isChanged; }
    void update(float v, int decimals);
    bool setMax(float v)
    {
        if (!valid || v > value) {
            value = v;
            valid = 1;
            changed = 0;
            return true;
        }
        return false;
    }
    bool setMin(float v)
    {
        if (!valid || v < value) {
            value = v;
            valid = 1;
            changed = 0;
            return true;
        }
        return false;
    }
    uint32_t raw() const;
};

struct m_int {
    uint8_t valid;
    uint8_t changed;
    int32_t value;

    void clear() { valid = 0; changed = 0; value = 0; }
    int32_t get() const { return valid ? value : 0; }
    void set(int32_t v) { value = v; valid = 1; changed = 0; }
    void update(int32_t v);
    bool operator==(const m_int &o) const;
};

struct m_uint {
    uint8_t valid;
    uint8_t changed;
    uint32_t value;

    void clear() { valid = 0; changed = 0; value = 0; }
    uint32_t get() const { return valid ? value : 0; }
    void set(uint32_t v) { value = v; valid = 1; changed = 0; }
    void update(uint32_t v);
};

struct m_ulong {
    uint8_t valid;
    uint32_t value;

    void clear() { valid = 0; value = 0; }
    uint32_t get() const { return valid ? value : 0; }
    void set(uint32_t v) { value = v; valid = 1; }
};

struct m_opt_int {
    uint8_t valid;
    int32_t value;

    void clear() { valid = 0; value = 0; }
    int32_t get() const { return valid ? value : 0; }
    void set(int32_t v) { value = v; valid = 1; }
};

struct m_opt_byte {
    uint8_t valid;
    uint8_t value;

    void clear() { valid = 0; value = 0; }
    bool get() const { return valid ? value != 0 : false; }
    void set(bool v) { value = v ? 1 : 0; valid = 1; }
    bool operator==(const m_opt_byte &o) const;
};

QDataStream &operator<<(QDataStream &s, const m_double &r);
QDataStream &operator>>(QDataStream &s, m_double &r);
QDataStream &operator<<(QDataStream &s, const m_float &r);
QDataStream &operator>>(QDataStream &s, m_float &r);
QDataStream &operator<<(QDataStream &s, const m_int &r);
QDataStream &operator>>(QDataStream &s, m_int &r);
QDataStream &operator<<(QDataStream &s, const m_uint &r);
QDataStream &operator>>(QDataStream &s, m_uint &r);
QDataStream &operator<<(QDataStream &s, const m_ulong &r);
QDataStream &operator>>(QDataStream &s, m_ulong &r);
QDataStream &operator<<(QDataStream &s, const m_opt_int &r);
QDataStream &operator>>(QDataStream &s, m_opt_int &r);
QDataStream &operator<<(QDataStream &s, const m_opt_byte &r);
QDataStream &operator>>(QDataStream &s, m_opt_byte &r);

QDebug operator<<(QDebug d, const m_double &r);
QDebug operator<<(QDebug d, const m_float &r);
QDebug operator<<(QDebug d, const m_int &r);
QDebug operator<<(QDebug d, const m_uint &r);
QDebug operator<<(QDebug d, const m_ulong &r);
