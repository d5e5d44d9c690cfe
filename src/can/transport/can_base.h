#pragma once
#include "core/can_msg.h"

#include <QObject>
#include <cstdint>

// Identifier layout of every frame on the bus (29-bit extended identifiers):
//   bits 26-28 priority, 20-23 class, 8-19 message or service number, 0-7 sending node.
namespace CanId {
constexpr uint32_t PriorityMask = 0x1C000000;
constexpr uint32_t ClassMask = 0x00F00000;
constexpr uint32_t NumberMask = 0x000FFF00;
constexpr uint32_t NodeMask = 0x000000FF;

constexpr uint32_t ClassTransport = 0x200000;   // class 2: segmented point-to-point transport
constexpr uint32_t ClassApplication = 0x400000; // class 4: application broadcast message
constexpr uint32_t Priority3 = 0x0C000000;
constexpr uint32_t Priority5 = 0x14000000;
constexpr uint32_t Priority6 = 0x18000000;

constexpr uint32_t priority(uint32_t id) { return (id >> 26) & 0x7; }
constexpr uint32_t frameClass(uint32_t id) { return (id >> 20) & 0xF; }
constexpr uint32_t number(uint32_t id) { return (id >> 8) & 0xFFF; }
constexpr uint32_t node(uint32_t id) { return id & 0xFF; }
} // namespace CanId

// Node address of each unit; the same number is a firmware image's target
// and the index of the unit-type name table.
namespace UnitTA {
constexpr uint8_t Kavri = 1;        // backpack controller
constexpr uint8_t Plix = 2;         // head-up display
constexpr uint8_t Morve = 3;        // display, first processor variant
constexpr uint8_t Battery = 4;
constexpr uint8_t Daxo = 8;         // USB-CAN adapter (sends application messages of its own)
constexpr uint8_t Morve2 = 10;      // display, second processor variant
constexpr uint8_t R310 = 13;
constexpr uint8_t R311 = 14;
constexpr uint8_t Snib0 = 17;       // sensor pods 0..7 are 17..24
constexpr uint8_t SnibLast = 24;
constexpr uint8_t Tornib0 = 33;     // valve pods 0..7 are 33..40
constexpr uint8_t TornibLast = 40;
constexpr uint8_t Q61Power = 41;
constexpr uint8_t Q61Main = 42;
constexpr uint8_t Q44Power0 = 43;   // power boards 1..3 are 45, 47, 49
constexpr uint8_t Q44Main0 = 44;    // main boards 1..3 are 46, 48, 50
constexpr uint8_t Q44Last = 50;
constexpr uint8_t Zvk2_0 = 51;      // ZVK2 controllers 1..3 are 52..54
constexpr uint8_t Zvk2Last = 54;
constexpr uint8_t Feno = 55;
constexpr uint8_t Tool = 0xFE;      // every frame that leaves this program
} // namespace UnitTA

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
