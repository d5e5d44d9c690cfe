#pragma once
#include "core/valuerecords.h"

#include <QDataStream>
#include <QDebug>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <cstdint>

// Calibration of the analog oxygen sensor of one sensor pod (pod index i
// answers as node 0x11 + i).
class CanSnibRegister : public QObject
{
    Q_OBJECT
public:
    explicit CanSnibRegister(QObject *parent = nullptr);
    ~CanSnibRegister() override;

    void parse_register(uint8_t TA, uint16_t reg, uint32_t value);
    QList<quint32> read_list();
    QMap<quint32, quint32> changed_registers() const;
    QMap<quint32, quint32> all_registers() const;
    void clear_changed();
    void invalidate();
    void clear_all();
    void set_defaults();
    CanSnibRegister &operator=(const CanSnibRegister &other);

    static constexpr int TRIGGER_MS = 200;

    m_float m_cal_o2_fraction; // 14
    m_float m_cal_mv;          // 15, millivolts

    QTimer *m_trigger_timer;
    uint8_t m_parsed;
    int m_index;

public slots:
    void trigger_timer();
    void trigger_timer_timeout();

signals:
    void s_value_updated(const CanSnibRegister *item);
};

QDataStream &operator<<(QDataStream &s, const CanSnibRegister &r);
QDataStream &operator>>(QDataStream &s, CanSnibRegister &r);
QDebug operator<<(QDebug d, const CanSnibRegister &r);
