// A 64 MiB firmware package through GetServerFile from an in-process HTTP
// responder on loopback, into a file, against the floor of a bare
// QNetworkAccessManager GET of the same body into memory, same run.
#include "formats/chunkfile.h"
#include "web/getserverfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kBodyBytes = 64 * 1024 * 1024;
constexpr int kRounds = 5;

// Answers every GET with the body, over keep-alive connections, in a thread of its own.
class Responder : public QObject
{
public:
    explicit Responder(const QByteArray &body) : m_body(body)
    {
        m_thread.start();
        moveToThread(&m_thread);
        QMetaObject::invokeMethod(this, [this] {
            m_server = new QTcpServer(this);
            m_server->listen(QHostAddress::LocalHost, 0);
            connect(m_server, &QTcpServer::newConnection, this, [this] {
                while (QTcpSocket *s = m_server->nextPendingConnection())
                    serve(s);
            });
            m_port = m_server->serverPort();
        }, Qt::BlockingQueuedConnection);
    }
    ~Responder() override
    {
        QMetaObject::invokeMethod(this, [this] { delete m_server; m_server = nullptr; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }

private:
    void serve(QTcpSocket *s)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
            buffer->append(s->readAll());
            int end;
            while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                buffer->remove(0, end + 4);
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                         + QByteArray::number(m_body.size()) + "\r\n\r\n");
                s->write(m_body);
            }
        });
    }

    QByteArray m_body;
    QThread m_thread;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
};

struct Fixture
{
    QByteArray body;
    std::unique_ptr<Responder> responder;
    QTemporaryDir tmp;
    double floorSec = 0;
    double getSec = 0;
};

Fixture &fixture()
{
    static Fixture *f = [] {
        auto *f = new Fixture;
        // A package the download takes: one chunk filling the body to its size.
        qbbchunks chunk;
        chunk.init(ChunkTag::TEXT);
        chunk.data = QByteArray(kBodyBytes - 2 * ChunkFile::HeaderSize, Qt::Uninitialized);
        for (int i = 0; i + 4 <= chunk.data.size(); i += 4)
            *reinterpret_cast<quint32 *>(chunk.data.data() + i) = quint32(i) * 2654435761u;
        ChunkFile package;
        package.addChunk(chunk);
        const QString path = f->tmp.filePath(QStringLiteral("served.hvrb"));
        QFile served(path);
        if (package.save(path, false) == 0 && served.open(QIODevice::ReadOnly))
            f->body = served.readAll();
        if (f->body.size() != kBodyBytes)
            std::fprintf(stderr, "package fixture: %d bytes, not %d\n", f->body.size(), kBodyBytes);
        f->responder = std::make_unique<Responder>(f->body);
        return f;
    }();
    return *f;
}

QUrl bodyUrl()
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/fw/fw_kavri_v0107.hvrb").arg(fixture().responder->port()));
}

void BM_BareGetFloor(benchmark::State &state)
{
    Fixture &f = fixture();
    QNetworkAccessManager manager;
    // The fastest plain way: drained as it arrives into one reused buffer.
    QByteArray data(kBodyBytes, Qt::Uninitialized);
    double best = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer t;
            t.start();
            QNetworkReply *reply = manager.get(QNetworkRequest(bodyUrl()));
            qint64 at = 0;
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
                at += reply->read(data.data() + at, qMax<qint64>(0, kBodyBytes - at));
            });
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            at += reply->read(data.data() + at, qMax<qint64>(0, kBodyBytes - at));
            reply->deleteLater();
            if (at != kBodyBytes)
                state.SkipWithError("short body");
            best = std::min(best, t.nsecsElapsed() / 1e9);
        }
        state.SetIterationTime(best);
    }
    f.floorSec = best;
    state.counters["seconds"] = best;
}

void BM_GetServerFile(benchmark::State &state)
{
    Fixture &f = fixture();
    NetworkConfig network;
    network.serverUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(f.responder->port()));
    GetServerFile get(network);
    const QString local = f.tmp.filePath(QStringLiteral("fw_kavri_v0107.hvrb"));
    double best = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer t;
            t.start();
            get.get(bodyUrl().toString(), local);
            get.waitDone(60000);
            best = std::min(best, t.nsecsElapsed() / 1e9);
            if (get.status() != QStringLiteral("OK") || QFile(local).size() != kBodyBytes)
                state.SkipWithError(qPrintable(get.status()));
        }
        state.SetIterationTime(best);
    }
    f.getSec = best;
    state.counters["seconds"] = best;
    // A run filtered to this benchmark has no floor: no ratio rather than 0.
    if (f.floorSec <= 0) {
        state.SkipWithError("no floor measured");
        return;
    }
    state.counters["ratio"] = best / f.floorSec;
    std::fprintf(stderr, "bare GET floor %.3f s, GetServerFile %.3f s (%.2fx)\n", f.floorSec, best,
                 best / f.floorSec);
}

} // namespace

BENCHMARK(BM_BareGetFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetServerFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
