#pragma once
// A backpack with the gradient factors, both Q44 boards and two pods (0 and
// 2), each with its registers, on a simulated bus behind a DAXO adapter on a
// pseudo-terminal, and a window whose CAN port is open on it.
#include "app/mainwindow.h"
#include "support/can/simbus.h"
#include "support/can/simregisters.h"
#include "support/serial/ptypair.h"
#include "support/waits.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

struct SettingsBus
{
    static constexpr int Wait = 20000;

    QTemporaryDir dir;
    PtyPair pty{dir.path()};
    SimBus bus;
    std::unique_ptr<MainWindow> w;

    SimUnit &unit(uint8_t node) { return bus.unit(node)->unit; }
    CanHandler &can() { return w->parts().can; }

    bool start()
    {
        SimBus::Unit &kavri = bus.addPreset(SimBus::Kavri);
        kavri.setIdentity(0x010C0602, 0x0205); // newer than 1.31: the identity counts
        simregisters::loadKavriUser(kavri.unit);
        simregisters::loadKavriFactory(kavri.unit);
        simregisters::loadQ44Power(bus.addPreset(SimBus::Q44Power).unit);
        simregisters::loadQ44Main(bus.addPreset(SimBus::Q44Main).unit);
        for (int pod : {0, 2})
            simregisters::loadSnib(bus.addPreset(SimBus::Pod, pod).unit);
        if (!pty.start() || !bus.open(pty.unitPath()))
            return false;
        bus.start();
        w = std::make_unique<MainWindow>(nullptr, QDir::homePath(), 14);
        // Presence polling would start reads of its own.
        can().pingTimer().stop();
        can().setPort(pty.adapterPath(), CanPortSettings::Daxo);
        can().openPort();
        return waitUntil(
            [&] {
                return w->isCanOpen() && can().isKavriPresent() && can().isQ44PmicPresent(0) &&
                       can().isQ44MainPresent(0) && can().isSnibPresent(2);
            },
            Wait);
    }

    ~SettingsBus()
    {
        if (w)
            w->parts().can.closePort();
    }
};
