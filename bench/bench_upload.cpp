// One upload pass over a folder of logs to an HTTP responder on loopback,
// against the floor of a bare QNetworkAccessManager loop sending the same two
// requests per log (the command asking what the service holds, then the
// upload) with the same bodies to the same responder, each upload body built
// the plainest way: the file read into a reused buffer, OpenSSL's AES-128-CBC
// and one pass of Base64 lines into one buffer. Floor and pass alternate in
// each repetition, best of three each; the counter "ratio" is pass / floor.
// DORVANIK_BENCH_LOGS sets the number of logs (200, of 256 KiB each).
#include "core/crc.h"
#include "core/cryptblock.h"
#include "core/cryptkeys.h"
#include "core/crypttext.h"
#include "store/redboxtable.h"
#include "web/dbsendtovask.h"
#include "web/vaskclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <memory>

namespace {

constexpr int kLogBytes = 256 * 1024;
constexpr int kEvents = 100;
constexpr int Rounds = 3;

int logCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("DORVANIK_BENCH_LOGS", &ok);
    return ok && n > 0 ? n : 200;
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

const QByteArray UserAgent = QByteArrayLiteral("Dorvanik_v1.44");

// One enciphered text-form block and its empty line, the plainest way:
// [u32 length][data][CRC-16] zero-filled, OpenSSL AES-128-CBC, then Base64
// of each 64-byte run straight into out.
void appendPlainBlock(QByteArray &out, QByteArray &plain, QByteArray &cipher, EVP_CIPHER_CTX *ctx,
                      const char *data, int size)
{
    if (size > 0) {
        const int whole = (4 + size + 2 + 15) / 16 * 16;
        plain.resize(whole);
        cipher.resize(whole);
        uchar *p = reinterpret_cast<uchar *>(plain.data());
        const quint32 len = quint32(size + 2);
        std::memcpy(p, &len, 4);
        std::memcpy(p + 4, data, size_t(size));
        const quint16 crc = crc16X25(data, size_t(size));
        p[4 + size] = uchar(crc);
        p[5 + size] = uchar(crc >> 8);
        std::memset(p + 6 + size, 0, size_t(whole - 6 - size));
        static const QByteArray key = CryptKeys::blockDefaultKey();
        static const QByteArray iv = CryptKeys::codecIv();
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const uchar *>(key.constData()),
                           reinterpret_cast<const uchar *>(iv.constData()));
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int n = 0;
        EVP_EncryptUpdate(ctx, reinterpret_cast<uchar *>(cipher.data()), &n, p, whole);
        const int lines = (whole + 63) / 64;
        const int at = out.size();
        out.resize(at + lines * 90);
        uchar *o = reinterpret_cast<uchar *>(out.data()) + at;
        const uchar *c = reinterpret_cast<const uchar *>(cipher.constData());
        for (int pos = 0; pos < whole; pos += 64) {
            o += EVP_EncodeBlock(o, c + pos, qMin(64, whole - pos));
            *o++ = '\r';
            *o++ = '\n';
        }
        out.resize(int(o - reinterpret_cast<uchar *>(out.data())));
    }
    out.append("\r\n", 2);
}

struct PlainBodies
{
    QByteArray file;
    QByteArray plain;
    QByteArray cipher;
    QByteArray body;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~PlainBodies() { EVP_CIPHER_CTX_free(ctx); }

    const QByteArray &upload(const QString &path)
    {
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        file.resize(int(in.size()));
        in.read(file.data(), file.size());
        body.resize(0);
        const QByteArray name = QFileInfo(path).fileName().toUtf8();
        appendPlainBlock(body, plain, cipher, ctx, name.constData(), name.size());
        appendPlainBlock(body, plain, cipher, ctx, file.constData(), file.size());
        return body;
    }
};

// The floor: both requests of every log, one after the other, each waited for.
double plainLoop(quint16 port, const QStringList &files, QString *failure)
{
    QNetworkAccessManager manager;
    PlainBodies bodies;
    bodies.body.reserve(1 << 20);
    const QUrl command(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(vask_url::CommandPath)));
    const QUrl upload(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(vask_url::UploadPath)));
    auto post = [&](const QUrl &url, const QByteArray &body) {
        QNetworkRequest req(url);
        req.setRawHeader("User-Agent", UserAgent);
        req.setRawHeader("Content-Type", "text/plain");
        QNetworkReply *reply = manager.post(req, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        if (reply->error() != QNetworkReply::NoError || reply->readAll().isEmpty())
            *failure = reply->errorString();
        delete reply;
    };
    QElapsedTimer t;
    t.start();
    for (const QString &path : files) {
        post(command, "3;" + QFileInfo(path).fileName().toUtf8());
        post(upload, bodies.upload(path));
    }
    return t.nsecsElapsed() / 1e9;
}

// The floor must send what the program sends.
bool sameBodies(const QString &path)
{
    PlainBodies bodies;
    QFile in(path);
    in.open(QIODevice::ReadOnly);
    return bodies.upload(path) == vask_upload::uploadBody(QFileInfo(path).fileName(), in.readAll());
}

double uploadPass(DbSendToVask &sender, const QString &db)
{
    {
        RedboxTable table(db, QStringLiteral("benchReset"));
        table.execute(QStringLiteral("UPDATE Redbox SET askDB = NULL"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("benchReset"));
    QElapsedTimer t;
    t.start();
    sender.startSend();
    sender.wait();
    return t.nsecsElapsed() / 1e9;
}

void BM_UploadPass(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!sameBodies(f.files.first())) {
        state.SkipWithError("the floor's upload body differs from the program's");
        return;
    }
    Responder responder;
    NetworkConfig network;
    network.serverUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(responder.port()));
    DbSendToVask sender(UserAgent, f.db, network);
    QString last;
    QObject::connect(&sender, &DbSendToVask::sigProgressInfo, &sender, [&last](const QString &t) { last = t; },
                     Qt::DirectConnection);
    QString failure;
    for (auto _ : state) {
        // Best of a few alternating runs of each: on a shared machine the
        // other work only ever adds time.
        f.floorSec = f.passSec = 0;
        for (int round = 0; round < Rounds; ++round) {
            const double floorSec = plainLoop(responder.port(), f.files, &failure);
            const double passSec = uploadPass(sender, f.db);
            f.floorSec = round == 0 ? floorSec : qMin(f.floorSec, floorSec);
            f.passSec = round == 0 ? passSec : qMin(f.passSec, passSec);
        }
        state.SetIterationTime(f.passSec);
    }
    QCoreApplication::processEvents();
    if (!failure.isEmpty())
        state.SkipWithError(qPrintable(QStringLiteral("floor request failed: %1").arg(failure)));
    else if (last != QStringLiteral("Processed DB %1 files").arg(f.files.size()))
        state.SkipWithError(qPrintable(QStringLiteral("pass ended with \"%1\"").arg(last)));
    state.counters["floor_s"] = f.floorSec;
    state.counters["pass_s"] = f.passSec;
    state.counters["ratio"] = f.floorSec > 0 ? f.passSec / f.floorSec : 0;
    std::fprintf(stderr, "floor (bare loop, plain bodies) %.3f s, upload pass %.3f s (%.2fx), %d logs\n", f.floorSec,
                 f.passSec, f.floorSec > 0 ? f.passSec / f.floorSec : 0.0, int(f.files.size()));
}

} // namespace

BENCHMARK(BM_UploadPass)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
