#pragma once
#include "core/valuerecords.h"

#include <QDataStream>
#include <QDebug>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <cstdint>

// Settings of the first Q44 power-management board (node 0x2B).
class CanQ44Registers : public QObject
{
    Q_OBJECT
public:
    explicit CanQ44Registers(QObject *parent);
    ~CanQ44Registers() override;

    static constexpr uint8_t NODE = 0x2B;
    static constexpr int TRIGGER_MS = 200;

    void parse_register(uint8_t TA, uint16_t reg, uint32_t value);
    QList<quint32> read_list(bool buhlmann);
    QMap<quint32, quint32> changed_registers() const;
    QMap<quint32, quint32> all_registers() const;
    void clear_changed();
    void invalidate();
    void clear_all();
    void set_defaults(bool unused);
    CanQ44Registers &operator=(const CanQ44Registers &other);

    m_uint m_serial;        // 0
    m_uint m_reg1;          // 1
    m_uint m_push_on_time;  // 7
    m_uint m_push_off_time; // 8
    m_uint m_key_missing;   // 14
    m_uint m_key_invalid;   // 15
    m_uint m_key_up_on;     // 16
    m_uint m_key_up_off;    // 17
    m_uint m_key_down_on;   // 18
    m_uint m_key_down_off;  // 19

    QTimer *m_trigger_timer;
    uint8_t m_parsed;
    uint8_t m_buhlmann;

public slots:
    void trigger_timer();
    void trigger_timer_timeout();

signals:
    void s_value_updated(const CanQ44Registers *item);
};

QDataStream &operator<<(QDataStream &s, const CanQ44Registers &r);
QDataStream &operator>>(QDataStream &s, CanQ44Registers &r);
QDebug operator<<(QDebug d, const CanQ44Registers &r);
