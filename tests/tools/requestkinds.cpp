// requestkinds: sends one request of each kind the program makes, either as
// the program makes it or as a bare QNetworkAccessManager made it, to a
// loopback server that records them; for comparing the two on the wire under
// any locale (LANG, LC_ALL). Not a test.
//
//   requestkinds qt|ours BASE-URL IMAGE-FILE KIND...
//
// BASE-URL is the recorder (http://127.0.0.1:PORT); KIND is one of q44get,
// q44command, q44image, document, file, command, upload, or pass (a command
// and an upload by one client, as the upload pass sends them, so what the
// first answer set as a cookie goes with the second). Each request is sent
// after the one before it has ended, so the recorder logs them in order.
// Exits 2 on a wrong call; what the server answers does not matter.
#include "web/getserverfile.h"
#include "web/networkconfig.h"
#include "web/vaskclient.h"
#include "web/xmlserverfile.h"
#include "wifi/q44webfilehandling.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

const QByteArray UserAgent = "Dorvanik_v1.44";

// A bare manager's request, as the clients were first written with one.
void viaManager(QNetworkAccessManager &manager, const QString &kind, const QUrl &base, const QString &image)
{
    QNetworkReply *reply = nullptr;
    const auto at = [&](const char *path) {
        QUrl url = base;
        url.setPath(QLatin1String(path));
        return url;
    };
    const auto part = [](const QByteArray &disposition, const QByteArray &body) {
        QHttpPart p;
        p.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
        p.setBody(body);
        return p;
    };
    if (kind == QLatin1String("q44get")) {
        reply = manager.get(QNetworkRequest(at("/system.php")));
    } else if (kind == QLatin1String("q44command")) {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        multi->append(part("form-data; name=\"reboot\"", "command"));
        reply = manager.post(QNetworkRequest(at("/system.php")), multi);
        multi->setParent(reply);
    } else if (kind == QLatin1String("q44image")) {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"uploadedfile\"; filename=\"%1\"").arg(QFileInfo(image).fileName()));
        auto *device = new QFile(image, multi);
        device->open(QIODevice::ReadOnly);
        file.setBodyDevice(device);
        multi->append(file);
        multi->append(part("form-data; name=\"submit\"", "Upload Image"));
        reply = manager.post(QNetworkRequest(at("/upload.php")), multi);
        multi->setParent(reply);
    } else if (kind == QLatin1String("document")) {
        QNetworkRequest request(at(XmlServerFile::DocumentPath));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        reply = manager.get(request);
    } else if (kind == QLatin1String("file")) {
        reply = manager.get(QNetworkRequest(at("/fw/package.hvrb")));
    } else {
        QNetworkRequest request(at(kind == QLatin1String("command") ? vask_url_simple::CommandPath
                                                                    : vask_url_simple::UploadPath));
        request.setRawHeader("User-Agent", UserAgent);
        request.setRawHeader("Content-Type", "text/plain");
        QFile f(image);
        f.open(QIODevice::ReadOnly);
        const QByteArray body = kind == QLatin1String("command")
                                    ? QByteArray("3;rb00001234_5_3.hvrb")
                                    : vask_upload::uploadBody(QFileInfo(image).fileName(), f.readAll());
        reply = manager.post(request, body);
    }
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    delete reply;
}

// The program's own client of that kind.
void viaProgram(const QString &kind, const QUrl &base, const QString &image)
{
    NetworkConfig config;
    config.serverUrl = base;
    config.q44Address = base.authority();
    if (kind == QLatin1String("q44get")) {
        Q44WebFileHandling(config).httpGet(QStringLiteral("system.php"), 20);
    } else if (kind == QLatin1String("q44command")) {
        Q44WebFileHandling(config).systemReboot();
    } else if (kind == QLatin1String("q44image")) {
        Q44WebFileHandling(config).uploadFirmware(image);
    } else if (kind == QLatin1String("document")) {
        XmlServerFile document(config);
        document.m_requestTimer->stop();
        QEventLoop loop;
        QObject::connect(&document, &XmlServerFile::weHaveResult, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        document.requestFile();
        loop.exec();
    } else if (kind == QLatin1String("file")) {
        QTemporaryDir dir;
        GetServerFile file(config);
        file.get(base.toString() + QStringLiteral("/fw/package.hvrb"), dir.filePath(QStringLiteral("package.hvrb")));
        file.waitDone(20000);
    } else if (kind == QLatin1String("command")) {
        vask_url(UserAgent, config).command3(QStringLiteral("rb00001234_5_3.hvrb"));
    } else if (kind == QLatin1String("upload")) {
        vask_upload(UserAgent, config).upload(image);
    } else {
        vask_upload client(UserAgent, config);
        client.command3(QStringLiteral("rb00001234_5_3.hvrb"));
        client.upload(image);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QStringList kinds{"q44get", "q44command", "q44image", "document", "file", "command", "upload", "pass"};
    if (args.size() < 4 || (args[0] != QLatin1String("qt") && args[0] != QLatin1String("ours"))) {
        std::fprintf(stderr, "usage: requestkinds qt|ours BASE-URL IMAGE-FILE KIND...\n");
        return 2;
    }
    const QUrl base(args[1]);
    if (!base.isValid() || !base.host().startsWith(QLatin1String("127."))) {
        std::fprintf(stderr, "requestkinds: loopback only\n");
        return 2;
    }
    for (const QString &kind : args.mid(3)) {
        if (!kinds.contains(kind)) {
            std::fprintf(stderr, "requestkinds: unknown kind %s\n", qPrintable(kind));
            return 2;
        }
        if (args[0] == QLatin1String("qt") && kind == QLatin1String("pass")) {
            QNetworkAccessManager manager;
            viaManager(manager, QStringLiteral("command"), base, args[2]);
            viaManager(manager, QStringLiteral("upload"), base, args[2]);
        } else if (args[0] == QLatin1String("qt")) {
            QNetworkAccessManager manager;
            viaManager(manager, kind, base, args[2]);
        } else
            viaProgram(kind, base, args[2]);
    }
    return 0;
}
