#include "kavrisimstock.h"

#include "support/can/simdivelogs.h"
#include "support/can/simregisters.h"
#include "support/can/simstock.h"
#include "support/can/simunit.h"

bool KavriSimStock::attach(KavriSim &sim, QString *error)
{
    using namespace simstock;
    firmware.setApplicationVersion(kStockVersion);
    firmware.setBootLoader2Version(kStockVersion, 1);
    firmware.setBackpackIdentity(kKavriId);
    firmware.setBackpackSerial(Serial);
    firmware.setDisplay1({kDisplayId, kStockVersion});
    firmware.setDisplay2({kDisplayAtId, kStockVersion});
    firmware.setHud({kHudId, kStockVersion});
    firmware.setBattery({kBatteryId, kStockVersion});
    for (int n = 0; n < 4; ++n) {
        firmware.setSnib(n, {kSnibId, kStockVersion});
        firmware.addCanNode(quint8(0x11 + n));
    }
    for (quint8 node : {quint8(kDisplayId >> 24), quint8(kDisplayAtId >> 24), quint8(kHudId >> 24)})
        firmware.addCanNode(node);
    for (const testsupport::PackageImage &image : packageImages())
        firmware.knowImage(image.bytes, quint16(image.version), image.address);

    // The same settings and service date the CAN backpack holds.
    SimUnit registers(1);
    simregisters::loadKavriUser(registers);
    for (auto it = registers.registers.cbegin(); it != registers.registers.cend(); ++it)
        if (it.key() <= 0x14 || it.key() == 0x71)
            sim.setRegister(it.key(), it.value());

    redbox.setSerial(Serial);
    for (int log = 1; log <= simdivelogs::kStockLogs; ++log) {
        const QJsonArray rows = simdivelogs::backpackRows(quint32(log), Serial, simdivelogs::stockDives(log));
        const QByteArray bytes = simdivelogs::btLog(rows, error);
        if (bytes.isEmpty())
            return false;
        redbox.addLog(quint32(log), bytes, quint32(rows.size()));
    }
    sim.addService(&redbox);
    sim.addService(&firmware);
    return true;
}
