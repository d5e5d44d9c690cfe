// kavrisim: the simulated Kavri unit on the Bluetooth serial line, for runs
// by hand and for the benchmarks. Not a test.
//
//   kavrisim --pty DIR [--batching] [--line NAME:VALUE]... [--register REG=HEX]... [--sys STATE,STEP]
//            [--firmware-dir DIR] [--bare] [--seconds N]
//   kavrisim --port PATH ...
//
// The unit holds what the tests give it: the user registers, a log store
// with the stock dive logs ("D0" lines), and the firmware side of the
// backpack, the battery and the units behind the tunnel at stock firmware
// (v1.35), each reporting an image's version once it took it (images of the
// stock package, or of a package in --firmware-dir). --bare leaves only the
// status pages and the register store.
//
// --pty makes a pseudo-terminal pair in DIR (DIR/adapter for the tool,
// DIR/unit for the simulator); --port serves an existing line. --batching
// joins each burst with ';' as some unit firmware does. --line replaces a
// status line (e.g. --line HPO2:130), --register presets a register
// (e.g. --register 00=43480000), --sys sets the unit state and pre-dive step.
// Answers every request at once. Prints "adapter: PATH" once the line is
// served, then runs until killed or for N seconds; on the way out it prints
// how many lines it received.
#include "support/bluetooth/kavrisim.h"
#include "support/bluetooth/kavrisimstock.h"
#include "support/serial/ptypair.h"
#include "tools/simtool.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated Kavri unit on a Bluetooth serial line"));
    parser.addHelpOption();
    QCommandLineOption ptyOpt(QStringLiteral("pty"), QStringLiteral("Make a pty pair in this folder."), QStringLiteral("dir"));
    QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Serve this serial line."), QStringLiteral("path"));
    QCommandLineOption batchOpt(QStringLiteral("batching"), QStringLiteral("Join each burst with ';'."));
    QCommandLineOption lineOpt(QStringLiteral("line"), QStringLiteral("Replace a status line, NAME:VALUE."), QStringLiteral("line"));
    QCommandLineOption regOpt(QStringLiteral("register"), QStringLiteral("Preset a register, REG=HEX."), QStringLiteral("value"));
    QCommandLineOption sysOpt(QStringLiteral("sys"), QStringLiteral("Unit state and step, STATE,STEP."), QStringLiteral("state"));
    QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("Stop after this many seconds."), QStringLiteral("n"), QStringLiteral("0"));
    QCommandLineOption firmwareOpt(QStringLiteral("firmware-dir"), QStringLiteral("Firmware packages whose images the units know."), QStringLiteral("dir"));
    QCommandLineOption bareOpt(QStringLiteral("bare"), QStringLiteral("Status pages and registers only: no logs, no firmware side."));
    parser.addOptions({ptyOpt, portOpt, batchOpt, lineOpt, regOpt, sysOpt, secondsOpt, firmwareOpt, bareOpt});
    parser.process(app);

    KavriSimStock stock; // the services outlive the sim's port thread
    KavriSim sim;
    if (!parser.isSet(bareOpt)) {
        QString error;
        if (!stock.attach(sim, &error)) {
            std::fprintf(stderr, "kavrisim: cannot make the dive logs: %s\n", qPrintable(error));
            return 1;
        }
        if (parser.isSet(firmwareOpt))
            stock.firmware.knowFolder(QDir(parser.value(firmwareOpt)).absolutePath());
    }
    sim.setBatching(parser.isSet(batchOpt));
    for (const QString &l : parser.values(lineOpt)) {
        if (!l.contains(QLatin1Char(':'))) {
            std::fprintf(stderr, "kavrisim: bad --line '%s'\n", qPrintable(l));
            return 2;
        }
        sim.setStatusLine(l.toLatin1());
    }
    for (const QString &r : parser.values(regOpt)) {
        const QStringList parts = r.split(QLatin1Char('='));
        bool ok1 = false, ok2 = false;
        const uint reg = parts.size() == 2 ? parts[0].toUInt(&ok1, 16) : 0;
        const uint value = parts.size() == 2 ? parts[1].toUInt(&ok2, 16) : 0;
        if (!ok1 || !ok2 || reg > 0xFF) {
            std::fprintf(stderr, "kavrisim: bad --register '%s'\n", qPrintable(r));
            return 2;
        }
        sim.setRegister(int(reg), value);
    }
    if (parser.isSet(sysOpt)) {
        const QStringList parts = parser.value(sysOpt).split(QLatin1Char(','));
        if (parts.size() != 2) {
            std::fprintf(stderr, "kavrisim: bad --sys\n");
            return 2;
        }
        sim.setSys(parts[0].toInt(), parts[1].toInt());
    }

    std::unique_ptr<PtyPair> pty;
    QString unitPath = parser.value(portOpt);
    QString adapterPath;
    if (parser.isSet(ptyOpt)) {
        pty = std::make_unique<PtyPair>(QDir(parser.value(ptyOpt)).absolutePath());
        if (!pty->start()) {
            std::fprintf(stderr, "kavrisim: cannot make the pty pair (socat)\n");
            return 1;
        }
        unitPath = pty->unitPath();
        adapterPath = pty->adapterPath();
    }
    if (unitPath.isEmpty()) {
        std::fprintf(stderr, "kavrisim: give --pty or --port\n");
        return 2;
    }
    if (!sim.open(unitPath)) {
        std::fprintf(stderr, "kavrisim: cannot open %s\n", qPrintable(unitPath));
        return 1;
    }
    const int rc = simtool::serve(app, {QStringLiteral("adapter: ") + (adapterPath.isEmpty() ? unitPath : adapterPath)},
                                  parser.value(secondsOpt).toInt());
    std::printf("received: %d lines, %d status pages\n", int(sim.received().size()),
                sim.countReceivedPrefix("p"));
    std::fflush(stdout);
    return rc;
}
