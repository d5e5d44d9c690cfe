#include "bluetooth/btbatteryfirmwaredownload.h"

BtBatteryFirmwaredownload::BtBatteryFirmwaredownload(QObject *parent)
    : QObject(parent)
{
}

BtBatteryFirmwaredownload::~BtBatteryFirmwaredownload() = default;

void BtBatteryFirmwaredownload::writeFirmware(qbbchunks)
{
}

void BtBatteryFirmwaredownload::recBtString(QByteArray)
{
}
