#pragma once
// Application messages (class 4) carry fixed records in their eight data bytes:
// fields packed without gaps, little-endian, from data byte 0, unused bytes zero.
//
// Every message is described once in DORVANIK_CAPP_MESSAGES below; the record
// type capp_NNN_t and the functions capp_unpack_NNN / capp_pack_NNN are all
// generated from that one line, so a layout can never disagree between the
// reading and the writing side.
#include "can/canid.h"
#include "core/byteorder.h"
#include "core/can_msg.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>

// ---------------------------------------------------------------------------
// Identifiers

// Node byte the codec puts into the identifiers it builds. Nothing sets it: the
// transmit path replaces the low byte with the program's own node on the way out.
constexpr uint8_t kCappNodeByte = 0;

// (number & 0xFFF) << 8 | priority bits | class bits | codec node byte.
// Class and priority come already shifted (class 4 is 0x400000, priority 3 is
// 0x0C000000); stray bits outside their fields are dropped.
uint32_t makeCanId(uint32_t classBits, uint32_t priorityBits, uint32_t number);
uint32_t makeCanIdForNode(uint32_t classBits, uint32_t priorityBits, uint32_t number, uint8_t node);
// Replaces the identifier's node byte with the codec's own.
uint32_t withOwnNode(uint32_t id);
// Priority 3 application identifier of a message from the given node.
uint32_t makeAppIdForNode(uint32_t number, uint8_t node);

// ---------------------------------------------------------------------------
// Byte readers and writers of the codec (kept in a namespace of their own so
// they never collide with the transport's helpers of the same names).
namespace capp {
inline uint16_t le16_at(const uint8_t *p) { return byteorder::le16(p); }
inline uint32_t le32_at(const uint8_t *p) { return byteorder::le32(p); }
inline uint64_t le64_at(const uint8_t *p) { return byteorder::le64(p); }
inline void put_le32(uint8_t *p, uint32_t v) { byteorder::putLe32(p, v); }

constexpr uint32_t kClassApplication = CanId::ClassApplication;
using CanId::priorityBits;
} // namespace capp

// ---------------------------------------------------------------------------
// Records: plain structures whose fields f0, f1, ... follow the wire order.
// tie() lists the fields that travel on the wire.

template <class... T>
struct CappFields;

template <class A>
struct CappFields<A> {
    A f0;
    auto tie() { return std::tie(f0); }
};
template <class A, class B>
struct CappFields<A, B> {
    A f0; B f1;
    auto tie() { return std::tie(f0, f1); }
};
template <class A, class B, class C>
struct CappFields<A, B, C> {
    A f0; B f1; C f2;
    auto tie() { return std::tie(f0, f1, f2); }
};
template <class A, class B, class C, class D>
struct CappFields<A, B, C, D> {
    A f0; B f1; C f2; D f3;
    auto tie() { return std::tie(f0, f1, f2, f3); }
};
template <class A, class B, class C, class D, class E>
struct CappFields<A, B, C, D, E> {
    A f0; B f1; C f2; D f3; E f4;
    auto tie() { return std::tie(f0, f1, f2, f3, f4); }
};
template <class A, class B, class C, class D, class E, class F>
struct CappFields<A, B, C, D, E, F> {
    A f0; B f1; C f2; D f3; E f4; F f5;
    auto tie() { return std::tie(f0, f1, f2, f3, f4, f5); }
};
template <class A, class B, class C, class D, class E, class F, class G>
struct CappFields<A, B, C, D, E, F, G> {
    A f0; B f1; C f2; D f3; E f4; F f5; G f6;
    auto tie() { return std::tie(f0, f1, f2, f3, f4, f5, f6); }
};
template <class A, class B, class C, class D, class E, class F, class G, class H>
struct CappFields<A, B, C, D, E, F, G, H> {
    A f0; B f1; C f2; D f3; E f4; F f5; G f6; H f7;
    auto tie() { return std::tie(f0, f1, f2, f3, f4, f5, f6, f7); }
};

// A record with one more u16 after the wire fields that never travels (always
// zero after unpacking).
template <class Wire>
struct CappWithLocal16 : Wire {
    uint16_t local = 0;
};

namespace capp {

template <class T>
constexpr bool isField = std::is_same<T, uint8_t>::value || std::is_same<T, uint16_t>::value
                         || std::is_same<T, uint32_t>::value;

template <class... T>
constexpr size_t wireSize(std::tuple<T &...> *) { return (sizeof(T) + ... + size_t(0)); }

template <class R>
constexpr size_t recordWireSize()
{
    using Tie = decltype(std::declval<R &>().tie());
    return wireSize(static_cast<Tie *>(nullptr));
}

template <class T>
inline T getField(const uint8_t *p)
{
    static_assert(isField<T>, "application message fields are u8, u16 or u32");
    return byteorder::leAt<T>(p);
}

template <class T>
inline void putField(uint8_t *p, T v)
{
    byteorder::putLe<T>(p, v);
}

template <class R>
inline void unpack(const uint8_t data[8], R *out)
{
    static_assert(recordWireSize<R>() <= 8, "a layout must fit eight data bytes");
    *out = R{};
    size_t pos = 0;
    std::apply(
        [&](auto &...field) {
            ((field = getField<std::remove_reference_t<decltype(field)>>(data + pos),
              pos += sizeof(field)),
             ...);
        },
        out->tie());
}

template <class R>
inline void pack(uint32_t number, unsigned priority, const R *in, can_msg_t *out)
{
    static_assert(recordWireSize<R>() <= 8, "a layout must fit eight data bytes");
    out->id = 0;
    std::memset(out->data, 0, sizeof out->data);
    out->id = makeCanId(kClassApplication, priorityBits(priority), number);
    R copy = *in; // tie() needs a non-const record
    size_t pos = 0;
    std::apply(
        [&](auto &...field) { ((putField(out->data + pos, field), pos += sizeof(field)), ...); },
        copy.tie());
}

} // namespace capp

// ---------------------------------------------------------------------------
// The layouts. One line per message:
//   X(number in three hex digits, priority, kind, field types in wire order)
// kind: Pair (unpack and pack), PackOnly, Local16 (pair whose record carries a
// further u16 that is never on the wire).
#define DORVANIK_CAPP_MESSAGES(X)                                                           \
    X(000, 3, Pair, uint8_t, uint16_t, uint16_t, uint8_t, uint16_t)                         \
    X(003, 3, Pair, uint8_t, uint16_t)                                                      \
    X(004, 3, Pair, uint32_t)                                                               \
    X(005, 3, Pair, uint8_t, uint8_t, uint16_t)                                             \
    X(006, 3, Pair, uint8_t, uint16_t)                                                      \
    X(007, 3, Pair, uint16_t, uint8_t, uint8_t, uint8_t)                                    \
    X(009, 3, Pair, uint32_t, uint16_t, uint8_t, uint8_t)                                   \
    X(00A, 3, Pair, uint8_t, uint16_t, uint8_t)                                             \
    X(00C, 3, Pair, uint16_t, uint16_t, uint16_t, uint8_t)                                  \
    X(00D, 3, Pair, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) \
    X(00E, 3, Pair, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint16_t)         \
    X(00F, 3, Pair, uint8_t, uint8_t, uint8_t)                                              \
    X(010, 3, Pair, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) \
    X(011, 3, Pair, uint16_t, uint16_t, uint16_t)                                           \
    X(012, 3, Pair, uint16_t, uint16_t, uint16_t, uint16_t)                                 \
    X(015, 3, Pair, uint16_t, uint16_t, uint16_t, uint16_t)                                 \
    X(016, 3, Pair, uint16_t, uint16_t, uint16_t, uint16_t)                                 \
    X(017, 3, Pair, uint16_t, uint16_t, uint16_t, uint16_t)                                 \
    X(018, 3, Pair, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t)                         \
    X(019, 3, Pair, uint16_t, uint8_t, uint16_t)                                            \
    X(01A, 3, Pair, uint16_t, uint16_t, uint16_t)                                           \
    X(01B, 3, Pair, uint8_t, uint16_t, uint16_t, uint8_t, uint16_t)                         \
    X(01C, 3, Pair, uint32_t, uint32_t)                                                     \
    X(01D, 3, Pair, uint8_t, uint16_t, uint8_t)                                             \
    X(01E, 3, Pair, uint32_t, uint32_t)                                                     \
    X(01F, 3, Pair, uint8_t)                                                                \
    X(020, 3, Pair, uint32_t)                                                               \
    X(021, 3, Pair, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t)                            \
    X(022, 3, Pair, uint8_t)                                                                \
    X(023, 3, Pair, uint32_t)                                                               \
    X(024, 6, Pair, uint16_t, uint16_t, uint32_t)                                           \
    X(025, 3, Pair, uint8_t, uint16_t, uint16_t)                                            \
    X(026, 3, Pair, uint8_t, uint8_t, uint16_t, uint32_t)                                   \
    X(027, 3, Pair, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t)                         \
    X(028, 3, Pair, uint8_t, uint8_t, uint32_t)                                             \
    X(029, 3, Pair, uint8_t)                                                                \
    X(02A, 3, Pair, uint8_t, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t)                 \
    X(02B, 3, Pair, uint8_t, uint8_t, uint16_t, uint16_t, uint8_t, uint8_t)                 \
    X(02C, 3, Pair, uint8_t, uint8_t)                                                       \
    X(02D, 3, Pair, uint8_t, uint8_t)                                                       \
    X(02E, 3, Pair, uint8_t, uint8_t)                                                       \
    X(02F, 3, Pair, uint8_t, uint8_t)                                                       \
    X(030, 3, Pair, uint8_t, uint8_t)                                                       \
    X(031, 3, Pair, uint8_t, uint8_t)                                                       \
    X(032, 3, Pair, uint8_t, uint8_t)                                                       \
    X(033, 3, Pair, uint8_t, uint8_t, uint8_t, uint8_t, uint32_t)                           \
    X(034, 3, Pair, uint8_t, uint8_t)                                                       \
    X(03B, 3, Pair, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t)                           \
    X(03C, 3, Pair, uint8_t, uint8_t, uint16_t)                                             \
    X(03D, 3, Pair, uint8_t, uint16_t)                                                      \
    X(03E, 3, Pair, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t)                         \
    X(03F, 3, Pair, uint8_t, uint16_t, uint16_t)                                            \
    X(040, 3, Pair, uint8_t, uint16_t, uint16_t)                                            \
    X(041, 3, PackOnly, uint8_t)                                                            \
    X(042, 3, Pair, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t)                            \
    X(043, 3, Pair, uint16_t, uint16_t, uint16_t, uint16_t)                                 \
    X(680, 3, Pair, uint8_t, uint16_t, uint8_t)                                             \
    X(6E1, 3, Pair, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t)                         \
    X(6E3, 3, Pair, uint8_t, uint8_t, uint16_t, uint16_t)                                   \
    X(703, 3, Pair, uint16_t, uint16_t)                                                     \
    X(704, 3, Pair, uint32_t, uint32_t)                                                     \
    X(706, 3, Pair, uint32_t, uint32_t)                                                     \
    X(707, 3, Pair, uint32_t, uint32_t)                                                     \
    X(708, 3, Pair, uint32_t, uint32_t)                                                     \
    X(720, 3, Pair, uint16_t, uint16_t, uint16_t)                                           \
    X(721, 3, Pair, uint32_t, uint16_t, uint8_t, uint8_t)                                   \
    X(722, 3, Pair, uint16_t, uint16_t, uint16_t, uint8_t)                                  \
    X(723, 3, Pair, uint32_t, uint16_t, uint16_t)                                           \
    X(724, 3, Pair, uint8_t, uint16_t, uint16_t)                                            \
    X(725, 3, Pair, uint8_t, uint8_t, uint8_t, uint8_t)                                     \
    X(726, 3, Pair, uint8_t)                                                                \
    X(727, 3, Pair, uint16_t, uint16_t)                                                     \
    X(72E, 3, Pair, uint16_t, uint32_t)                                                     \
    X(72F, 3, Pair, uint16_t, uint32_t)                                                     \
    X(73B, 3, Pair, uint32_t, uint32_t)                                                     \
    X(73C, 3, Pair, uint8_t, uint8_t, uint8_t)                                              \
    X(73D, 3, Pair, uint16_t, uint16_t)                                                     \
    X(801, 3, Pair, uint32_t, uint16_t, uint8_t)                                            \
    X(804, 3, Local16, uint8_t, uint16_t)                                                   \
    X(805, 3, Pair, uint16_t, uint16_t)                                                     \
    X(806, 3, Pair, uint8_t, uint8_t)                                                       \
    X(807, 3, Pair, uint8_t, uint16_t)                                                      \
    X(808, 3, Pair, uint8_t, uint8_t, uint16_t, uint16_t)                                   \
    X(809, 3, Pair, uint8_t, uint8_t, uint16_t, uint16_t)                                   \
    X(80A, 3, Pair, uint8_t, uint16_t)                                                      \
    X(80B, 3, Pair, uint8_t, uint8_t, uint16_t, uint16_t, uint8_t)                          \
    X(80C, 3, Pair, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t)                            \
    X(80D, 3, Pair, uint8_t, uint16_t)                                                      \
    X(80E, 3, Local16, uint8_t, uint16_t)

// Layouts shared by several numbers; the caller names the number.
//   X(name, field types in wire order)
#define DORVANIK_CAPP_SHARED(X)                                              \
    X(o2_cell, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t)  /* 0x035, 0x036, 0x700, 0x705 */ \
    X(gas_tank, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t, uint8_t) /* 0x037, 0x039 */        \
    X(shared1, uint8_t, uint16_t, uint16_t)                                                        \
    X(shared2, uint16_t, uint16_t, uint32_t)

#define DORVANIK_CAPP_RECORD_Pair(...) CappFields<__VA_ARGS__>
#define DORVANIK_CAPP_RECORD_PackOnly(...) CappFields<__VA_ARGS__>
#define DORVANIK_CAPP_RECORD_Local16(...) CappWithLocal16<CappFields<__VA_ARGS__>>

#define DORVANIK_CAPP_UNPACK_Pair(nnn)                                             \
    inline void capp_unpack_##nnn(const uint8_t data[8], capp_##nnn##_t *out)      \
    {                                                                              \
        capp::unpack(data, out);                                                   \
    }
#define DORVANIK_CAPP_UNPACK_Local16(nnn) DORVANIK_CAPP_UNPACK_Pair(nnn)
#define DORVANIK_CAPP_UNPACK_PackOnly(nnn)

#define DORVANIK_CAPP_DECLARE(nnn, prio, kind, ...)                                \
    using capp_##nnn##_t = DORVANIK_CAPP_RECORD_##kind(__VA_ARGS__);               \
    constexpr uint32_t CAPP_MSG_##nnn = 0x##nnn;                                   \
    DORVANIK_CAPP_UNPACK_##kind(nnn)                                               \
    inline void capp_pack_##nnn(const capp_##nnn##_t *in, can_msg_t *out)          \
    {                                                                              \
        capp::pack(0x##nnn, prio, in, out);                                        \
    }

#define DORVANIK_CAPP_DECLARE_SHARED(name, ...)                                    \
    using capp_##name##_t = CappFields<__VA_ARGS__>;                               \
    inline void capp_unpack_##name(const uint8_t data[8], capp_##name##_t *out)    \
    {                                                                              \
        capp::unpack(data, out);                                                   \
    }                                                                              \
    inline void capp_pack_##name(uint32_t number, const capp_##name##_t *in, can_msg_t *out) \
    {                                                                              \
        capp::pack(number, 3, in, out);                                            \
    }

DORVANIK_CAPP_MESSAGES(DORVANIK_CAPP_DECLARE)
DORVANIK_CAPP_SHARED(DORVANIK_CAPP_DECLARE_SHARED)

// Numbers served by the shared layouts.
constexpr uint32_t CAPP_MSG_O2_CELL_A = 0x035;
constexpr uint32_t CAPP_MSG_O2_CELL_B = 0x036;
constexpr uint32_t CAPP_MSG_GAS_TANK_O2 = 0x037;
constexpr uint32_t CAPP_MSG_GAS_TANK_DIL = 0x039;
constexpr uint32_t CAPP_MSG_SNIB_GALVANIC = 0x700;
constexpr uint32_t CAPP_MSG_SNIB_SSO2 = 0x705;

// Charger state reported by the USB-CAN adapter in message 0x6E1, byte 0 (signed).
using capp_daxo_charger_state_t = int8_t;
