#pragma once
#include "can/canid.h"
#include "core/can_msg.h"

#include <QObject>
#include <cstdint>


uint32_t le32_at(const uint8_t *p);
uint16_t le16_at(const uint8_t *p);
uint32_t be32_at(const uint8_t *p);

// Root of the CAN object chain. Every layer transmits only through send_frame,
// which the most-derived object implements by handing the frame to the adapter.
class can_base : public QObject
{
    Q_OBJECT
public:
    explicit can_base(QObject *parent = nullptr);

    virtual int send_frame(const can_msg_t *frame, int flag) = 0;

    void set_own_address(uint8_t node) { own_address = node; }
    uint8_t get_own_address() const { return own_address; }

    uint32_t make_id(uint32_t classBits, uint32_t priorityBits, uint32_t number) const;
    uint32_t make_transport_id(uint32_t service) const;

    int send_broadcast(uint32_t number, uint8_t b0 = 0, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0,
                       uint8_t b4 = 0, uint8_t b5 = 0, uint8_t b6 = 0, uint8_t b7 = 0);
    int send_broadcast_unflagged(uint32_t number, uint8_t b0 = 0, uint8_t b1 = 0, uint8_t b2 = 0,
                                 uint8_t b3 = 0, uint8_t b4 = 0, uint8_t b5 = 0, uint8_t b6 = 0,
                                 uint8_t b7 = 0);
    int send_single(uint32_t service, uint8_t b0 = 0, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0,
                    uint8_t b4 = 0, uint8_t b5 = 0, uint8_t b6 = 0, uint8_t b7 = 0);

protected:
    int sendBytes(uint32_t id, int flag, const uint8_t (&bytes)[8]);

    uint8_t own_address = 0;
};

class can_send_message : public can_base
{
    Q_OBJECT
public:
    explicit can_send_message(QObject *parent = nullptr);

    int send_message_25(uint16_t a, uint8_t b);
    int send_identity(uint32_t identity, uint32_t version);
    int send_time(uint32_t seconds);
    int send_dummy();
    void ignore(int, int) {}
    void ignore(uint32_t, uint32_t) {}
};
