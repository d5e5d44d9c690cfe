#pragma once
// The 29-bit identifier every frame on the bus carries, and the node address
// of each unit. Plain constants and functions only, so adapters, codecs, the
// store and the stand-ins of the tests read identifiers the same way without
// pulling in the CAN object chain.
#include <cstdint>

// Identifier layout: bits 26-28 priority, 20-23 class, 8-19 message or service
// number, 0-7 sending node (bits 24-25 and 29-31 zero).
namespace CanId {
constexpr uint32_t PriorityMask = 0x1C000000;
constexpr uint32_t ClassMask = 0x00F00000;
constexpr uint32_t NumberMask = 0x000FFF00;
constexpr uint32_t NodeMask = 0x000000FF;

// Class and priority as they stand in the identifier (already shifted).
constexpr uint32_t ClassTransport = 0x200000;   // class 2: segmented point-to-point transport
constexpr uint32_t ClassApplication = 0x400000; // class 4: application broadcast message
constexpr uint32_t Priority3 = 0x0C000000;
constexpr uint32_t Priority5 = 0x14000000;
constexpr uint32_t Priority6 = 0x18000000;

// Class numbers as priority(), frameClass(), number() and node() give them.
constexpr uint32_t Transport = 2;
constexpr uint32_t Application = 4;

constexpr uint32_t priority(uint32_t id) { return (id >> 26) & 0x7; }
constexpr uint32_t frameClass(uint32_t id) { return (id >> 20) & 0xF; }
constexpr uint32_t number(uint32_t id) { return (id >> 8) & 0xFFF; }
constexpr uint32_t node(uint32_t id) { return id & NodeMask; }

constexpr bool isTransport(uint32_t id) { return frameClass(id) == Transport; }
constexpr bool isApplication(uint32_t id) { return frameClass(id) == Application; }

// Priority number 0..7 as the bits it stands for.
constexpr uint32_t priorityBits(unsigned p) { return uint32_t(p & 7) << 26; }

// One identifier from its fields; class and priority come already shifted, and
// whatever lies outside a field's bits is dropped.
constexpr uint32_t make(uint32_t classBits, uint32_t priorityBits, uint32_t number, uint8_t node)
{
    return ((number << 8) & NumberMask) | (classBits & ClassMask) | (priorityBits & PriorityMask) | node;
}

// The same identifier sent by another node.
constexpr uint32_t withNode(uint32_t id, uint8_t node) { return (id & ~NodeMask) | node; }

// A frame of the segmented transport on one service (priority 5, class 2).
constexpr uint32_t transport(uint32_t service, uint8_t node)
{
    return make(ClassTransport, Priority5, service, node);
}

// An application message (class 4), priority 3 unless told otherwise.
constexpr uint32_t application(uint32_t number, uint8_t node, uint32_t priorityBits = Priority3)
{
    return make(ClassApplication, priorityBits, number, node);
}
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

// Units that come several to a bus: the node of unit i and the index of a node
// (-1 when the node is not one of them).
constexpr uint8_t snib(int i) { return uint8_t(Snib0 + i); }
constexpr uint8_t tornib(int i) { return uint8_t(Tornib0 + i); }
constexpr uint8_t q44Power(int i) { return uint8_t(Q44Power0 + 2 * i); }
constexpr uint8_t q44Main(int i) { return uint8_t(Q44Main0 + 2 * i); }
constexpr uint8_t zvk2(int i) { return uint8_t(Zvk2_0 + i); }

constexpr int snibIndex(uint8_t node) { return node >= Snib0 && node <= SnibLast ? node - Snib0 : -1; }
constexpr int tornibIndex(uint8_t node)
{
    return node >= Tornib0 && node <= TornibLast ? node - Tornib0 : -1;
}
constexpr int q44PowerIndex(uint8_t node)
{
    return node >= Q44Power0 && node <= Q44Last && (node - Q44Power0) % 2 == 0 ? (node - Q44Power0) / 2 : -1;
}
constexpr int q44MainIndex(uint8_t node)
{
    return node >= Q44Main0 && node <= Q44Last && (node - Q44Main0) % 2 == 0 ? (node - Q44Main0) / 2 : -1;
}
constexpr int zvk2Index(uint8_t node) { return node >= Zvk2_0 && node <= Zvk2Last ? node - Zvk2_0 : -1; }
} // namespace UnitTA

// The fixed identifiers units and adapters know by heart.
static_assert(CanId::transport(7, UnitTA::Tool) == 0x142007FEu, "register service frame");
static_assert(CanId::application(0xFFF, UnitTA::Tool) == 0x0C4FFFFEu, "presence ping");
static_assert(CanId::application(0xFFF, UnitTA::Tool, CanId::Priority5) == 0x144FFFFEu,
              "firmware engine's announcement");
static_assert(UnitTA::q44Power(3) == 49 && UnitTA::q44Main(3) == 50 && UnitTA::q44MainIndex(45) == -1,
              "Q44 boards alternate power and main");
