#pragma once
#include "core/valuerecords.h"

#include <QDataStream>
#include <QDebug>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <cstdint>

// Factory values of a backpack controller: serial number, service date, the
// calibration of its two analog oxygen-sensor inputs and the regulator flag.
class CanZvkFactoryRegister : public QObject
{
    Q_OBJECT
public:
    CanZvkFactoryRegister(QObject *parent, int node);
    ~CanZvkFactoryRegister() override;

    void parse_register(uint8_t TA, uint16_t reg, uint32_t value);
    QList<quint32> read_list();
    QMap<quint32, quint32> changed_registers() const;
    QMap<quint32, quint32> all_registers() const;
    void clear_changed();
    void invalidate();
    void clear_all();
    void set_defaults();
    CanZvkFactoryRegister &operator=(const CanZvkFactoryRegister &other);

    static constexpr int TRIGGER_MS = 200;

    m_uint m_id;            // 100, serial number
    m_uint m_service_date;  // 113, seconds since 2000
    m_uint m_adc1_value;    // 101, ADC counts
    m_float m_adc1_mv;      // 102, millivolts
    m_float m_adc1_gain;    // 103, millivolts per count
    m_uint m_adc2_value;    // 104
    m_float m_adc2_mv;      // 105
    m_float m_adc2_gain;    // 106
    m_uint m_reg_flag;      // 151, regulator flag

    QTimer *m_trigger_timer;
    uint8_t m_parsed;
    uint8_t m_node;

public slots:
    void trigger_timer();
    void trigger_timer_timeout();

signals:
    void s_value_updated(const CanZvkFactoryRegister *item);
};

QDataStream &operator<<(QDataStream &s, const CanZvkFactoryRegister &r);
QDataStream &operator>>(QDataStream &s, CanZvkFactoryRegister &r);
QDebug operator<<(QDebug d, const CanZvkFactoryRegister &r);
