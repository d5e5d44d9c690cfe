#include "bluetooth/btcanfirmwaredownload.h"

BtCanFirmwaredownload::BtCanFirmwaredownload(QObject *parent)
    : QObject(parent)
{
}

BtCanFirmwaredownload::~BtCanFirmwaredownload() = default;

void BtCanFirmwaredownload::writeFirmware(qbbchunks, ushort)
{
}

void BtCanFirmwaredownload::recCanMsg(QCanMsg)
{
}
