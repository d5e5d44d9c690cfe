// q44sim: a whole Q44 unit for runs by hand: its web server on 127.0.0.1
// (system page, log index and logs, image upload, reboot) and its two boards
// (power board 0x2B, main board 0x2C) on a simulated CAN bus behind a DAXO
// adapter on a pseudo-terminal. Not a test.
//
//   q44sim --pty DIR [--firmware-dir DIR] [--seconds N] [--fault PATH=FAULT ...] [--log FILE]
//
// --pty makes the pair in DIR (DIR/adapter for the tool's CAN port). The unit
// holds the stock dive logs and runs stock firmware; its power board reports
// an image's version once it took it (images of the stock package, or of a
// package in --firmware-dir), an uploaded system image becomes what the
// system page reports, and "reboot" takes the main board off the bus for a
// while. Prints "address: 127.0.0.1:PORT" (for DORVANIK_Q44_ADDRESS) and
// "adapter: PATH" once both are served, then runs until SIGINT or SIGTERM,
// or for N seconds. --fault makes every request whose path starts with PATH
// fail that way (stall, status500, redirect, cut, endless, huge, drip,
// chunkedcut, empty, entities: a page of "&"; and the hostile framings
// flood: a body as fast as the connection takes it, hugechunk: a chunk
// announcing 0x7fffffffffffffff bytes, headerline: a header line that never
// ends, headers: header lines that never end, chunkext: a chunk size whose
// extension never ends), e.g. --fault
// redboxlog.php=endless. --log FILE appends a JSON line for every request
// ({"t": wall-clock ms, "method", "target", "conn"}) and for every change in
// the connections the client holds open ({"t", "open", "accepted"}), seen
// within 20 ms.
#include "support/wifi/q44systemsim.h"
#include "tools/simtool.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated Q44 unit: web server on loopback, boards on a CAN pty"));
    parser.addHelpOption();
    QCommandLineOption ptyOpt(QStringLiteral("pty"), QStringLiteral("Make the CAN pty pair in this folder."), QStringLiteral("dir"));
    QCommandLineOption firmwareOpt(QStringLiteral("firmware-dir"), QStringLiteral("Firmware packages whose images the power board knows."), QStringLiteral("dir"));
    QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("Stop after this many seconds."), QStringLiteral("n"), QStringLiteral("0"));
    QCommandLineOption faultOpt(QStringLiteral("fault"), QStringLiteral("Requests whose path starts with PATH fail that way."), QStringLiteral("path=fault"));
    QCommandLineOption logOpt(QStringLiteral("log"), QStringLiteral("Append every request and connection change to this file."),
                              QStringLiteral("file"));
    parser.addOptions({ptyOpt, firmwareOpt, secondsOpt, faultOpt, logOpt});
    parser.process(app);
    if (!parser.isSet(ptyOpt)) {
        std::fprintf(stderr, "q44sim: give --pty DIR\n");
        return 2;
    }

    testsupport::Q44SystemSim sim;
    using F = testsupport::Q44HttpSim::Fault;
    const QMap<QString, F> faults{{"stall", F::Stall},           {"status500", F::Status500}, {"redirect", F::Redirect},
                                  {"cut", F::CutBody},           {"endless", F::Endless},     {"huge", F::HugeLength},
                                  {"drip", F::Drip},             {"chunkedcut", F::ChunkedCut}, {"empty", F::EmptyBody},
                                  {"entities", F::EntityFlood}, {"flood", F::Flood},
                                  {"hugechunk", F::HugeChunk},   {"headerline", F::EndlessHeaderLine},
                                  {"headers", F::EndlessHeaders}, {"chunkext", F::ChunkExtension}};
    for (const QString &value : parser.values(faultOpt)) {
        // The fault follows the last "=", so a path may hold one (redbox.php?id=).
        const QString path = value.section(QLatin1Char('='), 0, -2);
        const QString name = value.section(QLatin1Char('='), -1);
        if (path.isEmpty() || !faults.contains(name)) {
            std::fprintf(stderr, "q44sim: --fault %s: give PATH=FAULT\n", qPrintable(value));
            return 2;
        }
        sim.http.setFault(path, faults.value(name));
    }
    QString error;
    const QString folder = parser.isSet(firmwareOpt) ? QDir(parser.value(firmwareOpt)).absolutePath() : QString();
    if (!sim.loadStock(folder, &error)) {
        std::fprintf(stderr, "q44sim: cannot make the dive logs: %s\n", qPrintable(error));
        return 1;
    }
    if (!sim.start(QDir(parser.value(ptyOpt)).absolutePath())) {
        std::fprintf(stderr, "q44sim: cannot start (socat, or no loopback)\n");
        return 1;
    }
    QFile log(parser.value(logOpt));
    QTimer logTimer;
    if (parser.isSet(logOpt)) {
        if (!log.open(QIODevice::Append)) {
            std::fprintf(stderr, "q44sim: cannot write %s\n", qPrintable(log.fileName()));
            return 1;
        }
        QObject::connect(&logTimer, &QTimer::timeout, &log, [&log, &sim, seen = 0, open = -1, accepted = -1]() mutable {
            const qint64 t = QDateTime::currentMSecsSinceEpoch();
            const QList<testsupport::Q44HttpSim::Request> requests = sim.http.requests();
            for (; seen < requests.size(); ++seen) {
                const auto &r = requests.at(seen);
                const QJsonObject line{{"t", double(t)}, {"method", r.method}, {"target", r.target}, {"conn", r.connection}};
                log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
            }
            const int nowOpen = sim.http.openConnections();
            const int nowAccepted = sim.http.connectionsAccepted();
            if (nowOpen != open || nowAccepted != accepted) {
                open = nowOpen;
                accepted = nowAccepted;
                const QJsonObject line{{"t", double(t)}, {"open", open}, {"accepted", accepted}};
                log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
            }
            log.flush();
        });
        logTimer.start(20);
    }
    return simtool::serve(app, {QStringLiteral("address: ") + sim.address(), QStringLiteral("adapter: ") + sim.adapterPath()},
                          parser.value(secondsOpt).toInt());
}
