#pragma once
#include "web/httpresponseparser.h"
#include "web/transferguard.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

class QIODevice;

// A request body read out in pieces while it is sent, of a size known before.
class HttpBodySource
{
public:
    virtual ~HttpBodySource() = default;
    virtual qint64 size() const = 0;
    // Up to maxSize next bytes of the body; -1 when they cannot be had.
    virtual qint64 read(char *data, qint64 maxSize) = 0;
    virtual QString errorString() const { return QString(); }
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url; // http or https
    // Sent after Host, in this order; Content-Length is added for a body.
    QList<QPair<QByteArray, QByteArray>> fields;
    QByteArray body;
    HttpBodySource *source = nullptr; // in place of body; the caller's, alive until the exchange ends
    // The Connection field: "close" for a connection of one exchange,
    // "Keep-Alive" for one that may carry the next.
    QByteArray connection = "close";
    // Sent after Connection, in this order: the fields every request of the
    // program has carried there, so the unit and the server see requests as
    // they always have. A client with a User-Agent of its own drops that one.
    // (Accept-Encoding is not among them: an answer is never inflated.)
    QList<QPair<QByteArray, QByteArray>> lastFields = {{"Accept-Language", "en,*"}, {"User-Agent", "Mozilla/5.0"}};
};

// One HTTP/1.1 request and its answer, on a connection of its own (or one an
// earlier exchange with the same server left open), in the thread that makes
// it. There is no thread behind it: the socket is read in steps of a bounded
// size from the caller's event loop, each step parsed and its body bytes
// counted against the cap before they are kept, a file's body written to its
// sink piece by piece. So nothing keeps reading while the caller waits, a
// limit or a cancel ends the exchange at once, and closing the socket is the
// last thing that touches it.
//
// No proxy, no cookies, no redirects followed, no compression asked for.
class HttpExchange : public QObject
{
    Q_OBJECT
public:
    using Outcome = TransferGuard::Outcome;

    // A body kept in memory, or written to sink as it arrives.
    HttpExchange(const HttpRequest &request, const TransferGuard::Limits &limits, QIODevice *sink = nullptr,
                 QObject *parent = nullptr);
    // Closes the connection at once, if it is still open.
    ~HttpExchange() override;

    // Sends the request: on connection when it is given and still open,
    // else on a new one. Ends (and says so) later, never inside this call.
    void start(std::unique_ptr<QTcpSocket> connection = nullptr);
    // Ends the exchange as cancelled; the connection is closed at once.
    void cancel();

    bool isEnded() const { return m_guard.isEnded(); }
    Outcome outcome() const { return m_guard.outcome(); }
    QString failureText() const { return m_guard.failureText(); }
    const TransferGuard &guard() const { return m_guard; }

    // Of the answer, once its head has come: 0 before.
    int status() const { return m_parser.status(); }
    QByteArray reason() const { return m_parser.reason(); }
    QByteArray rawHeader(const QByteArray &name) const { return m_parser.field(name); }
    qint64 received() const { return m_parser.bodyReceived(); }
    qint64 announced() const { return m_parser.contentLength(); }
    const QByteArray &body() const { return m_body; }
    QByteArray takeBody();

    // Whether the connection ended before any byte of an answer: on a
    // connection kept from an earlier exchange, the server had closed it.
    bool closedBeforeAnswer() const;
    // Whether the exchange ran on a connection kept from an earlier one.
    bool reusedConnection() const { return m_reused; }
    // After a whole answer, the open connection if it may carry the next
    // request to the same server; null otherwise.
    std::unique_ptr<QTcpSocket> takeConnection();

    // The bytes read from the socket in one step, and the most the socket
    // holds for us beyond them.
    static constexpr qint64 ReadStepBytes = qint64(64) << 10;
    static constexpr qint64 SocketBufferBytes = qint64(256) << 10;

signals:
    // Once, when the exchange has ended in any way.
    void ended();
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    void connected();
    void sendMore();
    void readSome();
    void socketClosed();
    void socketError();
    void complete();
    void guardEnded();
    bool keep(const char *data, qint64 size);
    void closeSocket();
    QByteArray head() const;

    HttpRequest m_request;
    QIODevice *m_sink = nullptr;
    TransferGuard m_guard;
    HttpResponseParser m_parser;
    QTcpSocket *m_socket = nullptr;
    bool m_reused = false;
    bool m_reusable = false;
    QByteArray m_body;
    QByteArray m_readBuffer;
    QByteArray m_writeBuffer;
    int m_socketDepth = 0; // inside a handler of the socket's signals
    qint64 m_bodySize = 0;
    qint64 m_bodyQueued = 0; // request body bytes handed to the socket
    qint64 m_written = 0;    // bytes the socket has written, head included
    qint64 m_headSize = 0;
    bool m_requestSent = false;
};
