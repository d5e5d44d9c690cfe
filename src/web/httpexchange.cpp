#include "web/httpexchange.h"

#include "web/networkthread.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <functional>

// The caller's sink and source, seen from the network thread: each use
// holds the gate, and once the exchange has ended on the caller's side the
// gate is shut, so the transfer can neither write into a file the caller
// has committed or removed nor read a source the caller has let go.
class HttpExchange::Gate : public QObject
{
public:
    Gate(QIODevice *sink, HttpBodySource *source) : m_sinkTarget(sink), m_sourceTarget(source), m_sink(this), m_source(this)
    {
        if (sink)
            m_sink.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    QIODevice *sink() { return m_sinkTarget ? &m_sink : nullptr; }
    HttpBodySource *source() { return m_sourceTarget ? &m_source : nullptr; }
    void shut()
    {
        QMutexLocker lock(&m_mutex);
        m_shut = true;
        m_sinkTarget = nullptr;
        m_sourceTarget = nullptr;
    }
    // Runs fn unless the gate is shut, and holds it open meanwhile: what fn
    // does is done before the caller's end, or not at all.
    bool whileOpen(const std::function<void()> &fn)
    {
        QMutexLocker lock(&m_mutex);
        if (m_shut)
            return false;
        fn();
        return true;
    }

private:
    class Sink : public QIODevice
    {
    public:
        explicit Sink(Gate *gate) : QIODevice(gate), m_gate(gate) {}

    protected:
        qint64 readData(char *, qint64) override { return -1; }
        qint64 writeData(const char *data, qint64 size) override
        {
            QMutexLocker lock(&m_gate->m_mutex);
            QIODevice *target = m_gate->m_sinkTarget;
            if (!target) {
                setErrorString(QStringLiteral("request cancelled"));
                return -1;
            }
            const qint64 n = target->write(data, size);
            if (n != size)
                setErrorString(target->errorString());
            return n;
        }

    private:
        Gate *m_gate;
    };

    class Source : public HttpBodySource
    {
    public:
        explicit Source(Gate *gate) : m_gate(gate) {}
        qint64 size() const override
        {
            QMutexLocker lock(&m_gate->m_mutex);
            return m_gate->m_sourceTarget ? m_gate->m_sourceTarget->size() : 0;
        }
        qint64 read(char *data, qint64 maxSize) override
        {
            QMutexLocker lock(&m_gate->m_mutex);
            if (!m_gate->m_sourceTarget) {
                m_error = QStringLiteral("request cancelled");
                return -1;
            }
            const qint64 n = m_gate->m_sourceTarget->read(data, maxSize);
            if (n <= 0)
                m_error = m_gate->m_sourceTarget->errorString();
            return n;
        }
        QString errorString() const override { return m_error; }
        bool rewind() override
        {
            QMutexLocker lock(&m_gate->m_mutex);
            return m_gate->m_sourceTarget && m_gate->m_sourceTarget->rewind();
        }

    private:
        Gate *m_gate;
        QString m_error;
    };

    mutable QMutex m_mutex;
    bool m_shut = false;
    QIODevice *m_sinkTarget;
    HttpBodySource *m_sourceTarget;
    Sink m_sink;
    Source m_source;
};

HttpExchange::HttpExchange(const HttpRequest &request, const TransferGuard::Limits &limits, QIODevice *sink,
                           QObject *parent)
    : QObject(parent)
{
    setUp(request, limits, sink, nullptr);
}

HttpExchange::HttpExchange(const HttpRequest &request, const TransferGuard::Limits &limits,
                           std::unique_ptr<HttpFileSink> file, QObject *parent)
    : QObject(parent)
{
    setUp(request, limits, nullptr, std::shared_ptr<HttpFileSink>(std::move(file)));
}

void HttpExchange::setUp(const HttpRequest &request, const TransferGuard::Limits &limits, QIODevice *sink,
                         std::shared_ptr<HttpFileSink> file)
{
    // In the thread that makes the first exchange (for a program that has not
    // done it first thing), not in the network thread: the TLS library keeps
    // what it sets up then in that thread, and would lose it when a thread
    // other than the first ends.
    HttpTransfer::initLibrary();
    QCoreApplication *app = QCoreApplication::instance();
    QThread *network = app && QThread::currentThread() == app->thread() ? networkthread::start() : nullptr;
    HttpRequest own = request;
    if (network) {
        m_gate = new Gate(sink, request.source);
        own.source = m_gate->source();
        sink = m_gate->sink();
    }
    // A file sink is the transfer's own from now on: no gate stands between
    // them, only before the file's name.
    m_transfer = new HttpTransfer(own, limits, file ? &file->device() : sink);
    if (file) {
        Gate *gate = m_gate;
        m_transfer->setFinisher([file, gate](HttpTransferResult &r) {
            if (r.outcome == Outcome::SinkFailed)
                r.storeText = file->device().errorString();
            if (r.outcome != Outcome::Done)
                return;
            QString why = file->prepare(r);
            if (why.isEmpty() && gate && !gate->whileOpen([&] { why = file->commit(); }))
                return; // let go meanwhile: nobody reads this result
            if (why.isEmpty() && !gate)
                why = file->commit();
            r.stored = why.isEmpty();
            r.storeText = why;
        });
    }
    connect(m_transfer, &HttpTransfer::concluded, this, &HttpExchange::transferConcluded);
    connect(m_transfer, &HttpTransfer::uploadProgress, this, &HttpExchange::transferUploaded);
    connect(m_transfer, &HttpTransfer::downloadProgress, this, &HttpExchange::transferDownloaded);
    if (network) {
        // The gate goes with the transfer, and with it to its thread.
        m_gate->setParent(m_transfer);
        m_transfer->moveToThread(network);
    }
}

HttpExchange::~HttpExchange()
{
    m_transfer->disconnect(this);
    if (m_gate) {
        m_gate->shut();
        // Deleted in its thread, after what was posted to it: the connection
        // is closed there, at its next turn.
        m_transfer->deleteLater();
    } else if (m_told > 0) {
        m_transfer->deleteLater();
    } else {
        delete m_transfer;
    }
}

void HttpExchange::start()
{
    if (m_started || m_ended)
        return;
    m_started = true;
    if (m_gate)
        QMetaObject::invokeMethod(m_transfer, &HttpTransfer::start, Qt::QueuedConnection);
    else
        m_transfer->start();
}

void HttpExchange::cancel()
{
    if (m_ended)
        return;
    if (!m_gate) {
        // Told inside this call, through transferConcluded().
        m_transfer->cancel();
        return;
    }
    QMetaObject::invokeMethod(m_transfer, &HttpTransfer::cancel, Qt::QueuedConnection);
    HttpTransferResult cancelled;
    cancelled.outcome = Outcome::Cancelled;
    cancelled.failureText = QStringLiteral("request cancelled");
    cancelled.received = m_result.received;
    cancelled.announced = m_result.announced;
    end(cancelled);
}

QByteArray HttpExchange::rawHeader(const QByteArray &name) const
{
    for (const auto &f : m_result.fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return f.second;
    return QByteArray();
}

QByteArray HttpExchange::takeBody()
{
    QByteArray out;
    out.swap(m_result.body);
    return out;
}

void HttpExchange::transferConcluded()
{
    // A receiver of ended() may delete this exchange; its transfer, whose
    // signal this is, goes once that signal has returned.
    const QPointer<HttpExchange> self(this);
    ++m_told;
    end(m_transfer->takeResult());
    if (self)
        --m_told;
}

void HttpExchange::transferUploaded(qint64 bytesSent, qint64 bytesTotal)
{
    if (!m_ended)
        emit uploadProgress(bytesSent, bytesTotal);
}

void HttpExchange::transferDownloaded(qint64 bytesReceived, qint64 bytesTotal)
{
    if (m_ended)
        return;
    m_result.received = bytesReceived;
    m_result.announced = bytesTotal;
    emit downloadProgress(bytesReceived, bytesTotal);
}

void HttpExchange::end(const HttpTransferResult &result)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_gate)
        m_gate->shut();
    m_result = result;
    emit ended();
}
