#include "bluetooth/bthandlerfirmwarelink.h"

#include "bluetooth/bthandler.h"

// The link object of this build has no port and no writers yet: the unit
// stays unknown and every writer idle, so an update finds nothing to do.
void BtHandlerFirmwareLink::getBtInfo(BtInfo &out) { m_link.getBtInfo(&out); }
void BtHandlerFirmwareLink::clearBtInfo() {}
bool BtHandlerFirmwareLink::isUserListValid() { return m_link.isUserListValid(); }
void BtHandlerFirmwareLink::sendWriteEvent(const QByteArray &) {}
void BtHandlerFirmwareLink::reconnectPort() {}
void BtHandlerFirmwareLink::writeFirmwareZVK(const qbbchunks &) {}
void BtHandlerFirmwareLink::writeFirmwareCAN(const qbbchunks &, ushort) {}
void BtHandlerFirmwareLink::writeFirmwareBattery(const qbbchunks &) {}
int BtHandlerFirmwareLink::zvkFirmwareState() { return 0; }
int BtHandlerFirmwareLink::canFirmwareState() { return 0; }
int BtHandlerFirmwareLink::batteryFirmwareState() { return 0; }
