#pragma once
#include "core/can_msg.h"

#include <QByteArray>
#include <QDataStream>
#include <QMetaType>
#include <cstdint>

// A CAN frame as a Qt value, so it can travel through queued signals between
// the adapters, the CAN handler, the firmware engines and the Bluetooth link.
class QCanMsg
{
public:
    QCanMsg();
    QCanMsg(uint32_t extra, uint32_t id, uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4,
            uint8_t d5, uint8_t d6, uint8_t d7);
    QCanMsg(uint32_t extra, uint32_t id, const uint8_t *data8);
    QCanMsg(const can_msg_t &msg); // NOLINT: a plain frame converts implicitly
    QCanMsg(uint32_t extra, const can_msg_t &msg);
    QCanMsg(const QCanMsg &other);
    QCanMsg &operator=(const QCanMsg &other);

    can_msg_t toCanMsg() const;
    uint32_t toCanMsg(can_msg_t &out) const;

    QByteArray toBytesLE() const;
    QByteArray toBytesBE() const;
    static QCanMsg fromBytesLE(const QByteArray &bytes);
    static QCanMsg fromBytesBE(const QByteArray &bytes);
    static QCanMsg fromBytes(const QByteArray &bytes) { return fromBytesBE(bytes); }

    QByteArray idBytesBE() const;
    QByteArray dataBytes() const;

    bool operator==(const QCanMsg &o) const;
    bool operator!=(const QCanMsg &o) const { return !(*this == o); }

    uint32_t extra;
    uint32_t id;
    uint8_t data[8];

    // Registers the meta type under the name "QCanMsg"; call before a queued connection.
    static void registerMetaType();
};

Q_DECLARE_METATYPE(QCanMsg)

QDataStream &operator<<(QDataStream &s, const QCanMsg &m);
QDataStream &operator>>(QDataStream &s, QCanMsg &m);
