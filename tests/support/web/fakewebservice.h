#pragma once
// The web-service stand-in (fake_webservice.py) run as a child process on
// 127.0.0.1:0, with its request log read back as JSON objects.
#include "web/networkconfig.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

namespace webtest {

// The port a stand-in started as a child prints first ("port N"); 0 when it
// printed none in time.
int reportedPort(QProcess &process);

class FakeWebService
{
public:
    FakeWebService();
    ~FakeWebService();

    // Starts the server (on port, or a free one when 0) and hands it the
    // codec keys; false when it did not report its port.
    bool start(const QString &host = QStringLiteral("127.0.0.1"), int port = 0);
    // The same speaking HTTPS with this certificate and key (PEM files).
    bool startTls(const QString &certFile, const QString &keyFile);
    int port() const { return m_port; }
    QUrl baseUrl() const;
    // A configuration that sends everything to this server, with a time limit.
    NetworkConfig config(int timeoutMs = 20000) const;

    // Behaviour for one log file name (see the script for the fields).
    void setRule(const QString &fileName, const QJsonObject &rule);
    void serve(const QString &path, const QString &text);
    // Answers GETs of path as the route says (status, body_hex or body_file,
    // fault, length, or a raw answer; see the script); an empty route
    // removes it.
    void route(const QString &path, const QJsonObject &route);
    // text as the hex of one enciphered block, as the server document's
    // cdata element carries the service code.
    QString cdataFor(const QString &text);
    // Lets every stalled request answer.
    void release();
    // Reads upload bodies at this many bytes per second, as a slow link
    // would deliver them; 0 reads them at once.
    void setUploadReadRate(int bytesPerSecond);
    // Answers to commands carry "Set-Cookie: text" from now on (empty: none).
    void setCookie(const QString &text);
    // Hostile answers whose connection the client has not closed yet: while
    // one is open, the client may still be reading it.
    int openStreams();

    // Every request logged so far, in arrival order.
    QVector<QJsonObject> requests() const;
    // The requests to one endpoint path.
    QVector<QJsonObject> requestsTo(const QString &path) const;
    // Command texts sent, in order, from request number `from` on.
    QStringList commands(int from = 0) const;
    // Names of the decoded uploads, in order, from request number `from` on.
    QStringList uploads(int from = 0) const;

private:
    QByteArray send(const QJsonObject &command, bool awaitOk = true);

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_host;
    QString m_scheme = QStringLiteral("http");
    QStringList m_tlsFiles;
};

} // namespace webtest
