#pragma once
// A scripted Bluetooth link for the firmware update's planner and dialog, and
// the package and unit fixtures they are run on.
#include "bluetooth/btfirmwarelink.h"
#include "core/datetime2000.h"
#include "formats/firmwareimage.h"
#include "support/bluetooth/btfirmwarepackage.h"

#include <QMap>
#include <QStringList>

namespace fakefirmwarelink {
using btfwpackage::Image;

inline Image backpack(quint32 address, quint32 version, quint16 pcb = 0x0600, quint16 ta = 1)
{
    return {ta, 0, 0x0C, pcb, address, version, {}, btfwpackage::pattern(300, int(version))};
}
inline Image unit(quint16 ta, quint32 version, quint16 slave = 0)
{
    return {ta, slave, 0x0B, 0x0200, 0x08000000, version, {}, btfwpackage::pattern(100, ta)};
}

// Chunk positions: the package's TEXT chunk is at 0.
enum Pos { BootLoader = 1, AppA = 2, Display = 3, Hud = 4, Battery = 5, Snib = 6, AppB = 7, Tornib = 8 };

inline QList<Image> packageImages()
{
    return {backpack(btfwpackage::BootLoaderAddress, 0x0201),
            backpack(btfwpackage::ApplicationAddress, 0x0205),
            unit(10, 0x0104),
            unit(2, 0x0103),
            unit(1, 0x0102, 4),
            unit(17, 0x0102),
            backpack(btfwpackage::ApplicationAddress, 0x0206, 0x0601),
            unit(33, 0x0001)};
}

inline void setId(BtUnitId &u, quint32 identity, quint32 version)
{
    u.identity.set(identity);
    u.version.set(version);
}

// A first-generation backpack running its application, with an older image
// in every unit that reports itself.
inline BtInfo runningUnit()
{
    BtInfo i;
    i.m_version_text = QStringLiteral("ZVK_v1.05");
    i.m_zvk_version.set(0x0105);
    i.m_zvk_bl2_version.set(0x0200);
    i.m_zvk_bl2_value1.set(1);
    setId(i.m_display1, 0x0A0B0200, 0x0103);
    setId(i.m_hud, 0x020B0200, 0x0102);
    setId(i.m_battery, 0x040B0200, 0x0101);
    setId(i.m_snib[0], 0x110B0200, 0x0101);
    i.m_rtc.set(DateTime2000::nowSeconds());
    return i;
}

// The link as the planner sees it. Writers end in the state a test sets as
// soon as they are started; reboots come back on reconnect with the version
// text of the boot loader (after "Q3") or of the application.
struct FakeLink : BtFirmwareLink {
    BtInfo base = runningUnit();
    BtInfo info = runningUnit();
    bool userListValid = true;
    QList<QByteArray> lines;
    QStringList events;
    int zvkState = 0, canState = 0, batteryState = 0;
    int zvkResult = 4, canResult = 14, batteryResult = 13;
    QMap<int, int> canResultByNode;
    QByteArray lastReboot;
    QString appVer = QStringLiteral("ZVK_v2.05");
    QString bl2Ver = QStringLiteral("ZVK_BL2_v2.01");
    bool clockAfterBattery = false;

    void getBtInfo(BtInfo &out) override { out = info; }
    void clearBtInfo() override
    {
        events << QStringLiteral("clear");
        info.clear();
        if (clockAfterBattery && batteryState == 13) {
            info = base;
            info.m_rtc.set(410313601);
        }
    }
    bool isUserListValid() override { return userListValid; }
    void sendWriteEvent(const QByteArray &line) override
    {
        lines << line;
        if (line != "T\n")
            events << QString::fromLatin1(line.trimmed());
        if (line == "Q1\n" || line == "Q3\n")
            lastReboot = line;
    }
    void reconnectPort() override
    {
        events << QStringLiteral("reconnect");
        info = base;
        info.m_version_text = lastReboot == "Q3\n" ? bl2Ver : appVer;
    }
    void writeFirmwareZVK(const qbbchunks &fw) override
    {
        events << QStringLiteral("zvk v%1").arg(FirmwareImage(fw).m_fw_version, 4, 16, QChar('0'));
        zvkState = zvkResult;
    }
    void writeFirmwareCAN(const qbbchunks &fw, ushort ta) override
    {
        const FirmwareImage img(fw);
        const int node = ta ? ta : img.m_unit_TA;
        events << QStringLiteral("can %1").arg(node);
        canState = canResultByNode.value(node, canResult);
    }
    void writeFirmwareBattery(const qbbchunks &) override
    {
        events << QStringLiteral("battery");
        batteryState = batteryResult;
    }
    int zvkFirmwareState() override { return zvkState; }
    int canFirmwareState() override { return canState; }
    int batteryFirmwareState() override { return batteryState; }
};

} // namespace fakefirmwarelink
