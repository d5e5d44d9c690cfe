#pragma once
#include "core/can_msg.h"

#include <QByteArray>
#include <QDataStream>
#include <QDebug>
#include <QObject>
#include <QTimer>
#include <cstdint>

// Watch object of one broadcast application message: the latest frame and
// whether it is current. A message is valid while frames keep arriving and
// lapses a fixed time after the last one (the store uses 6000 ms).
class CanMessage : public QObject
{
    Q_OBJECT
public:
    enum ConnectionState { NOT_DETECTED = 0, DETECTED = 1, LOST = 2, REDETECTED = 3 };
    static constexpr int kDefaultTimeoutMs = 6000;

    explicit CanMessage(QObject *parent = nullptr);
    CanMessage(QObject *parent, uint32_t id, const uint8_t data[8]);
    CanMessage(QObject *parent, uint32_t id, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
               uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7);
    // 12-byte image, identifier least significant byte first.
    CanMessage(QObject *parent, const QByteArray &imageLE);
    CanMessage(QObject *parent, const can_msg_t &frame);
    // Takes id and data of other; validity is not copied.
    CanMessage(QObject *parent, const CanMessage &other);
    ~CanMessage() override;

    // Copies id, data, valid, detected and state; not the watchdog, not the parent.
    CanMessage &operator=(const CanMessage &other);
    // Same id and data bytes; validity and state do not count.
    bool operator==(const CanMessage &other) const;
    bool operator!=(const CanMessage &other) const { return !(*this == other); }

    // Stores a received frame and (re)arms the watchdog when timeoutMs > 0.
    // Returns whether the value changed (an invalid message always counts as changed).
    bool update(const can_msg_t &frame, int timeoutMs = kDefaultTimeoutMs);

    uint32_t id() const { return m_id; }
    const uint8_t *data() const { return m_data; }
    bool isValid() const { return m_valid; }
    bool isDetected() const { return m_detected; }
    int state() const { return m_state; }
    const QTimer &watchdog() const { return m_watchdog; }

    QByteArray dataBytes() const;
    bool toCanMsg(can_msg_t *out) const;
    operator can_msg_t() const;
    QByteArray idBytesLE() const;
    QByteArray idBytesBE() const;
    QByteArray toBytesLE() const;
    QByteArray toBytesBE() const;
    void fromBytesLE(const QByteArray &bytes);
    void fromBytesBE(const QByteArray &bytes);

    void setId(uint32_t id);
    void setData(const uint8_t data[8]);
    void setValid(bool valid);

    static const char *stateName(int state);

signals:
    void sig_update_msg(const CanMessage *data);
    void sig_value_changed(const CanMessage *data);
    void sig_detected();
    void sig_lost();

public slots:
    void onTimeout();

private:
    void fromBytes(const QByteArray &bytes, bool littleEndian);

    uint32_t m_id = 0;
    uint8_t m_data[8] = {};
    bool m_valid = false;
    bool m_detected = false;
    int m_state = NOT_DETECTED;
    QTimer m_watchdog;

    friend QDataStream &operator>>(QDataStream &s, CanMessage &m);
};

QDataStream &operator<<(QDataStream &s, const CanMessage &m);
QDataStream &operator>>(QDataStream &s, CanMessage &m);
QDebug operator<<(QDebug d, const CanMessage &m);

Q_DECLARE_METATYPE(const CanMessage *)
