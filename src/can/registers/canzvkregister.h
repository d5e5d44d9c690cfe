#pragma once
#include "core/valuerecords.h"

#include <QDataStream>
#include <QDebug>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <cstdint>

// User settings of a backpack controller (Kavri node 1, ZVK2 node 0x33) as
// the unit last reported them. Answers arrive one per register; the cache
// announces a whole burst once, 200 ms after its last answer.
class CanZvkRegister : public QObject
{
    Q_OBJECT
public:
    CanZvkRegister(QObject *parent, int node);
    ~CanZvkRegister() override;

    void parse_register(uint8_t TA, uint16_t reg, uint32_t value);
    QList<quint32> read_list(bool buhlmann);
    QMap<quint32, quint32> changed_registers() const;
    QMap<quint32, quint32> all_registers() const;
    void clear_changed();
    void invalidate();
    void clear_all();
    void set_defaults(bool eu);
    CanZvkRegister &operator=(const CanZvkRegister &other);

    static constexpr int TRIGGER_MS = 200;

    // Storage order (also the order of copies and of the stream form).
    m_float m_setpoint_surface;     // 2
    m_float m_setpoint_depth;       // 3
    m_uint m_service_date;          // 113, seconds since 2000
    m_uint m_deco_enable;           // 17
    m_uint m_max_tts;               // 18, minutes
    m_float m_o2tank_o2_fraction;   // 6
    m_float m_o2tank_volume;        // 10, litres
    m_float m_o2tank_max_pressure;  // 0, bar
    m_float m_diltank_o2_fraction;  // 4
    m_float m_diltank_he_fraction;  // 5
    m_float m_reg156;               // 156
    m_float m_reg157;               // 157
    m_float m_reg154;               // 154
    m_float m_reg155;               // 155
    m_float m_diltank_volume;       // 11, litres
    m_float m_diltank_max_pressure; // 1, bar
    m_float m_max_depth;            // 9, metres
    m_float m_counterlung_volume;   // 7, litres
    m_float m_reg8;                 // 8
    m_float m_rmv;                  // 13, litres per minute
    m_float m_reg12;                // 12
    m_uint m_display_flags;         // 14
    m_uint m_reg15;                 // 15
    m_uint m_reg16;                 // 16
    m_float m_gf_low;               // 19
    m_float m_gf_high;              // 20

    QTimer *m_trigger_timer;
    uint8_t m_parsed;
    uint8_t m_buhlmann;
    uint8_t m_node;

public slots:
    void trigger_timer();
    void trigger_timer_timeout();

signals:
    void s_value_updated(const CanZvkRegister *item);
};

QDataStream &operator<<(QDataStream &s, const CanZvkRegister &r);
QDataStream &operator>>(QDataStream &s, CanZvkRegister &r);
QDebug operator<<(QDebug d, const CanZvkRegister &r);
