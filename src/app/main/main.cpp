#include "app/appstyle.h"
#include "app/exposeprobe.h"
#include "app/mainwindow.h"
#include "app/signalcloser.h"
#include "app/startup.h"
#include "web/httpexchange.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

int main(int argc, char *argv[])
{
    // The HTTP library's set-up is not safe beside other threads: it runs
    // before the first (the window system's among them).
    HttpExchange::initLibrary();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.44"));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("halvoryn.invalid"));
    QApplication::setStyle(new AppStyle);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The halvoryn rebreather configuration tool."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption userOption(QStringList{QStringLiteral("u"), QStringLiteral("user")},
                                        QStringLiteral("Force user state. Only valid if extended user."));
    parser.addOption(userOption);
    parser.process(app);

    const int userLevel = parser.isSet(userOption) ? Startup::PlainUserLevel : Startup::ExtendedUserLevel;

    SignalCloser signalCloser;
    const QString home = QDir::homePath();
    if (Startup::prepare(home) != 0)
        return -1;

    MainWindow window(nullptr, home, userLevel);
    ExposeProbe::installFromEnvironment(&window);
    window.show();
    return app.exec();
}
