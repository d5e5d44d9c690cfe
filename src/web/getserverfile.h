#pragma once
#include "web/httpsession.h"
#include "web/networkconfig.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class HttpExchange;

// Downloads one file from the web service into a local path. The body goes
// into a temporary file as it arrives and replaces the local path only when
// the whole announced body came in without error, so a failed, cut, stalled
// or dripping download leaves the folder as it was. The file is checked,
// synced and given its name where the transfer runs, so the window never
// waits on the disk. The request goes through the system's proxy.
class GetServerFile : public QObject
{
    Q_OBJECT
public:
    explicit GetServerFile(const NetworkConfig &network, QObject *parent = nullptr);
    ~GetServerFile() override;

    // Nothing happens when either text is empty. A URL that is not on the
    // configured server is not fetched; the answer then is an error status.
    void get(const QString &url, const QString &localPath);
    bool isDone();
    bool waitDone(int milliseconds);
    QString status();

    // The largest body taken: the cap of a system image for a ".hvrm" path,
    // of a firmware package for any other.
    static qint64 capFor(const QString &localPath);
    // Tests shrink the cap; 0 takes capFor().
    qint64 m_maxBytes = 0;
    // Tests: runs where a whole file is stored, before its checks (a slow
    // disk). Set before get().
    std::function<void()> m_beforeStore;

    QMutex m_mutex;
    bool m_done = false;
    QString m_status;
    QString m_localPath;

    // The download under way, a child; null when none is.
    HttpExchange *exchange() const { return m_exchange; }

signals:
    void fileDownloaded();

public slots:
    // The download under way has ended.
    void handleNetworkData();

private:
    void drop();
    void finish(const QString &status);

    NetworkConfig m_network;
    std::shared_ptr<HttpSession> m_session = HttpSession::create();
    HttpExchange *m_exchange = nullptr;
};
