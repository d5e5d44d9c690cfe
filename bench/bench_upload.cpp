// One upload pass over a folder of logs to an in-process HTTP responder on
// loopback, against the floor of reading the same files and encoding them
// into upload bodies with CryptBlockList. DORVANIK_BENCH_LOGS sets the number
// of logs (2000, of 256 KiB each).
#include "core/cryptblock.h"
#include "core/crypttext.h"
#include "store/redboxtable.h"
#include "web/dbsendtovask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <memory>

namespace {

constexpr int kLogBytes = 256 * 1024;
constexpr int kEvents = 100;

int logCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("DORVANIK_BENCH_LOGS", &ok);
    return ok && n > 0 ? n : 2000;
}

// Answers every command with "name;0" and every upload with "name;events",
// over keep-alive connections, in a thread of its own.
class Responder : public QObject
{
public:
    Responder()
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
    // The client writes a request's head and body apart; a delayed
    // acknowledgement of the head would hold the body back by 40 ms (Nagle),
    // which is the responder's doing, not the client's.
    static void quickAck(QTcpSocket *s)
    {
        const int one = 1;
        setsockopt(int(s->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }

    void serve(QTcpSocket *s)
    {
        auto buffer = std::make_shared<QByteArray>();
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        quickAck(s);
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, s, [s, buffer] {
            quickAck(s);
            buffer->append(s->readAll());
            for (;;) {
                const int end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer->left(end).toLower();
                int length = 0;
                const int at = head.indexOf("content-length:");
                if (at >= 0)
                    length = head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toInt();
                if (buffer->size() < end + 4 + length)
                    return;
                const QByteArray body = buffer->mid(end + 4, length);
                const bool upload = head.contains("upload");
                buffer->remove(0, end + 4 + length);
                QByteArray name;
                if (upload) {
                    CryptBlock first;
                    first.decodeText(QString::fromLatin1(body.left(body.indexOf("\r\n\r\n") + 2)));
                    name = first.data();
                } else {
                    name = body.mid(2);
                }
                CryptText answer;
                answer.setData(name + ';' + QByteArray::number(upload ? kEvents : 0));
                const QByteArray text = answer.encodeText().toLatin1();
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                         + QByteArray::number(text.size()) + "\r\n\r\n" + text);
            }
        });
    }

    QThread m_thread;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
};

struct Fixture
{
    QTemporaryDir tmp;
    QString db;
    QStringList files;
    double floorSec = 0;
    double passSec = 0;
};

Fixture &fixture()
{
    static Fixture *f = [] {
        auto *f = new Fixture;
        const QString dive = f->tmp.filePath(QStringLiteral("dive"));
        QDir().mkpath(dive);
        f->db = f->tmp.filePath(QStringLiteral("dorvanik.db"));
        {
        RedboxTable table(f->db, QStringLiteral("benchSetup"));
        table.create(1);
        table.transaction();
        QRandomGenerator rng(11);
        QByteArray bytes(kLogBytes, '\0');
        for (int i = 0; i < logCount(); ++i) {
            // Every file its own content, so the page cache holds them all.
            for (int k = 0; k < kLogBytes; k += 4)
                *reinterpret_cast<quint32 *>(bytes.data() + k) = rng.generate();
            const QString name = QStringLiteral("q44-%1_%2.hvrb").arg(i / 100).arg(i % 100);
            const QString path = QDir(dive).filePath(name);
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
            f->files << path;
            RedboxRecord r;
            r.fileNamePath = path;
            r.fileName = name;
            r.SZ = kLogBytes;
            r.eventCount = kEvents;
            table.insert(r);
        }
        table.commit();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("benchSetup"));
        return f;
    }();
    return *f;
}

void BM_ReadAndEncodeFloor(benchmark::State &state)
{
    Fixture &f = fixture();
    QByteArray bytes;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        qint64 total = 0;
        for (const QString &path : qAsConst(f.files)) {
            QFile in(path);
            in.open(QIODevice::ReadOnly);
            bytes.resize(int(in.size()));
            in.read(bytes.data(), bytes.size());
            CryptBlockList list;
            list.addBlock(QFileInfo(path).fileName().toUtf8());
            list.addBlock(bytes);
            total += list.encoded().toLatin1().size();
        }
        benchmark::DoNotOptimize(total);
        f.floorSec = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(f.floorSec);
    }
    state.counters["seconds"] = f.floorSec;
}

void BM_UploadPass(benchmark::State &state)
{
    Fixture &f = fixture();
    Responder responder;
    NetworkConfig network;
    network.serverUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(responder.port()));
    DbSendToVask sender("Dorvanik_v1.44", f.db, network);
    QString last;
    QObject::connect(&sender, &DbSendToVask::sigProgressInfo, &sender, [&last](const QString &t) { last = t; },
                     Qt::DirectConnection);
    for (auto _ : state) {
        {
            RedboxTable table(f.db, QStringLiteral("benchReset"));
            table.execute(QStringLiteral("UPDATE Redbox SET askDB = NULL"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("benchReset"));
        QElapsedTimer t;
        t.start();
        sender.startSend();
        sender.wait();
        f.passSec = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(f.passSec);
    }
    QCoreApplication::processEvents();
    if (last != QStringLiteral("Processed DB %1 files").arg(f.files.size()))
        state.SkipWithError(qPrintable(QStringLiteral("pass ended with \"%1\"").arg(last)));
    state.counters["seconds"] = f.passSec;
    state.counters["x_floor"] = f.floorSec > 0 ? f.passSec / f.floorSec : 0;
    std::fprintf(stderr, "read+encode floor %.2f s, upload pass %.2f s (%.2fx)\n", f.floorSec, f.passSec,
                 f.floorSec > 0 ? f.passSec / f.floorSec : 0.0);
}

} // namespace

BENCHMARK(BM_ReadAndEncodeFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadPass)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
