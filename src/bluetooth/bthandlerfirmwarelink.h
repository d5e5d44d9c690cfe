#pragma once
#include "bluetooth/btfirmwarelink.h"

class BtHandler;

// The Bluetooth link object as a firmware update sees it.
class BtHandlerFirmwareLink : public BtFirmwareLink
{
public:
    explicit BtHandlerFirmwareLink(BtHandler &link) : m_link(link) {}

    void getBtInfo(BtInfo &out) override;
    void clearBtInfo() override;
    bool isUserListValid() override;
    void sendWriteEvent(const QByteArray &line) override;
    void reconnectPort() override;
    void writeFirmwareZVK(const qbbchunks &fw) override;
    void writeFirmwareCAN(const qbbchunks &fw, ushort unitTa) override;
    void writeFirmwareBattery(const qbbchunks &fw) override;
    int zvkFirmwareState() override;
    int canFirmwareState() override;
    int batteryFirmwareState() override;
    void abortFirmware() override;

private:
    BtHandler &m_link;
};
