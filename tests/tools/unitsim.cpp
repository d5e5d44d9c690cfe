// unitsim: a simulated bus of CAN units behind a simulated USB-CAN adapter on
// a serial line, for runs by hand and for the benchmarks. Not a test.
//
//   unitsim --pty DIR [--units LIST] [--adapter daxo|slcan] [--set NODE:MSG=HEX]...
//           [--firmware-dir DIR] [--bare] [--seconds N]
//   unitsim --port PATH ...
//
// --pty makes a pseudo-terminal pair in DIR (DIR/adapter for the tool,
// DIR/unit for the simulator); --port serves an existing line. LIST is
// "all" (the twenty units of a full system) or a comma list of kavri, zvk2:I,
// hud, displayat, display, battery, daxo, pod:I, q44power, q44main.
// The units hold what the tests give them: their registers, the backpack's
// dive logs, stock firmware (v1.35); --bare leaves only their broadcasts.
// A unit that takes a firmware image reports the image's version afterwards
// when the image is in a package of --firmware-dir (the tool's "fw" folder)
// or in the stock package (written there by tools/demo).
// --set replaces a broadcast's bytes, e.g. --set 4:24=0050906600000000.
// Prints "adapter: PATH" once the line is served, then runs until killed
// (SIGINT, SIGTERM) or for N seconds.
#include "support/can/simbus.h"
#include "support/can/simstock.h"
#include "tools/simtool.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>

namespace {

bool addUnits(SimBus &bus, const QString &list)
{
    if (list == QLatin1String("all")) {
        bus.addFullSystem();
        return true;
    }
    for (const QString &item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().toLower().split(QLatin1Char(':'));
        const int index = parts.size() > 1 ? parts[1].toInt() : 0;
        static const struct { const char *name; SimBus::Preset preset; } table[] = {
            {"kavri", SimBus::Kavri},       {"zvk2", SimBus::Zvk2},       {"hud", SimBus::Hud},
            {"displayat", SimBus::DisplayAt}, {"display", SimBus::Display}, {"battery", SimBus::Battery},
            {"daxo", SimBus::Daxo},         {"pod", SimBus::Pod},         {"q44power", SimBus::Q44Power},
            {"q44main", SimBus::Q44Main},
        };
        bool found = false;
        for (const auto &t : table)
            if (parts[0] == QLatin1String(t.name)) {
                bus.addPreset(t.preset, index);
                found = true;
            }
        if (!found) {
            std::fprintf(stderr, "unitsim: unknown unit '%s'\n", qPrintable(item));
            return false;
        }
    }
    return true;
}

bool applySet(SimBus &bus, const QString &spec)
{
    // NODE:MSG=HEX, numbers in C notation (0x.. allowed)
    const int colon = spec.indexOf(QLatin1Char(':'));
    const int eq = spec.indexOf(QLatin1Char('='));
    if (colon < 0 || eq < colon)
        return false;
    bool ok1 = false, ok2 = false;
    const uint node = spec.left(colon).toUInt(&ok1, 0);
    const uint number = spec.mid(colon + 1, eq - colon - 1).toUInt(&ok2, 0);
    const QByteArray bytes = QByteArray::fromHex(spec.mid(eq + 1).toLatin1());
    SimBus::Unit *u = ok1 && ok2 && node < 256 ? bus.unit(uint8_t(node)) : nullptr;
    if (!u || bytes.size() > 8)
        return false;
    SimBus::Broadcast &b = u->setBroadcast(number, {}, u->broadcast(number) ? u->broadcast(number)->periodMs : 1000);
    for (int i = 0; i < bytes.size(); ++i)
        b.data[i] = uint8_t(bytes[i]);
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated CAN units behind a USB-CAN adapter"));
    parser.addHelpOption();
    QCommandLineOption ptyOpt(QStringLiteral("pty"), QStringLiteral("Make a pty pair in this folder."), QStringLiteral("dir"));
    QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Serve this serial line."), QStringLiteral("path"));
    QCommandLineOption unitsOpt(QStringLiteral("units"), QStringLiteral("Units: all or a comma list."), QStringLiteral("list"), QStringLiteral("all"));
    QCommandLineOption adapterOpt(QStringLiteral("adapter"), QStringLiteral("daxo or slcan."), QStringLiteral("kind"), QStringLiteral("daxo"));
    QCommandLineOption setOpt(QStringLiteral("set"), QStringLiteral("NODE:MSG=HEX broadcast bytes."), QStringLiteral("value"));
    QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("Stop after this many seconds."), QStringLiteral("n"), QStringLiteral("0"));
    QCommandLineOption firmwareOpt(QStringLiteral("firmware-dir"), QStringLiteral("Firmware packages whose images the units know."), QStringLiteral("dir"));
    QCommandLineOption bareOpt(QStringLiteral("bare"), QStringLiteral("Broadcasts only: no registers, logs or stock firmware."));
    parser.addOptions({ptyOpt, portOpt, unitsOpt, adapterOpt, setOpt, secondsOpt, firmwareOpt, bareOpt});
    parser.process(app);

    const SerialAdapterPeer::Mode mode =
        parser.value(adapterOpt) == QLatin1String("slcan") ? SerialAdapterPeer::Slcan : SerialAdapterPeer::Daxo;
    SimBus bus(mode);
    if (!addUnits(bus, parser.value(unitsOpt)))
        return 2;
    if (!parser.isSet(bareOpt)) {
        QString error;
        if (!simstock::fillBus(bus, &error)) {
            std::fprintf(stderr, "unitsim: cannot make the dive logs: %s\n", qPrintable(error));
            return 1;
        }
        for (const testsupport::PackageImage &image : simstock::packageImages())
            bus.knowImage(image.bytes, image.version);
    }
    if (parser.isSet(firmwareOpt))
        bus.knowFolder(QDir(parser.value(firmwareOpt)).absolutePath());
    for (const QString &s : parser.values(setOpt))
        if (!applySet(bus, s)) {
            std::fprintf(stderr, "unitsim: bad --set '%s'\n", qPrintable(s));
            return 2;
        }

    std::unique_ptr<PtyPair> pty;
    QString unitPath = parser.value(portOpt);
    QString adapterPath;
    if (parser.isSet(ptyOpt)) {
        pty = std::make_unique<PtyPair>(QDir(parser.value(ptyOpt)).absolutePath());
        if (!pty->start()) {
            std::fprintf(stderr, "unitsim: cannot make the pty pair (socat)\n");
            return 1;
        }
        unitPath = pty->unitPath();
        adapterPath = pty->adapterPath();
    }
    if (unitPath.isEmpty()) {
        std::fprintf(stderr, "unitsim: give --pty or --port\n");
        return 2;
    }
    if (!bus.open(unitPath)) {
        std::fprintf(stderr, "unitsim: cannot open %s\n", qPrintable(unitPath));
        return 1;
    }
    bus.start();
    return simtool::serve(app, {QStringLiteral("adapter: ") + (adapterPath.isEmpty() ? unitPath : adapterPath)},
                          parser.value(secondsOpt).toInt());
}
