#include "web/progressnetworkmanager.h"

#include <QNetworkReply>

QNetworkReply *MyProgressTrackingNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                                     QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    if (op == QNetworkAccessManager::GetOperation)
        connect(reply, &QNetworkReply::downloadProgress, this,
                &MyProgressTrackingNetworkAccessManager::updateProgress);
    return reply;
}

void MyProgressTrackingNetworkAccessManager::updateProgress(qlonglong done, qlonglong total)
{
    if (total <= 0)
        total = 1;
    qlonglong percent = done * 100 / total;
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    emit progressChanged(percent);
}
