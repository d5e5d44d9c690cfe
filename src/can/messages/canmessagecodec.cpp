#include "can/messages/canmessagecodec.h"

uint32_t makeCanIdForNode(uint32_t classBits, uint32_t priorityBits, uint32_t number, uint8_t node)
{
    return CanId::make(classBits, priorityBits, number, node);
}

uint32_t makeCanId(uint32_t classBits, uint32_t priorityBits, uint32_t number)
{
    return makeCanIdForNode(classBits, priorityBits, number, kCappNodeByte);
}

uint32_t withOwnNode(uint32_t id)
{
    return CanId::withNode(id, kCappNodeByte);
}

uint32_t makeAppIdForNode(uint32_t number, uint8_t node)
{
    return CanId::application(number, node);
}
