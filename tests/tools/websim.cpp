// websim: the web-service stand-in the tests use (fake_webservice.py, driven
// by FakeWebService), for runs by hand: with it the program fetches its
// server document and uploads its dive logs, all on loopback. Not a test.
//
//   websim [--port N] [--seconds N]
//
// Serves on 127.0.0.1 (port N, or a free one) an empty server document (no
// update offer, no firmware to fetch) and answers every log as unknown until
// it is uploaded once, as the service does. Prints
// "url: http://127.0.0.1:PORT" (for DORVANIK_SERVER_URL) once it serves,
// then a line for each request it takes ("request: GET PATH",
// "command: TEXT", "upload: NAME (N bytes)") and runs until SIGINT or
// SIGTERM, or for N seconds. Needs python3 with python3-cryptography.
#include "support/web/fakewebservice.h"
#include "tools/simtool.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

QString describe(const QJsonObject &request)
{
    if (request.contains(QStringLiteral("upload"))) {
        const QJsonObject upload = request.value(QStringLiteral("upload")).toObject();
        return QStringLiteral("upload: %1 (%2 bytes)")
            .arg(upload.value(QStringLiteral("name")).toString())
            .arg(upload.value(QStringLiteral("size")).toInt());
    }
    if (request.contains(QStringLiteral("command")))
        return QStringLiteral("command: ") + request.value(QStringLiteral("command")).toString().simplified();
    return QStringLiteral("request: %1 %2")
        .arg(request.value(QStringLiteral("method")).toString(), request.value(QStringLiteral("path")).toString());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The web-service stand-in on loopback"));
    parser.addHelpOption();
    QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Serve on this port (default: a free one)."),
                               QStringLiteral("n"), QStringLiteral("0"));
    QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("Stop after this many seconds."), QStringLiteral("n"),
                                  QStringLiteral("0"));
    parser.addOptions({portOpt, secondsOpt});
    parser.process(app);
    bool portOk = false;
    const int port = parser.value(portOpt).toInt(&portOk);
    if (!portOk || port < 0 || port > 65535) {
        std::fprintf(stderr, "websim: --port %s: give a port number\n", qPrintable(parser.value(portOpt)));
        return 2;
    }

    webtest::FakeWebService service;
    if (!service.start(QStringLiteral("127.0.0.1"), port)) {
        std::fprintf(stderr, "websim: cannot start the stand-in (python3-cryptography, or the port is taken)\n");
        return 1;
    }
    service.serve(QStringLiteral("/hvr/hvr_config.xml"), QStringLiteral("<hvr></hvr>"));

    // The stand-in logs each request once its body is in.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&service, shown = 0]() mutable {
        const QVector<QJsonObject> requests = service.requests();
        for (; shown < requests.size(); ++shown)
            std::printf("%s\n", qPrintable(describe(requests.at(shown))));
        std::fflush(stdout);
    });
    poll.start(100);
    return simtool::serve(app, {QStringLiteral("url: ") + service.baseUrl().toString()}, parser.value(secondsOpt).toInt());
}
