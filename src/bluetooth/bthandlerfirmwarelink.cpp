#include "bluetooth/bthandlerfirmwarelink.h"

#include "bluetooth/bthandler.h"

void BtHandlerFirmwareLink::getBtInfo(BtInfo &out) { m_link.getBtInfo(out); }
void BtHandlerFirmwareLink::clearBtInfo() { m_link.clearBtInfo(); }
bool BtHandlerFirmwareLink::isUserListValid() { return m_link.isUserListValid(); }
void BtHandlerFirmwareLink::sendWriteEvent(const QByteArray &line) { m_link.sendWriteEvent(line); }
void BtHandlerFirmwareLink::reconnectPort() { m_link.reconnectPort(); }
void BtHandlerFirmwareLink::writeFirmwareZVK(const qbbchunks &fw) { m_link.writeFirmwareZVK(fw); }
void BtHandlerFirmwareLink::writeFirmwareCAN(const qbbchunks &fw, ushort unitTa) { m_link.writeFirmwareCAN(fw, unitTa); }
void BtHandlerFirmwareLink::writeFirmwareBattery(const qbbchunks &fw) { m_link.writeFirmwareBattery(fw); }
int BtHandlerFirmwareLink::zvkFirmwareState() { return m_link.zvkFirmwareState(); }
int BtHandlerFirmwareLink::canFirmwareState() { return m_link.canFirmwareState(); }
int BtHandlerFirmwareLink::batteryFirmwareState() { return m_link.batteryFirmwareState(); }

void BtHandlerFirmwareLink::abortFirmware()
{
    m_link.m_zvkFirmware.abort();
    m_link.m_canFirmware.abort();
    m_link.m_batteryFirmware.abort();
}
