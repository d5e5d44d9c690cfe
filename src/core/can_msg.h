#pragma once
#include <cstdint>

// One CAN frame as the transport, the services, the message codec and the
// dispatcher exchange it. Every frame carries eight data bytes; bytes beyond a
// message's fields are zero.
struct can_msg_t {
    uint32_t id;      // 29-bit extended identifier (bits 29-31 zero)
    uint8_t data[8];
};
