#pragma once
// A Kavri unit on the Bluetooth line holding what the stock CAN units hold
// (tests/support/can/simstock.h): the user registers, the stock dive logs in
// its log store, stock firmware one step below the stock package on the
// backpack, both displays, the HUD, the battery and four pods behind the
// tunnel, each reporting an image's version once it took it.
#include "support/bluetooth/kavrisim.h"
#include "support/bluetooth/kavrisimfirmware.h"
#include "support/bluetooth/kavrisimredbox.h"

#include <QString>

struct KavriSimStock {
    // What the status pages report, and so what "RBH:" and the logs' own
    // serial entries carry, as a unit's logs do.
    static constexpr quint32 Serial = KavriSim::DefaultSerial;

    KavriSimRedbox redbox;
    KavriSimFirmware firmware;

    // Fills the services and plugs them into sim (before sim.open); false
    // with the reason when the logs could not be written.
    bool attach(KavriSim &sim, QString *error = nullptr);
};
