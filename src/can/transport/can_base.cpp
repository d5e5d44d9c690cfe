#include "can/transport/can_base.h"

#include <cstring>

uint32_t le32_at(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16_at(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t be32_at(const uint8_t *p)
{
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

can_base::can_base(QObject *parent) : QObject(parent) {}

uint32_t can_base::make_id(uint32_t classBits, uint32_t priorityBits, uint32_t number) const
{
    return ((number << 8) & CanId::NumberMask) | (classBits & CanId::ClassMask)
           | (priorityBits & CanId::PriorityMask) | own_address;
}

uint32_t can_base::make_transport_id(uint32_t service) const
{
    return CanId::Priority5 | CanId::ClassTransport | ((service << 8) & CanId::NumberMask) | own_address;
}

int can_base::sendBytes(uint32_t id, int flag, const uint8_t (&bytes)[8])
{
    can_msg_t frame;
    frame.id = id;
    std::memcpy(frame.data, bytes, 8);
    return send_frame(&frame, flag);
}

int can_base::send_broadcast(uint32_t number, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
                             uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7)
{
    return sendBytes(make_id(CanId::ClassApplication, CanId::Priority3, number), 1,
                     {b0, b1, b2, b3, b4, b5, b6, b7});
}

int can_base::send_broadcast_unflagged(uint32_t number, uint8_t b0, uint8_t b1, uint8_t b2,
                                       uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7)
{
    return sendBytes(make_id(CanId::ClassApplication, CanId::Priority3, number), 0,
                     {b0, b1, b2, b3, b4, b5, b6, b7});
}

int can_base::send_single(uint32_t service, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
                          uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7)
{
    return sendBytes(make_transport_id(service), 1, {b0, b1, b2, b3, b4, b5, b6, b7});
}

can_send_message::can_send_message(QObject *parent) : can_base(parent) {}

int can_send_message::send_message_25(uint16_t a, uint8_t b)
{
    return sendBytes(make_id(CanId::ClassApplication, CanId::Priority3, 25), 1,
                     {uint8_t(a), uint8_t(a >> 8), b, 0, 0, 0, 0, 0});
}

int can_send_message::send_identity(uint32_t identity, uint32_t version)
{
    return sendBytes(make_id(CanId::ClassApplication, CanId::Priority3, 28), 0,
                     {uint8_t(identity), uint8_t(identity >> 8), uint8_t(identity >> 16),
                      uint8_t(identity >> 24), uint8_t(version), uint8_t(version >> 8),
                      uint8_t(version >> 16), uint8_t(version >> 24)});
}

int can_send_message::send_time(uint32_t seconds)
{
    return sendBytes(make_id(CanId::ClassApplication, CanId::Priority3, 35), 0,
                     {uint8_t(seconds), uint8_t(seconds >> 8), uint8_t(seconds >> 16),
                      uint8_t(seconds >> 24), 0, 0, 0, 0});
}

int can_send_message::send_dummy()
{
    return send_broadcast_unflagged(0xFFF);
}
