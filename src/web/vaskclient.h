#pragma once
#include "web/httpsession.h"
#include "web/networkconfig.h"
#include "web/transferguard.h"
#include "web/uploadbody.h"

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QEventLoop;

// Blocking client of the maker's web service: one request per call, answered
// in a local event loop of the calling thread. Belongs to the thread that made
// it; only abortRequest() may be called from another thread. Like one network
// manager per client, it keeps the connection of a whole answer open for its
// next request to the same server, and the cookies the service sets, in
// memory, for its own life. Its requests go through the system's proxy.
//
// A request is timed by progress, not by a fixed span: it fails when no byte
// moved either way for the configured request time-out, or when it falls
// below the configured minimum rate over that time-out, so a large log on a
// slow link still goes through and a peer that drips bytes does not hold it.
class vask_url_simple : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *CommandPath = "/ServiceWeb/PerformCommand_v1";
    static constexpr const char *UploadPath = "/ServiceWeb/Upload_v2";
    static constexpr const char *UploadQ44Path = "/ServiceWeb/Upload_Q44_v1";
    // A reply body beyond this counts as a failure; the service answers a few
    // words, so anything near it is not an answer.
    static constexpr qint64 MaxAnswerBytes = replycaps::CommandAnswer;

    vask_url_simple(const QByteArray &userAgent, const NetworkConfig &network, QObject *parent = nullptr);
    ~vask_url_simple() override;

    void clearStatus();
    bool isOk() const { return m_networkError == 0 && m_httpStatus == 200; }
    int networkError() const { return m_networkError; }
    int httpStatus() const { return m_httpStatus; }

    QByteArray postRequest(const QUrl &url, const QByteArray &body);
    QByteArray getRequest(const QUrl &url);

    // Thread-safe: ends a request in flight at once and makes every later
    // request of this object fail without being sent.
    void abortRequest();
    bool isAborted() const;

    const NetworkConfig &network() const { return m_network; }

protected:
    QUrl endpoint(const char *path) const { return m_network.serverEndpoint(QString::fromLatin1(path)); }
    // As postRequest(), the body read where it lies as it is sent, never
    // shared with the transfer: a window's transfer is let go in the network
    // thread after the call has returned, while the caller may already be
    // refilling the same buffer for its next request.
    QByteArray postLent(const QUrl &url, const QByteArray &body);

    int m_networkError = -1;
    int m_httpStatus = 0;
    QByteArray m_userAgent;

private:
    QByteArray request(const QUrl &url, const QByteArray *body, bool lent = false);

    NetworkConfig m_network;
    std::shared_ptr<HttpSession> m_session = HttpSession::create();
    mutable QMutex m_abortMutex;
    bool m_aborted = false;
    QEventLoop *m_loop = nullptr;
};

// Command texts to the service's command endpoint.
class vask_url : public vask_url_simple
{
public:
    vask_url(const QByteArray &userAgent, const NetworkConfig &network, QObject *parent = nullptr);

    QByteArray performCommand(const QByteArray &command);

    QByteArray command1(const QDateTime &a, const QDateTime &b);
    QByteArray command2(const QDateTime &a, const QDateTime &b, int n, int m);
    // What the service holds of a log file: answers "name;count".
    QByteArray command3(const QString &path);
    QByteArray command4(const QString &path);
    QByteArray command5(const QString &text, const QDateTime &a, const QDateTime &b);
    QByteArray command6(const QString &text, int n);
    QByteArray command7(const QString &text, int n);
    QByteArray command8(int n, const QString &text, int m);

    // The command texts as sent (UTF-8), for the builders above.
    static QString dateText(const QDateTime &dt);
    static QString fileText(const QString &path);
};

// Log file uploads: the file's name and bytes as an encoded block list.
class vask_upload : public vask_url
{
public:
    // Logs are a few megabytes at most; a bigger file is not a log.
    static constexpr qint64 MaxUploadBytes = qint64(64) << 20;

    vask_upload(const QByteArray &userAgent, const NetworkConfig &network, QObject *parent = nullptr);

    QByteArray upload(const QString &path) { return uploadFile(path); }
    QByteArray uploadFile(const QString &path);
    QByteArray uploadQ44(const QString &path);

    // The request body for a file name and its bytes.
    static QByteArray uploadBody(const QString &fileName, const QByteArray &bytes);

private:
    QByteArray uploadTo(const char *endpointPath, const QString &path);

    // Kept from one upload to the next: a pass sends hundreds of logs.
    UploadBodyWriter m_bodyWriter;
};
