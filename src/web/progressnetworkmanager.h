#pragma once
#include <QNetworkAccessManager>

// A network manager that reports the download progress of its GET requests
// in percent.
class MyProgressTrackingNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    using QNetworkAccessManager::QNetworkAccessManager;

signals:
    void progressChanged(qlonglong percent);

public slots:
    void updateProgress(qlonglong done, qlonglong total);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;
};
