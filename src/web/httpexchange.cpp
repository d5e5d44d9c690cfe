#include "web/httpexchange.h"

#include <QIODevice>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

HttpResponseParser::Limits parserLimits(const TransferGuard::Limits &limits)
{
    HttpResponseParser::Limits l;
    l.maxBody = limits.cap;
    return l;
}

bool isHttps(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// Marks the time spent inside one of the socket's signals: the socket may
// not be deleted then, only closed.
class SocketSignal
{
public:
    explicit SocketSignal(int *depth) : m_depth(depth) { ++*m_depth; }
    ~SocketSignal() { --*m_depth; }
    SocketSignal(const SocketSignal &) = delete;
    SocketSignal &operator=(const SocketSignal &) = delete;

private:
    int *m_depth;
};

} // namespace

HttpExchange::HttpExchange(const HttpRequest &request, const TransferGuard::Limits &limits, QIODevice *sink,
                           QObject *parent)
    : QObject(parent), m_request(request), m_sink(sink), m_guard(limits), m_parser(parserLimits(limits))
{
    connect(&m_guard, &TransferGuard::ended, this, &HttpExchange::guardEnded);
    // Bytes the system holds for the socket, not yet announced to it, count
    // before a limit is judged: a loaded machine may run the limit's timer
    // before the socket's turn.
    m_guard.setCatchUp([this] {
        if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->waitForReadyRead(0);
    });
}

HttpExchange::~HttpExchange()
{
    m_guard.disconnect(this);
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    // Deleting a socket from inside its own signal would pull it from under Qt.
    if (m_socketDepth > 0)
        m_socket->deleteLater();
    else
        delete m_socket;
}

QByteArray HttpExchange::takeBody()
{
    QByteArray out;
    out.swap(m_body);
    return out;
}

bool HttpExchange::closedBeforeAnswer() const
{
    return outcome() == Outcome::Failed && !m_parser.started();
}

std::unique_ptr<QTcpSocket> HttpExchange::takeConnection()
{
    if (!m_socket || !m_reusable || outcome() != Outcome::Done || m_socket->state() != QAbstractSocket::ConnectedState)
        return nullptr;
    QTcpSocket *s = m_socket;
    m_socket = nullptr;
    s->disconnect(this);
    s->setParent(nullptr);
    return std::unique_ptr<QTcpSocket>(s);
}

void HttpExchange::start(std::unique_ptr<QTcpSocket> connection)
{
    const QUrl &url = m_request.url;
    const bool https = isHttps(url);
    m_bodySize = m_request.source ? m_request.source->size() : m_request.body.size();
    m_guard.start();
    if (!url.isValid() || url.host().isEmpty()
        || (!https && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)) {
        const QString why = QStringLiteral("cannot send to %1").arg(url.toDisplayString());
        QMetaObject::invokeMethod(this, [this, why] { m_guard.finish(Outcome::Failed, why); }, Qt::QueuedConnection);
        return;
    }
    if (connection && connection->state() == QAbstractSocket::ConnectedState && connection->bytesAvailable() == 0) {
        m_socket = connection.release();
        m_reused = true;
    } else {
        connection.reset();
        m_socket = https ? new QSslSocket : new QTcpSocket;
        // Only the configured peer is ever contacted, never a proxy from the environment.
        m_socket->setProxy(QNetworkProxy::NoProxy);
    }
    m_socket->setParent(this);
    // The socket takes this much from the system and then waits for us:
    // however fast the peer writes, it is read no faster than it is parsed.
    m_socket->setReadBufferSize(SocketBufferBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpExchange::readSome);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
        SocketSignal inside(&m_socketDepth);
        m_written += n;
        const qint64 bodySent = qBound<qint64>(0, m_written - m_headSize, m_bodySize);
        m_guard.noteSent(bodySent);
        if (m_bodySize > 0) {
            const QPointer<HttpExchange> self(this);
            emit uploadProgress(bodySent, m_bodySize);
            if (!self)
                return;
        }
        sendMore();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpExchange::socketClosed);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &HttpExchange::socketError);
    if (m_reused) {
        QMetaObject::invokeMethod(this, &HttpExchange::connected, Qt::QueuedConnection);
        return;
    }
    const quint16 port = quint16(url.port(https ? 443 : 80));
    if (https) {
        auto *ssl = static_cast<QSslSocket *>(m_socket);
        connect(ssl, &QSslSocket::encrypted, this, &HttpExchange::connected);
        ssl->connectToHostEncrypted(url.host(), port);
    } else {
        connect(m_socket, &QTcpSocket::connected, this, &HttpExchange::connected);
        m_socket->connectToHost(url.host(), port);
    }
}

void HttpExchange::cancel()
{
    m_guard.cancel();
}

QByteArray HttpExchange::head() const
{
    const QUrl &url = m_request.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = isHttps(url) ? 443 : 80;
    if (url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(url.port());

    QByteArray out = m_request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &f : m_request.fields)
        out += f.first + ": " + f.second + "\r\n";
    if (m_bodySize > 0 || m_request.method == "POST" || m_request.method == "PUT")
        out += "Content-Length: " + QByteArray::number(m_bodySize) + "\r\n";
    if (!m_request.connection.isEmpty())
        out += "Connection: " + m_request.connection + "\r\n";
    for (const auto &f : m_request.lastFields)
        out += f.first + ": " + f.second + "\r\n";
    return out + "\r\n";
}

void HttpExchange::connected()
{
    if (isEnded() || !m_socket || m_requestSent)
        return;
    SocketSignal inside(&m_socketDepth);
    m_requestSent = true;
    m_parser.setHeadRequest(m_request.method == "HEAD");
    const QByteArray h = head();
    m_headSize = h.size();
    m_socket->write(h);
    m_guard.noteMoved();
    sendMore();
}

void HttpExchange::sendMore()
{
    if (isEnded() || !m_socket || !m_requestSent)
        return;
    // The body goes out a piece at a time as the socket takes it, so a body
    // read from a file is never whole in memory.
    while (m_bodyQueued < m_bodySize && m_socket->bytesToWrite() < SocketBufferBytes) {
        const qint64 want = qMin(ReadStepBytes, m_bodySize - m_bodyQueued);
        qint64 n = 0;
        if (m_request.source) {
            if (m_writeBuffer.size() < want)
                m_writeBuffer.resize(int(ReadStepBytes));
            n = m_request.source->read(m_writeBuffer.data(), want);
            if (n <= 0) {
                const QString why = m_request.source->errorString();
                m_guard.finish(Outcome::Failed, why.isEmpty() ? QStringLiteral("the request body ended early") : why);
                return;
            }
            m_socket->write(m_writeBuffer.constData(), n);
        } else {
            n = want;
            m_socket->write(m_request.body.constData() + m_bodyQueued, n);
        }
        m_bodyQueued += n;
    }
}

bool HttpExchange::keep(const char *data, qint64 size)
{
    if (m_sink) {
        if (m_sink->write(data, size) != size) {
            m_guard.finish(Outcome::SinkFailed, QStringLiteral("cannot write the answer: %1").arg(m_sink->errorString()));
            return false;
        }
        return true;
    }
    m_body.append(data, int(size));
    return true;
}

void HttpExchange::readSome()
{
    if (isEnded() || !m_socket)
        return;
    SocketSignal inside(&m_socketDepth);
    const QPointer<HttpExchange> self(this);
    if (m_readBuffer.isEmpty())
        m_readBuffer.resize(int(ReadStepBytes));
    const auto sink = [this](const char *data, qint64 size) { return keep(data, size); };
    // At most what the socket holds: it reads no more from the system until
    // this has been taken, and hands the rest over in a later step.
    while (m_socket && m_socket->bytesAvailable() > 0) {
        const qint64 n = m_socket->read(m_readBuffer.data(), ReadStepBytes);
        if (n <= 0)
            break;
        const bool headWasIn = m_parser.state() != HttpResponseParser::State::Head;
        const qint64 used = m_parser.feed(m_readBuffer.constData(), n, sink);
        if (isEnded())
            return;
        m_guard.noteMoved();
        const HttpResponseParser::State state = m_parser.state();
        if (!headWasIn && state != HttpResponseParser::State::Head && state != HttpResponseParser::State::Failed)
            m_guard.noteAnnounced(m_parser.contentLength());
        m_guard.noteReceived(m_parser.bodyReceived());
        if (state == HttpResponseParser::State::Failed) {
            m_guard.finish(m_parser.failure() == HttpResponseParser::Failure::TooLarge ? Outcome::TooLarge
                                                                                       : Outcome::Malformed,
                           m_parser.failureText());
            return;
        }
        if (m_parser.bodyReceived() > 0 || state == HttpResponseParser::State::Done) {
            emit downloadProgress(m_parser.bodyReceived(), m_parser.contentLength());
            if (!self || isEnded())
                return;
        }
        if (state == HttpResponseParser::State::Done) {
            // Bytes beyond the answer belong to nothing asked for: the
            // connection is not used again.
            m_reusable = used == n && m_socket->bytesAvailable() == 0;
            complete();
            return;
        }
    }
}

void HttpExchange::complete()
{
    m_reusable = m_reusable && m_parser.keepsConnection() && m_bodyQueued == m_bodySize && m_socket
                 && m_socket->bytesToWrite() == 0 && m_socket->state() == QAbstractSocket::ConnectedState;
    m_guard.finish(Outcome::Done);
}

void HttpExchange::socketClosed()
{
    if (isEnded())
        return;
    SocketSignal inside(&m_socketDepth);
    const QPointer<HttpExchange> self(this);
    // What came before the close is read first.
    readSome();
    if (!self || isEnded())
        return;
    m_parser.closed();
    if (m_parser.state() == HttpResponseParser::State::Done) {
        m_reusable = false;
        complete();
    } else if (!m_parser.started()) {
        m_guard.finish(Outcome::Failed, m_parser.failureText());
    } else {
        m_guard.finish(Outcome::Cut, m_parser.failureText());
    }
}

void HttpExchange::socketError()
{
    if (isEnded() || !m_socket)
        return;
    // Only the catch-up's look at the socket reports this: nothing was waiting.
    if (m_socket->error() == QAbstractSocket::SocketTimeoutError)
        return;
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        socketClosed();
        return;
    }
    SocketSignal inside(&m_socketDepth);
    m_guard.finish(Outcome::Failed, m_socket->errorString());
}

void HttpExchange::closeSocket()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    // Closed at once: nothing more is read or written after this.
    m_socket->abort();
}

void HttpExchange::guardEnded()
{
    if (outcome() != Outcome::Done || !m_reusable)
        closeSocket();
    emit ended();
}
