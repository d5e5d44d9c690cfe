#pragma once
#include "core/valuerecords.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <cstdint>

// Settings of the first Q44 main board (node 0x2C). Every register is kept as
// its raw 32-bit word; float settings are their IEEE-754 bits.
class CanQ44MainRegisters : public QObject
{
    Q_OBJECT
public:
    explicit CanQ44MainRegisters(QObject *parent);
    ~CanQ44MainRegisters() override;

    static constexpr uint8_t NODE = 0x2C;
    // The main board answers more slowly than the other boards.
    static constexpr int TRIGGER_MS = 500;

    void parse_register(uint8_t TA, uint16_t reg, uint32_t value);
    QList<quint32> read_list();
    QMap<quint32, quint32> changed_registers() const;
    QMap<quint32, quint32> all_registers() const;
    void clear_changed();
    void invalidate();
    void clear_all();
    void set_defaults(bool unused = true);
    CanQ44MainRegisters &operator=(const CanQ44MainRegisters &other);

    m_uint m_reg0;            // 0, read-only
    m_uint m_serial;          // 1, read-only
    m_uint m_timezone;        // 10, minutes (two's complement)
    m_uint m_rotate_screen;   // 11
    m_uint m_backlight_high;  // 16, percent
    m_uint m_backlight_low;   // 17
    m_uint m_backlight_dim;   // 18
    m_uint m_dim_timeout;     // 19, seconds
    m_uint m_autoshutdown;    // 20, minutes
    m_uint m_reg70;           // 70, read-only
    m_uint m_reg71;           // 71, read-only
    m_uint m_dil1_available;  // 120, read-only
    m_uint m_dil1_enable;     // 121
    m_uint m_reg122;          // 122
    m_uint m_reg123;          // 123
    m_uint m_dil1_o2_frac;    // 124, float bits
    m_uint m_dil1_he_frac;    // 125, float bits
    m_uint m_reg126;          // 126
    m_uint m_dil1_fo2_alarm;  // 127, float bits
    m_uint m_dil2_available;  // 130, read-only
    m_uint m_dil2_enable;     // 131
    m_uint m_reg132;          // 132
    m_uint m_reg133;          // 133
    m_uint m_dil2_o2_frac;    // 134, float bits
    m_uint m_dil2_he_frac;    // 135, float bits
    m_uint m_reg136;          // 136
    m_uint m_dil2_fo2_alarm;  // 137, float bits

    QTimer *m_trigger_timer;
    uint8_t m_parsed;

public slots:
    void trigger_timer();
    void trigger_timer_timeout();

signals:
    void s_value_updated(const CanQ44MainRegisters *item);
};
