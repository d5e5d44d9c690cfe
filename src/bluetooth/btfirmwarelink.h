#pragma once
#include "bluetooth/btinfo.h"
#include "formats/chunkfile.h"

#include <QByteArray>

// What a firmware update needs of the Bluetooth link: the unit's state, raw
// command lines, the three writers and their state numbers, and a reconnect
// after the unit has rebooted. The link object provides it in the program;
// tests put a scripted stand-in in its place.
class BtFirmwareLink
{
public:
    virtual ~BtFirmwareLink() = default;

    virtual void getBtInfo(BtInfo &out) = 0;
    virtual void clearBtInfo() = 0;
    virtual bool isUserListValid() = 0;
    virtual void sendWriteEvent(const QByteArray &line) = 0;
    virtual void reconnectPort() = 0;

    virtual void writeFirmwareZVK(const qbbchunks &fw) = 0;
    virtual void writeFirmwareCAN(const qbbchunks &fw, ushort unitTa) = 0;
    virtual void writeFirmwareBattery(const qbbchunks &fw) = 0;
    virtual int zvkFirmwareState() = 0;
    virtual int canFirmwareState() = 0;
    virtual int batteryFirmwareState() = 0;
    // Stops whatever the three writers are doing.
    virtual void abortFirmware() {}
};
