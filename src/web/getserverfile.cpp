#include "web/getserverfile.h"

#include "web/xmlserverfile.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

GetServerFile::GetServerFile(const NetworkConfig &network, QObject *parent)
    : QObject(parent), m_network(network)
{
    connect(&m_manager, &QNetworkAccessManager::finished, this, &GetServerFile::handleNetworkData);
}

GetServerFile::~GetServerFile()
{
    // A download still running at exit is dropped with its temporary file.
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    if (m_file)
        m_file->cancelWriting();
}

void GetServerFile::get(const QString &url, const QString &localPath)
{
    if (url.isEmpty() || localPath.isEmpty())
        return;
    if (m_reply) {
        // The newer request wins; the older one ends without a word.
        QNetworkReply *old = m_reply;
        m_reply = nullptr;
        disconnect(old, nullptr, this, nullptr);
        old->abort();
    }
    if (m_file)
        m_file->cancelWriting();
    m_file.reset();
    m_received = 0;
    m_failure.clear();
    {
        QMutexLocker lock(&m_mutex);
        m_done = false;
        m_status = QLatin1String("");
        m_localPath = localPath;
    }
    const QUrl target(url, QUrl::TolerantMode);
    if (!serverfiles::isOnServer(m_network, target)) {
        // Answered like any failed download, from the event loop, so the
        // caller's follow-up (the folder scan) still runs once.
        const QString why = tr("Error, %1 is not on the configured server").arg(target.toDisplayString());
        QMetaObject::invokeMethod(this, [this, why] { finish(why); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(target);
    request.setTransferTimeout(qMax(1, m_network.requestTimeoutMs));
    m_reply = m_manager.get(request);
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_maxBytes)
            fail(reply, tr("Error, file of %1 bytes is larger than %2 bytes").arg(length.toLongLong()).arg(m_maxBytes));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { receive(reply); });
}

void GetServerFile::fail(QNetworkReply *reply, const QString &why)
{
    if (m_failure.isEmpty())
        m_failure = why;
    if (m_file)
        m_file->cancelWriting();
    reply->abort();
}

void GetServerFile::receive(QNetworkReply *reply)
{
    if (!m_failure.isEmpty() || reply != m_reply)
        return;
    // Only the body of a plain success becomes the file; an error page or a
    // redirect's body is not firmware.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200
        || reply->error() != QNetworkReply::NoError) {
        reply->readAll();
        return;
    }
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return;
    if (m_received + available > m_maxBytes) {
        fail(reply, tr("Error, file is larger than %1 bytes").arg(m_maxBytes));
        return;
    }
    if (!m_file) {
        m_file = std::make_unique<QSaveFile>(m_localPath);
        if (!m_file->open(QIODevice::WriteOnly)) {
            fail(reply, tr("Error open file %1 for writing").arg(m_localPath));
            return;
        }
    }
    // One buffer for the whole download: no allocation per piece.
    if (m_chunk.size() < available)
        m_chunk.resize(int(qMin<qint64>(available, 64 << 20)));
    qint64 left = available;
    while (left > 0) {
        const qint64 n = reply->read(m_chunk.data(), qMin<qint64>(left, m_chunk.size()));
        if (n <= 0)
            break;
        if (m_file->write(m_chunk.constData(), n) != n) {
            fail(reply, tr("Error writing file %1: %2").arg(m_localPath, m_file->errorString()));
            return;
        }
        m_received += n;
        left -= n;
    }
}

void GetServerFile::handleNetworkData(QNetworkReply *networkReply)
{
    if (!networkReply)
        return;
    networkReply->deleteLater();
    if (networkReply != m_reply)
        return;
    if (networkReply->error() == QNetworkReply::NoError)
        receive(networkReply);
    m_reply = nullptr;

    const int http = networkReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant announced = networkReply->header(QNetworkRequest::ContentLengthHeader);
    QString status;
    if (!m_failure.isEmpty()) {
        status = m_failure;
    } else if (networkReply->error() == QNetworkReply::OperationCanceledError) {
        status = tr("Error, no data from the server within %1 ms").arg(m_network.requestTimeoutMs);
    } else if (networkReply->error() != QNetworkReply::NoError) {
        status = networkReply->errorString();
    } else if (http != 200) {
        status = tr("Error, server answered HTTP status %1").arg(http);
    } else if (m_received == 0) {
        status = tr("Error, no bytes available");
    } else if (announced.isValid() && announced.toLongLong() != m_received) {
        status = tr("Error, %1 of %2 bytes received").arg(m_received).arg(announced.toLongLong());
    } else if (!m_file || !m_file->commit()) {
        status = tr("Error writing file %1: %2").arg(m_localPath, m_file ? m_file->errorString() : QString());
    } else {
        status = QStringLiteral("OK");
    }
    if (m_file && status != QLatin1String("OK"))
        m_file->cancelWriting();
    m_file.reset();
    finish(status);
}

void GetServerFile::finish(const QString &status)
{
    {
        QMutexLocker lock(&m_mutex);
        m_status = status;
        m_done = true;
    }
    // Emitted with the mutex free, so a receiver may ask isDone().
    emit fileDownloaded();
}

bool GetServerFile::isDone()
{
    QMutexLocker lock(&m_mutex);
    return m_done;
}

QString GetServerFile::status()
{
    QMutexLocker lock(&m_mutex);
    return m_status;
}

bool GetServerFile::waitDone(int milliseconds)
{
    // Sleeps in an event loop rather than spinning on processEvents, which
    // would take the processor from the transfer it waits for.
    QElapsedTimer timer;
    timer.start();
    while (!isDone()) {
        const qint64 left = milliseconds - timer.elapsed();
        if (left <= 0)
            return false;
        QEventLoop loop;
        connect(this, &GetServerFile::fileDownloaded, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(left), &loop, &QEventLoop::quit);
        if (!isDone())
            loop.exec();
    }
    return true;
}
