#pragma once
#include "web/httptransfer.h"

#include <QObject>

#include <memory>

class QIODevice;

// A file an answer's body is written into, and what makes it the caller's
// file: checked, synced to disk and given its name where the transfer runs
// (for the window's exchanges, the network thread), after the body's last
// byte and before the end is told, so the window never waits on the disk.
// The exchange takes it and lets it go there too: a file not stored is
// removed where the transfer ran.
class HttpFileSink
{
public:
    virtual ~HttpFileSink() = default;
    virtual QIODevice &device() = 0;
    // Once the answer has come whole: why it may not be kept (empty: it
    // may), after the slow part of keeping it (reading it back, a sync).
    virtual QString prepare(const HttpTransferResult &result) = 0;
    // Gives the file its name, a quick step: why it could not (empty: it did).
    virtual QString commit() = 0;
};

// One HTTP/1.1 request and its answer, for every client of the program: an
// HttpTransfer (what is sent, counted and bounded is told there) behind the
// interface its callers use. An exchange made in the application's main
// thread, the window's, has its transfer driven in the network thread
// (networkthread.h), so the window never waits inside the HTTP library: it
// learns the progress and the end by queued signals. An exchange made in any
// other thread, a worker's, drives its transfer in that thread. Either way
// a cancel, or the exchange's own end, is told at once: not a byte more
// goes to the sink or is taken from the request's source from then on, and
// the connection is closed.
class HttpExchange : public QObject
{
    Q_OBJECT
public:
    using Outcome = TransferGuard::Outcome;

    // A body kept in memory, or written to sink as it arrives.
    HttpExchange(const HttpRequest &request, const TransferGuard::Limits &limits, QIODevice *sink = nullptr,
                 QObject *parent = nullptr);
    // A body written into file, stored when whole as the file says. A cancel,
    // or the exchange let go, before the file was given its name leaves the
    // name as it was.
    HttpExchange(const HttpRequest &request, const TransferGuard::Limits &limits, std::unique_ptr<HttpFileSink> file,
                 QObject *parent = nullptr);
    // Ends the transfer at once, if it still runs, and closes its connection.
    ~HttpExchange() override;

    // Sends the request. Ends (and says so) later, never inside this call.
    void start();
    // Ends the exchange as cancelled, inside this call.
    void cancel();

    bool isEnded() const { return m_ended; }
    Outcome outcome() const { return m_result.outcome; }
    // Why it failed, in words for a status text (naming the proxy a request
    // went to when no answer came); empty when it did not.
    QString failureText() const { return m_result.failureText; }

    // Of the final answer, once it has ended: 0 before.
    int status() const { return m_result.status; }
    QByteArray reason() const { return m_result.reason; }
    QByteArray rawHeader(const QByteArray &name) const;
    // Body bytes kept (inflated, as the progress tells them), and the length
    // the head announced (-1: none).
    qint64 received() const { return m_result.received; }
    qint64 announced() const { return m_result.announced; }
    const QByteArray &body() const { return m_result.body; }
    QByteArray takeBody();
    // Whether the exchange ended before any byte of an answer came.
    bool closedBeforeAnswer() const { return m_result.closedBeforeAnswer; }
    // The proxy the request went through ("host:port"), empty when none.
    QString proxy() const { return m_result.proxy; }
    // Bytes read off its connections, once it has ended.
    qint64 bytesRead() const { return m_result.bytesRead; }
    // Whether its transfer is driven in the network thread.
    bool isHosted() const { return m_gate != nullptr; }
    // Of a body written into a file sink, once it has ended: whether the file
    // was stored under its name, and why not (what the file said, or its own
    // words for a write that failed).
    bool stored() const { return m_result.stored; }
    QString storeText() const { return m_result.storeText; }

    static void initLibrary() { HttpTransfer::initLibrary(); }
    static QByteArray acceptLanguage(const QString &localeName) { return HttpTransfer::acceptLanguage(localeName); }

signals:
    // Once, when the exchange has ended in any way.
    void ended();
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private slots:
    void transferConcluded();
    void transferUploaded(qint64 bytesSent, qint64 bytesTotal);
    void transferDownloaded(qint64 bytesReceived, qint64 bytesTotal);

private:
    class Gate;
    void setUp(const HttpRequest &request, const TransferGuard::Limits &limits, QIODevice *sink,
               std::shared_ptr<HttpFileSink> file);
    void end(const HttpTransferResult &result);

    HttpTransfer *m_transfer = nullptr;
    // Between the caller's sink and source and a transfer in the network
    // thread: shut when the exchange ends here. Null for a transfer in this
    // thread.
    Gate *m_gate = nullptr;
    HttpTransferResult m_result;
    bool m_ended = false;
    bool m_started = false;
    int m_told = 0; // inside the transfer's signal, for a transfer in this thread
};
