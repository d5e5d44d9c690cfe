#include "app/launcherrules.h"

#include "can/messages/verinfo.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

LaunchCheck notConnected(const char *box)
{
    return LaunchCheck::refuse(tr(box), tr("Not connected to unit"));
}

LaunchCheck packageMissing()
{
    return LaunchCheck::refuse(tr("Firmware file not found"), tr("Firmware file not found"), true);
}

} // namespace

LaunchCheck checkLaunch(Launcher launcher, const LinkState &link, int snibIndex)
{
    const bool kavriOrZvk2 = link.kavri || link.zvk2;
    switch (launcher) {
    case Launcher::KavriSettings:
    case Launcher::KavriFactorySettings:
        if (!link.canOpen || !kavriOrZvk2)
            return notConnected("KAVRI settings\nNot connected to unit");
        break;
    case Launcher::Q44PmicSettings:
        if (!link.canOpen || !link.q44Pmic)
            return notConnected("Q44 settings\nNot connected to unit");
        break;
    case Launcher::Q44MainSettings:
        // The main board is only addressed with its power board present.
        if (!link.canOpen || !link.q44Pmic)
            return notConnected("Q44 Main settings\nNot connected to unit");
        break;
    case Launcher::SnibSettings: {
        // Taken as unsigned, a negative index fails like one of 8 or more.
        const unsigned idx = unsigned(snibIndex);
        if (!link.canOpen || idx >= 8 || !(link.snibMask & (1u << idx)))
            return notConnected("SNIB settings\nNot connected to unit");
        break;
    }
    case Launcher::BtSettings:
        if (!link.btConnected || !link.btUserListValid)
            return notConnected("KAVRI settings\nNot connected to unit");
        break;
    case Launcher::BtFirmware:
        if (!link.packageFound)
            return packageMissing();
        if (!link.btConnected)
            return notConnected("Firmware update\nNot connected to unit");
        break;
    case Launcher::CanFirmware:
        if (!link.packageFound)
            return packageMissing();
        if (!link.canOpen)
            return notConnected("Firmware update\nNot connected to unit");
        break;
    case Launcher::BtDivelog:
        if (!link.btConnected)
            return notConnected("Dive log download\nNot connected to unit");
        break;
    case Launcher::CanDivelog:
        if (!link.canOpen)
            return LaunchCheck::refuse(tr("Dive log download\nUSB port not open"), tr("USB port not open"));
        if (!kavriOrZvk2)
            return notConnected("Dive log download\nNot connected to unit");
        break;
    case Launcher::Simulation:
        if (simulationRoute(link) == SimRoute::None)
            return notConnected("Simulations view\nNot connected to unit");
        break;
    case Launcher::Q44Update:
    case Launcher::WifiDivelog:
        break;
    }
    return LaunchCheck::pass();
}

LaunchCheck checkCanPortOffer(Launcher launcher, const LinkState &link)
{
    // The entries that offer to open the port, with the title line of their
    // other failure boxes.
    static const struct
    {
        Launcher launcher;
        const char *tool;
    } offering[] = {
        {Launcher::Q44PmicSettings, QT_TRANSLATE_NOOP("MainWindow", "Q44 settings")},
        {Launcher::Q44MainSettings, QT_TRANSLATE_NOOP("MainWindow", "Q44 Main settings")},
        {Launcher::SnibSettings, QT_TRANSLATE_NOOP("MainWindow", "SNIB settings")},
        {Launcher::CanDivelog, QT_TRANSLATE_NOOP("MainWindow", "Dive log download")},
        {Launcher::Q44Update, QT_TRANSLATE_NOOP("MainWindow", "Firmware update")},
        {Launcher::WifiDivelog, QT_TRANSLATE_NOOP("MainWindow", "WIFI Dive log download")},
    };
    if (!link.btConnected || link.canOpen)
        return LaunchCheck::pass();
    for (const auto &entry : offering) {
        if (entry.launcher != launcher)
            continue;
        const QString reason = tr("Bluetooth port open, close it first");
        return LaunchCheck::refuse(tr(entry.tool) + QLatin1Char('\n') + reason, reason);
    }
    return LaunchCheck::pass();
}

LaunchCheck checkQ44Update(bool mainImageExists, bool pmicPackageExists, const LinkState &link)
{
    if (!mainImageExists)
        return LaunchCheck::refuse(tr("Firmware update\nFirmware file Main is missing"),
                                   tr("Firmware file Main is missing"));
    if (!pmicPackageExists)
        return LaunchCheck::refuse(tr("Firmware update\nFirmware file Pmic is missing"),
                                   tr("Firmware file Pmic is missing"));
    if (!link.canOpen)
        return LaunchCheck::refuse(tr("Firmware update\nUSB port not open"), tr("USB port not open"));
    if (!link.q44Pmic)
        return LaunchCheck::refuse(tr("Firmware update\nQ44 not connected"), tr("Q44 not connected"));
    return LaunchCheck::pass();
}

KavriUnit kavriUnit(const LinkState &link)
{
    if (link.zvk2)
        return {true, UnitTA::Zvk2_0, QStringLiteral("ZVK2")};
    return {false, UnitTA::Kavri, QStringLiteral("KAVRI")};
}

bool buhlmannIdentity(const VerInfo &info)
{
    const m_ulong id = info.record(VerInfo::KavriId);
    return id.valid && id.value == BuhlmannIdentity;
}

SimRoute simulationRoute(const LinkState &link)
{
    if (link.canOpen)
        return SimRoute::Can;
    if (link.btConnected)
        return SimRoute::Bluetooth;
    return SimRoute::None;
}

double surfacePressureFromDepth(bool valid, quint32 mbar)
{
    return valid ? mbar * 0.001 : 1.01325;
}

bool dropLockedGasFields(bool locked, const std::function<bool(unsigned)> &isMarked,
                         const std::function<void(unsigned)> &unmark)
{
    bool any = false;
    for (unsigned f : LockedGasFields)
        any = any || isMarked(f);
    if (!any || !locked)
        return false;
    for (unsigned f : LockedGasFields)
        unmark(f);
    return true;
}
