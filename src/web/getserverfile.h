#pragma once
#include "web/networkconfig.h"

#include <QByteArray>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkReply;
class QSaveFile;

// Downloads one file from the web service into a local path. The body goes
// into a temporary file as it arrives and replaces the local path only when
// the whole announced body came in without error, so a failed, cut or
// stalled download leaves the folder as it was.
class GetServerFile : public QObject
{
    Q_OBJECT
public:
    // Firmware packages are a few MiB; a body beyond this is refused.
    static constexpr qint64 DefaultMaxBytes = qint64(1) << 30;

    explicit GetServerFile(const NetworkConfig &network, QObject *parent = nullptr);
    ~GetServerFile() override;

    // Nothing happens when either text is empty. A URL that is not on the
    // configured server is not fetched; the answer then is an error status.
    void get(const QString &url, const QString &localPath);
    bool isDone();
    bool waitDone(int milliseconds);
    QString status();

    // Tests shrink the cap.
    qint64 m_maxBytes = DefaultMaxBytes;

    QMutex m_mutex;
    bool m_done = false;
    QString m_status;
    QString m_localPath;
    QNetworkAccessManager m_manager;

signals:
    void fileDownloaded();

public slots:
    void handleNetworkData(QNetworkReply *networkReply);

private:
    void receive(QNetworkReply *reply);
    void fail(QNetworkReply *reply, const QString &why);
    void finish(const QString &status);

    NetworkConfig m_network;
    std::unique_ptr<QSaveFile> m_file;
    qint64 m_received = 0;
    QByteArray m_chunk;
    QString m_failure;
    QNetworkReply *m_reply = nullptr;
};
