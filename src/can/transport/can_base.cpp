#include "can/transport/can_base.h"

#include "core/byteorder.h"

#include <cstring>

uint32_t le32_at(const uint8_t *p) { return byteorder::le32(p); }
uint16_t le16_at(const uint8_t *p) { return byteorder::le16(p); }
uint32_t be32_at(const uint8_t *p) { return byteorder::be32(p); }

can_base::can_base(QObject *parent) : QObject(parent) {}

uint32_t can_base::make_id(uint32_t classBits, uint32_t priorityBits, uint32_t number) const
{
    return CanId::make(classBits, priorityBits, number, own_address);
}

uint32_t can_base::make_transport_id(uint32_t service) const
{
    return CanId::transport(service, own_address);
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
    uint8_t data[8] = {0, 0, b, 0, 0, 0, 0, 0};
    byteorder::putLe16(data, a);
    return sendBytes(make_id(CanId::ClassApplication, CanId::Priority3, 25), 1, data);
}

int can_send_message::send_identity(uint32_t identity, uint32_t version)
{
    uint8_t data[8];
    byteorder::putLe32(data, identity);
    byteorder::putLe32(data + 4, version);
    return sendBytes(make_id(CanId::ClassApplication, CanId::Priority3, 28), 0, data);
}

int can_send_message::send_time(uint32_t seconds)
{
    uint8_t data[8] = {};
    byteorder::putLe32(data, seconds);
    return sendBytes(make_id(CanId::ClassApplication, CanId::Priority3, 35), 0, data);
}

int can_send_message::send_dummy()
{
    return send_broadcast_unflagged(0xFFF);
}
