#pragma once
// What the unit-tool launchers of the main window decide before and after a
// dialog runs, free of widgets: the link checks with their message texts, the
// one-link-at-a-time rule of the entries that offer to open the CAN port,
// which unit a settings dialog addresses, the hold of the register task and
// the gas-fraction lock of the Bluetooth settings.
#include "can/registers/canregistertask.h"

#include <QString>

#include <functional>

class VerInfo;

// The links as a launcher sees them when it starts.
struct LinkState
{
    bool canOpen = false;
    bool kavri = false;      // Kavri backpack (node 1) on the bus
    bool zvk2 = false;       // ZVK2 board (node 0x33) on the bus
    bool q44Pmic = false;    // Q44 power board 0 on the bus
    unsigned snibMask = 0;   // bit n: sensor pod n on the bus
    bool btConnected = false;
    bool btUserListValid = false;
    bool packageFound = false; // the firmware folder holds a complete package
};

enum class Launcher {
    KavriSettings,        // CAN "KAVRI Settings"
    KavriFactorySettings, // CAN "KAVRI Factory Settings"
    Q44PmicSettings,
    Q44MainSettings,
    SnibSettings,
    BtSettings,           // Bluetooth "KAVRI settings"
    BtFirmware,
    CanFirmware,
    BtDivelog,
    CanDivelog,
    Simulation,
    Q44Update,   // checked by checkQ44Update
    WifiDivelog, // over the unit's Wi-Fi: no link check of its own
};

// A refused launch: the box text (a warning box when warning is set, else an
// information box) and the status text. ok when the launch may go on.
struct LaunchCheck
{
    bool ok = true;
    QString box;
    QString status;
    bool warning = false;

    static LaunchCheck pass() { return {}; }
    static LaunchCheck refuse(const QString &box, const QString &status, bool warning = false)
    {
        return {false, box, status, warning};
    }
};

// The checks of a launcher, in their order; snibIndex only for SnibSettings.
LaunchCheck checkLaunch(Launcher launcher, const LinkState &link, int snibIndex = 0);

// Before an entry offers to open the CAN port for its tool (Q44, SNIB, CAN
// and Wi-Fi log download, Q44 update): refused while the Bluetooth link is
// up, in the entry's own words, since the pages lock each link's controls
// while the other is up and two open links could then no longer be closed.
// Nothing is refused when the port is open already: nothing is opened then.
LaunchCheck checkCanPortOffer(Launcher launcher, const LinkState &link);

// The checks of the Q44 update, in their order.
LaunchCheck checkQ44Update(bool mainImageExists, bool pmicPackageExists, const LinkState &link);

// The unit the Kavri settings, factory settings and CAN log download address:
// the ZVK2 board wins when it is on the bus.
struct KavriUnit
{
    bool zvk2;
    quint8 node;
    QString name;
};
KavriUnit kavriUnit(const LinkState &link);

// The backpack hardware that has the gradient-factor settings.
constexpr quint32 BuhlmannIdentity = 0x010C0602;
bool buhlmannIdentity(const VerInfo &info);

// Where the depth simulator's frames go: the CAN link wins over Bluetooth.
enum class SimRoute { None, Can, Bluetooth };
SimRoute simulationRoute(const LinkState &link);
// Surface pressure in bar from the unit's "DEPTH:" report in mbar.
double surfacePressureFromDepth(bool valid, quint32 mbar);

// Settings fields that may not change once the unit passed its pre-dive test
// 50: oxygen fraction, diluent oxygen and helium fractions, deco flag.
constexpr unsigned LockedGasFields[] = {2, 6, 7, 14};
// When locked and any of those fields is marked for writing, clears their
// marks and returns true (the user is then told).
bool dropLockedGasFields(bool locked, const std::function<bool(unsigned)> &isMarked,
                         const std::function<void(unsigned)> &unmark);

// Lends the link to a dialog for its lifetime: register jobs and the presence
// polling stand still; leaving releases the hold, whatever way the scope ends.
class RegisterTaskHold
{
public:
    explicit RegisterTaskHold(CanRegisterTask &task) : m_task(task) { m_task.run_hold(true); }
    ~RegisterTaskHold() { m_task.run_hold(false); }
    RegisterTaskHold(const RegisterTaskHold &) = delete;
    RegisterTaskHold &operator=(const RegisterTaskHold &) = delete;

private:
    CanRegisterTask &m_task;
};
