#include "simstock.h"

#include "simbus.h"
#include "simdivelogs.h"
#include "simregisters.h"

#include <QFile>

namespace simstock {

namespace {

QByteArray pattern(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 37 + seed * 113 + (i >> 7)) & 0xFF);
    return b;
}

testsupport::PackageImage image(quint32 identity, quint32 address, int size, int seed)
{
    testsupport::PackageImage i;
    i.node = quint16(identity >> 24);
    i.cpu = quint8(identity >> 16);
    i.board = quint16(identity & 0xFFFF);
    i.address = address;
    i.version = kPackageVersion;
    i.bytes = pattern(size, seed);
    i.erase = pattern(16, seed + 50);
    return i;
}

} // namespace

QList<testsupport::PackageImage> packageImages()
{
    constexpr quint32 Boot = 0x08004000, App = 0x0800C000, Plain = 0x08000000;
    return {image(kKavriId, Boot, 512, 1),     image(kKavriId, App, 1536, 2),  image(kZvk2Id, Boot, 512, 3),
            image(kZvk2Id, App, 1536, 4),      image(kHudId, Plain, 640, 5),   image(kDisplayId, Plain, 768, 6),
            image(kDisplayAtId, Plain, 512, 7), image(kBatteryId, Plain, 384, 8), image(kSnibId, Plain, 448, 9),
            image(kQ44PowerId, 0x08004000, 1024, 10)};
}

bool writePackage(const QString &path, QString *error)
{
    return testsupport::buildFirmwarePackage(path, packageImages(), error);
}

bool writeFirmwareFolder(const QString &folder, QString *error)
{
    if (!writePackage(folder + QLatin1Char('/') + packageName(), error))
        return false;
    QFile image(folder + QStringLiteral("/fw-v1.4.0-q44v1-20260101_120000.hvrm"));
    if (image.open(QIODevice::WriteOnly) && image.write(QByteArray(4096, '\x5A')) == 4096)
        return true;
    if (error)
        *error = QStringLiteral("cannot write the Q44 image: %1").arg(image.errorString());
    return false;
}

bool fillBus(SimBus &bus, QString *error)
{
    for (SimBus::Unit *u : bus.units()) {
        const uint8_t n = u->node;
        quint32 identity = u->identity();
        if (n == SimBus::nodeOf(SimBus::Kavri)) {
            identity = kKavriId;
            simregisters::loadKavriUser(u->unit);
            simregisters::loadKavriFactory(u->unit);
        } else if (n >= 0x33 && n <= 0x36) {
            identity = kZvk2Id;
            simregisters::loadKavriUser(u->unit);
            simregisters::loadKavriFactory(u->unit);
        } else if (n == SimBus::nodeOf(SimBus::Hud)) {
            identity = kHudId;
        } else if (n == SimBus::nodeOf(SimBus::Display)) {
            identity = kDisplayId;
        } else if (n == SimBus::nodeOf(SimBus::DisplayAt)) {
            identity = kDisplayAtId;
        } else if (n == SimBus::nodeOf(SimBus::Battery)) {
            identity = kBatteryId;
        } else if (n >= 0x11 && n <= 0x18) {
            identity = kSnibId;
            // Each pod its own calibration, so a dialog shows whose it is.
            simregisters::loadSnib(u->unit, 0.98f - 0.01f * (n - 0x11), 55.4f + n - 0x11);
        } else if (n == SimBus::nodeOf(SimBus::Q44Power)) {
            identity = kQ44PowerId;
            simregisters::loadQ44Power(u->unit);
        } else if (n == SimBus::nodeOf(SimBus::Q44Main)) {
            simregisters::loadQ44Main(u->unit);
        }
        // The adapter's firmware is not in the package and cannot be
        // updated over the bus: it runs the package's version. The main
        // board takes its system over Wi-Fi and keeps its own.
        quint32 version = kStockVersion;
        if (n == SimBus::nodeOf(SimBus::Daxo))
            version = kPackageVersion;
        else if (n == SimBus::nodeOf(SimBus::Q44Main))
            version = u->version();
        if (u->broadcast(28))
            u->setIdentity(identity, version);
    }

    SimBus::Unit *kavri = bus.unit(SimBus::nodeOf(SimBus::Kavri));
    if (!kavri)
        return true;
    SimUnit &unit = kavri->unit;
    unit.logFirst = 1;
    unit.logLast = simdivelogs::kStockLogs;
    unit.chunkSize = 200;
    for (int log = 1; log <= simdivelogs::kStockLogs; ++log) {
        const QJsonArray rows =
            simdivelogs::backpackRows(quint32(log), SimBus::kKavriSerial, simdivelogs::stockDives(log));
        const QByteArray bytes = simdivelogs::canLog(rows, error);
        if (bytes.isEmpty())
            return false;
        unit.putLog(quint32(log), bytes, rows.size());
    }
    return true;
}

} // namespace simstock
