// demohome: lays out a private home for tools/demo, so the program starts
// at its window with its ports pointed at the simulators. Not a test.
//
//   demohome --home DIR --can PATH --bt PATH
//
// Makes the data folders, writes the accepted agreement (the program's own
// text codec), the port settings (QSettings "canPortName", "canPortType",
// "bt_port" under Halvoryn/Dorvanik: run it with the XDG_CONFIG_HOME the
// program gets), the stock firmware package (fw_kavri_v0140.hvrb, an image
// for every simulated unit) and a Q44 system image for the Q44 update.
#include "core/crypttext.h"
#include "support/can/simstock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Private home for tools/demo"));
    parser.addHelpOption();
    QCommandLineOption homeOpt(QStringLiteral("home"), QStringLiteral("The private home."), QStringLiteral("dir"));
    QCommandLineOption canOpt(QStringLiteral("can"), QStringLiteral("The CAN adapter's pty."), QStringLiteral("path"));
    QCommandLineOption btOpt(QStringLiteral("bt"), QStringLiteral("The Bluetooth line's pty."), QStringLiteral("path"));
    parser.addOptions({homeOpt, canOpt, btOpt});
    parser.process(app);
    if (!parser.isSet(homeOpt) || !parser.isSet(canOpt) || !parser.isSet(btOpt)) {
        std::fprintf(stderr, "demohome: give --home, --can and --bt\n");
        return 2;
    }
    const QDir rb(parser.value(homeOpt) + QStringLiteral("/.halvoryn/rb"));
    for (const char *sub : {"fw", "dive", "plan"})
        if (!rb.mkpath(QLatin1String(sub))) {
            std::fprintf(stderr, "demohome: cannot make %s\n", qPrintable(rb.filePath(QLatin1String(sub))));
            return 1;
        }

    CryptText agreement;
    agreement.setText(QStringLiteral("Dorvanik_v1.44"));
    if (agreement.saveFile(rb.filePath(QStringLiteral("dorvanik.data"))) != 0) {
        std::fprintf(stderr, "demohome: cannot write the agreement\n");
        return 1;
    }

    QString error;
    if (!simstock::writeFirmwareFolder(rb.filePath(QStringLiteral("fw")), &error)) {
        std::fprintf(stderr, "demohome: cannot fill the firmware folder: %s\n", qPrintable(error));
        return 1;
    }

    QSettings settings;
    settings.setValue(QStringLiteral("canPortName"), parser.value(canOpt));
    settings.setValue(QStringLiteral("canPortType"), 0);
    settings.setValue(QStringLiteral("bt_port"), parser.value(btOpt));
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        std::fprintf(stderr, "demohome: cannot write the settings\n");
        return 1;
    }
    std::printf("home: %s\n", qPrintable(parser.value(homeOpt)));
    return 0;
}
