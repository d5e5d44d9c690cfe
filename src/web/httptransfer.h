#pragma once
#include "web/chunkedbody.h"
#include "web/connectionreads.h"
#include "web/httpbodydecoder.h"
#include "web/httpsession.h"
#include "web/transferguard.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSocketNotifier>
#include <QString>
#include <QUrl>

#include <functional>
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
    // Back to the first byte, for the body to be sent again; false when it
    // cannot be.
    virtual bool rewind() { return false; }
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url; // http or https
    // Sent after Host, in this order. The fields every request has carried
    // follow, each unless the request has its own: Content-Length for a
    // body, Connection, Accept-Encoding, Accept-Language (from the system's
    // locale) and User-Agent.
    QList<QPair<QByteArray, QByteArray>> fields;
    QByteArray body;
    HttpBodySource *source = nullptr; // in place of body; the caller's, alive until the exchange ends
    // "Keep-Alive" for a connection that may carry the next request of the
    // same session, "close" for a connection of one exchange.
    QByteArray connection = "Keep-Alive";
    // Through the proxy the system names for the URL (http_proxy, https_proxy
    // and no_proxy), or straight to the host.
    bool systemProxy = false;
    // The connections and cookies of the client; none: a connection of this
    // exchange alone, and no cookie sent or kept.
    std::shared_ptr<HttpSession> session;
};

// What became of a transfer, as it stood when it ended.
struct HttpTransferResult {
    TransferGuard::Outcome outcome = TransferGuard::Outcome::Running;
    QString failureText;
    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> fields;
    qint64 received = 0;
    qint64 announced = -1;
    QByteArray body;
    bool closedBeforeAnswer = false;
    QString proxy;
    qint64 bytesRead = 0;
    // Of an answer written into a file (HttpFileSink): whether the file
    // was stored under its name, and why not (the file's own words for a
    // write that failed).
    bool stored = false;
    QString storeText;
};

// One HTTP/1.1 request and its answer, made by the system's HTTP library in
// the thread the transfer lives in: the library's sockets and timer are
// watched from that thread's event loop, and a cancel, a cap or a limit
// removes the transfer at once, closing its connection. (The window's
// exchanges keep theirs in a thread of their own: see HttpExchange.) What
// the answer may take is counted here as the library hands it over: the
// head line by line (a line, the head and its fields, interim answers and
// trailers included), the body byte by byte after decompression, against
// the cap, before it is kept or written to the sink. Chunks are taken apart
// here, so their framing is handed over and bounded beside the body it
// carries. Every byte read off the connection counts as well, whether the
// library hands it over or keeps it (a proxy's answer to a tunnel, a page of
// its own it skips, TLS records), judged by whose it is at that phase of the
// transfer: a peer can neither keep the library reading nor make it read
// without end, and well-formed framing is never a runaway. Every bound is in
// bytes, so a verdict is the same on a fast machine and a slow one. Answers
// are asked for compressed (gzip, deflate) and inflated here, a piece at a
// time; redirects are not followed; only http and https are spoken. A
// connection that closes before any byte of an answer is tried once more,
// on a new connection, as a network manager did.
class HttpTransfer : public QObject
{
    Q_OBJECT
public:
    using Outcome = TransferGuard::Outcome;

    // A body kept in memory, or written to sink as it arrives.
    HttpTransfer(const HttpRequest &request, const TransferGuard::Limits &limits, QIODevice *sink = nullptr,
                 QObject *parent = nullptr);
    // Ends the transfer at once, if it still runs, and closes its connection.
    ~HttpTransfer() override;

    // Sends the request. Ends (and says so) later, never inside this call.
    void start();
    // Ends the exchange as cancelled; the connection is closed at once.
    void cancel();

    bool isEnded() const { return m_guard.isEnded(); }
    Outcome outcome() const { return m_guard.outcome(); }
    // Why it failed, in words for a status text (naming the proxy a request
    // went to when no answer came); empty when it did not.
    QString failureText() const;

    // Of the final answer, once its head has come: 0 before.
    int status() const { return m_status; }
    QByteArray reason() const { return m_reason; }
    QByteArray rawHeader(const QByteArray &name) const;
    // Body bytes kept (inflated), and the length the head announced (-1: none).
    qint64 received() const { return m_received; }
    qint64 announced() const { return m_announced; }
    const QByteArray &body() const { return m_body; }
    QByteArray takeBody();
    // Whether the exchange ended before any byte of an answer came.
    bool closedBeforeAnswer() const { return outcome() == Outcome::Failed && !m_answerBegan; }
    // The proxy the request went through ("host:port"), empty when none.
    QString proxy() const { return m_proxy; }
    // Bytes read off its connections so far, whatever became of them.
    qint64 bytesRead() const { return m_reads.total(); }

    // Where the transfer stands, for the bytes read off its connection:
    // whose they are and the bound they answer to. Set from the proxy's kind
    // and the library's callbacks; it only moves on, but for an answer that
    // starts again.
    enum class Phase {
        Connecting,  // a SOCKS proxy's greeting and answer: the proxy's
        ProxyAnswer, // an HTTP proxy's own answer: to the tunnel, or a page asking for credentials
        Handshake,   // the server's TLS handshake, before its answer
        Head,        // an answer's head, interim answers too
        Body,        // the final answer's body: chunk framing is handed over with it
    };

    // The most the library reads from a connection at once; it reads at
    // most LoopReads times before it returns to the event loop.
    static constexpr qint64 ReadStepBytes = qint64(8) << 10;
    static constexpr int LoopReads = 100;
    // The most body bytes taken in one turn of the event loop.
    static constexpr qint64 TurnBytes = qint64(4) << 20;
    // Bytes read and not handed over (the library's own: a tunnel's answer,
    // a proxy's page it skips, TLS records, a head line it holds) may be a
    // head's bound while nothing is handed over, SpareBytes more during a
    // TLS handshake (a chain of certificates); in all, a head's bound and
    // RecordBytes to each byte handed over (TLS: a record per byte costs
    // some 30; plain HTTP hands over everything but that bound).
    static constexpr qint64 SpareBytes = qint64(1) << 20;
    static constexpr qint64 RecordBytes = 32;
    // A check of the bytes read comes after this many of the library's calls
    // into the exchange at most (in a tunnel's answer a call is a byte), or
    // a millisecond.
    static constexpr int CheckCalls = 64;
    // A body written to a sink goes in pieces of about this size.
    static constexpr int SinkWriteBytes = 256 << 10;
    // The most of a request body the system holds for a connection whose rate
    // is bounded (it takes twice this, for its own keeping).
    static constexpr qint64 SendBufferBytes = qint64(128) << 10;
    // Bounds of an answer's head.
    static constexpr int MaxLineBytes = 8 << 10;
    static constexpr int MaxHeadBytes = 64 << 10;
    static constexpr int MaxFields = 128;

    // What the bytes of a transfer say, at one check.
    struct Reads {
        Phase phase = Phase::Head;
        bool tunnel = false; // through an HTTP proxy's tunnel
        bool tls = false;
        qint64 still = 0;    // not handed over, since the answer last moved on or the phase began
        qint64 thrown = 0;   // not handed over, since the answer began
        qint64 handed = 0;   // handed over: head lines, and the body as it came with its framing
        qint64 bodyWire = 0; // the body as it came, before inflating, without framing
        qint64 cap = 0;
    };
    enum class ReadsVerdict {
        Within,
        ProxyTooLong,     // the proxy's own answer (tunnel, page, SOCKS) ran past its bound
        HandshakeTooLong, // the server's TLS handshake ran past its bound
        HeadLineTooLong,  // a head line the library holds ran past the bound
        Thrown,           // the server sent too much that is no part of its answer
        TooLarge,         // the body as it came far past the cap
    };
    static ReadsVerdict readsVerdict(const Reads &reads);

    // Once per process, before any thread but the first is started: the
    // program calls it first thing in main. (A program that does not, a
    // test, has it done at its first session or exchange.)
    static void initLibrary();
    // The Accept-Language value for a locale's name ("de_DE", "C").
    static QByteArray acceptLanguage(const QString &localeName);

    // What became of the transfer (its body moved out), once concluded() was
    // told; it may be taken from any thread.
    HttpTransferResult takeResult();
    // Runs once the transfer has ended, in its thread, before concluded() is
    // told: the last work on what came (storing a file) goes with the end.
    void setFinisher(std::function<void(HttpTransferResult &)> finisher) { m_finisher = std::move(finisher); }

signals:
    // Once, when the transfer has ended in any way, its connection closed or
    // back with its session: takeResult() has what became of it.
    void concluded();
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private slots:
    // One of the library's sockets is ready.
    void socketReady(QSocketDescriptor socket, QSocketNotifier::Type type);

private:
    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };
    static int socketOptions(void *self, int fd, int purpose);
    static int socketCallback(void *easy, int fd, int what, void *self, void *);
    static int timerCallback(void *multi, long timeoutMs, void *self);
    static size_t headerCallback(char *data, size_t size, size_t count, void *self);
    static size_t writeCallback(char *data, size_t size, size_t count, void *self);
    static size_t readCallback(char *data, size_t size, size_t count, void *self);
    static int seekCallback(void *self, qint64 offset, int origin);
    static int progressCallback(void *self, qint64 dlTotal, qint64 dlNow, qint64 ulTotal, qint64 ulNow);
    static int prereqCallback(void *self, char *, char *, int, int);

    bool setUp();
    void newConnection();
    QList<QByteArray> headerLines() const;
    void watchSocket(int fd, int what);
    void setNotifier(QSocketNotifier **notifier, int fd, bool read, bool wanted);
    void drop(QSocketNotifier *notifier);
    void drive(int fd, int events);
    void afterLibrary();
    void conclude(int code);
    QString libraryText(int code) const;
    size_t headerLine(const char *data, size_t size);
    size_t tunnelLine(const char *data, size_t size);
    size_t bodyPiece(const char *data, qint64 size);
    bool keep(const char *data, qint64 size);
    bool writeSink();
    bool headComplete();
    size_t fail(Outcome outcome, const QString &text);
    void resumeReceiving();
    void catchUp();
    void guardEnded();
    void tellConcluded();
    void release();
    void dropTransfer();
    bool tryAgain();
    void resetAnswer();
    qint64 takeBody(const char *data, qint64 size);
    bool readsWithinBounds();
    bool readsCheckDue();
    Phase firstPhase() const;
    void setPhase(Phase phase);
    void enterPhase(Phase phase);
    void followConnection();
    QString proxyText(const QString &what) const;
    size_t proxyRefused();
    void rememberProxyScheme();

    HttpRequest m_request;
    QIODevice *m_sink = nullptr;
    TransferGuard m_guard;
    void *m_multi = nullptr;
    HttpSession *m_handleOwner = nullptr; // whose m_multi is, when not this exchange's
    void *m_easy = nullptr;
    void *m_headers = nullptr;
    char *m_errorBuffer = nullptr;
    QHash<int, Watch> m_watches;
    QTimer *m_timer = nullptr;  // the library's
    QTimer *m_resume = nullptr; // the next turn of a paused answer
    QString m_proxy;
    enum class ProxyKind { None, Http, Socks };
    ProxyKind m_proxyKind = ProxyKind::None;
    qint64 m_socksBytes = 12; // the fewest a SOCKS proxy's greeting and answer take
    QByteArray m_proxyKey;          // the proxy and its user, as credentials are remembered
    void *m_proxyHeaders = nullptr; // the tunnel request's own fields
    bool m_proxyFailed = false;     // the failure is the proxy's own answer, and names it
    int m_inLibrary = 0;  // inside a call into the library
    int m_inNotifier = 0; // inside a notifier's signal
    bool m_releaseLater = false;
    bool m_dropping = false; // the transfer is being taken from the library

    // The answer as it came.
    bool m_answerBegan = false;
    bool m_bodyBegan = false; // a byte of the final answer's body taken
    bool m_proxyAnswer = false; // the head is the proxy's own, asking for credentials
    bool m_tunnelOpen = false;  // the proxy's answer to the tunnel on this connection has ended with 2xx
    qint64 m_tunnelLines = 0;   // lines of the proxy's answers to the tunnel, on this connection
    qint64 m_connectionReads = 0; // read off earlier connections, when this one opened
    bool m_retried = false;
    Phase m_phase = Phase::Head;
    bool m_inHead = false;
    bool m_headDone = false;
    int m_status = 0;
    int m_headStatus = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_fields;
    qint64 m_headBytes = 0;
    int m_fieldCount = 0;
    qint64 m_announced = -1;
    qint64 m_received = 0;
    qint64 m_wireReceived = 0; // before inflating
    qint64 m_turnBytes = 0;    // taken in this turn of the event loop
    bool m_receivePaused = false;
    HttpBodyDecoder m_decoder;
    bool m_chunked = false;
    ChunkedBody m_chunks;
    qint64 m_bodyWire = 0; // body bytes as they came, before inflating, without chunk framing
    qint64 m_pieceTaken = 0; // of the piece the library holds while paused
    bool m_pieceCounted = false;
    QList<QByteArray> m_cookies; // the head's, kept once it is the final answer's
    // Off the connections, against what was handed over as head or body.
    ConnectionReads m_reads;
    qint64 m_handed = 0;
    qint64 m_handedChecked = 0; // handed over at the last check that saw it grow
    qint64 m_thrownBase = 0;    // not handed over, when the answer last moved on or the phase began
    qint64 m_answerThrownBase = 0; // and when the answer began
    int m_checkCalls = 0;       // the library's calls since the last check
    QElapsedTimer m_readsClock;
    qint64 m_readsCheckedNs = 0;
    QByteArray m_body;
    QByteArray m_sinkPending; // kept, not yet written to the sink
    Outcome m_failure = Outcome::Running; // a verdict reached inside the library
    QString m_failureText;
    QMutex m_resultMutex; // the result is taken in the thread of the exchange
    HttpTransferResult m_result;
    std::function<void(HttpTransferResult &)> m_finisher;

    // The request as it goes.
    qint64 m_bodySize = 0;
    qint64 m_bodyQueued = 0;
    qint64 m_sent = 0;
    bool m_uploadMoved = false;
    bool m_downloadMoved = false;
};
