#include "can/messages/canmessagecodec.h"

uint32_t makeCanIdForNode(uint32_t classBits, uint32_t priorityBits, uint32_t number, uint8_t node)
{
    return ((number & 0xFFF) << 8) | (priorityBits & 0x1C000000) | (classBits & 0x00F00000) | node;
}

uint32_t makeCanId(uint32_t classBits, uint32_t priorityBits, uint32_t number)
{
    return makeCanIdForNode(classBits, priorityBits, number, kCappNodeByte);
}

uint32_t withOwnNode(uint32_t id)
{
    return (id & ~uint32_t(0xFF)) | kCappNodeByte;
}

uint32_t makeAppIdForNode(uint32_t number, uint8_t node)
{
    return ((number << 8) & 0xFFF00) | 0x0C400000 | node;
}
