// A 4 MiB log read from the simulated unit over a real pseudo-terminal,
// through the Bluetooth link (port thread, line routing, redbox parser) into a file,
// against the plainest way of moving the same lines in the same run:
//  - floor: the same simulator serving a blocking peer (no Qt, no threads of
//    its own) that answers every header and block with "D0N" at once;
//  - reference: a pure stream, the peer sending every "D0N" up front and
//    awaiting no answer;
//  - lines: the "D0N" lines the tool sent per header and block, 1.0 being
//    the protocol's minimum.
// And over CAN: a 1 MiB log read by the download's steps from the simulated
// backpack behind an adapter on a pty, with the frames on the bus per log
// byte against the fewest the segmented transport can do it in.
// BTLOGDL_BYTES, BTLOGDL_BLOCK and BTLOGDL_ROUNDS override the log size, the
// block size and the number of alternating rounds.
#include "benchsupport.h"
#include "bluetooth/bthandler.h"
#include "bluetooth/btredboxparser.h"
#include "can/adapters/serialportlist.h"
#include "can/canhandler.h"
#include "cantools/canlogdownload.h"
#include "core/cryptkeys.h"
#include "bluetooth/tserialport.h"
#include "support/bluetooth/kavrisim.h"
#include "support/bluetooth/kavrisimredbox.h"
#include "support/can/serialsim.h"
#include "support/waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <atomic>

#include <unistd.h>

namespace {

const int LogBytes = qEnvironmentVariableIsSet("BTLOGDL_BYTES") ? qEnvironmentVariableIntValue("BTLOGDL_BYTES")
                                                                 : 4 * 1024 * 1024;
const int BlockBytes = qEnvironmentVariableIsSet("BTLOGDL_BLOCK") ? qEnvironmentVariableIntValue("BTLOGDL_BLOCK")
                                                                   : 1024;

QByteArray logContent()
{
    QByteArray b(LogBytes, '\0');
    for (int i = 0; i < LogBytes; ++i)
        b[i] = char((i * 131) ^ (i >> 9));
    return b;
}

// The peer's side of one log: asks for it, then answers each header and
// block with "D0N" (or, streaming, sends them all first); seconds, or -1.
double plainPeer(int fd, int blocks, bool stream)
{
    QElapsedTimer t;
    t.start();
    QByteArray out = "D0:00000001,00000000,FFFFFFFF\n";
    if (stream)
        for (int i = 0; i <= blocks; ++i)
            out += "D0N\n";
    if (::write(fd, out.constData(), size_t(out.size())) != out.size())
        return -1;
    QByteArray pending;
    char buf[65536];
    for (;;) {
        int at;
        while ((at = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(at).trimmed();
            pending.remove(0, at + 1);
            if (line.startsWith("RBS:") || line.startsWith("RBE:"))
                return t.elapsed() / 1000.0;
            if (!stream && (line.startsWith("RBH:") || line.startsWith("RBD:")) && ::write(fd, "D0N\n", 4) != 4)
                return -1;
        }
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got <= 0)
            return -1;
        pending.append(buf, int(got));
    }
}

void BM_BtLogDownload(benchmark::State &state)
{
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    if (!pair.start()) {
        state.SkipWithError("socat could not make a pseudo-terminal pair");
        return;
    }
    const QByteArray content = logContent();
    const int blocks = (content.size() + BlockBytes - 1) / BlockBytes;
    KavriSimRedbox store;
    store.setBlockSize(BlockBytes);
    store.addLog(1, content, uint32_t(content.size() / 8));
    KavriSim sim;
    sim.addService(&store);
    if (!sim.open(pair.unitPath())) {
        state.SkipWithError("the simulated unit could not open its end");
        return;
    }
    const QString folder = dir.filePath(QStringLiteral("dive"));
    QDir().mkpath(folder);

    // Rounds alternate floor and link, and each keeps its best time, so a
    // burst of load on a shared machine hits neither figure alone.
    const int rounds = qEnvironmentVariableIsSet("BTLOGDL_ROUNDS") ? qEnvironmentVariableIntValue("BTLOGDL_ROUNDS") : 3;
    double floorS = 1e9, streamS = 1e9, toolS = 1e9;
    std::atomic<int> nextLines{0};
    int replies = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (const bool stream : {false, true}) {
                const int fd = openRaw(pair.adapterPath());
                const double s = plainPeer(fd, blocks, stream);
                ::close(fd);
                if (s < 0) {
                    state.SkipWithError("the plain peer lost the log");
                    return;
                }
                double &best = stream ? streamS : floorS;
                best = qMin(best, s);
            }

            // The link as the program runs it: port thread, polling task and
            // every parser, the redbox parser among them.
            BtHandler link;
            BtRedboxParser &parser = link.m_redboxParser;
            link.setRedboxFolder(folder);
            parser.m_folder = folder;
            nextLines = 0;
            const int blocksBefore = store.blocksSent();
            // Counted where they are sent (the port thread answers the
            // blocks): a queued count would add a post to this thread per
            // block to the link's own status, and time the benchmark's work.
            QObject::connect(
                &parser, &BtRedboxParser::sigWriteData, &parser,
                [&](const QByteArray &line) {
                    if (line == "D0N\n")
                        ++nextLines;
                },
                Qt::DirectConnection);
            link.m_portName = pair.adapterPath();
            link.openPort();
            if (!waitUntil([&] { return link.isConnected(); }, 10000)) {
                state.SkipWithError("link did not connect");
                return;
            }
            QElapsedTimer t;
            t.start();
            parser.request_redbox_file(1);
            const bool done = waitUntil(
                [&] {
                    QMutexLocker lock(&parser.m_mutex);
                    return parser.m_file_written;
                },
                600000);
            toolS = qMin(toolS, t.elapsed() / 1000.0);
            if (!done || parser.m_last_file.isEmpty()) {
                state.SkipWithError("the log was not written");
                return;
            }
            QFile::remove(parser.m_last_file);
            replies = 1 + store.blocksSent() - blocksBefore;
            link.closePort();
        }
    }
    state.counters["log_MiB"] = content.size() / 1048576.0;
    state.counters["blocks"] = blocks;
    state.counters["next_lines_per_reply"] = replies ? double(nextLines.load()) / replies : 0;
    state.counters["lines_vs_minimum"] = double(nextLines.load()) / double(blocks + 1);
    state.counters["ratio"] = toolS / floorS;
    state.counters["floor_s"] = floorS;
    state.counters["stream_s"] = streamS;
    state.counters["stream_vs_floor"] = streamS / floorS;
}

// A log as a backpack stores it: {version, word, size} and the entries,
// enciphered with OpenSSL under the unit's log key.
QByteArray canLogContent(int bytes)
{
    const int entries = (bytes - 12) / 8;
    QByteArray plain(12 + entries * 8, '\0');
    const int padded = (plain.size() + 15) / 16 * 16;
    plain.resize(padded);
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            plain[at + i] = char(v >> (8 * i));
    };
    put32(0, 1);
    put32(8, quint32(padded - 12));
    for (int i = 0; i < entries; ++i) {
        const int at = 12 + i * 8;
        plain[at] = char(i);
        plain[at + 1] = char(i >> 8);
        plain[at + 2] = char(i == 0 ? 0x00 : 0x02);
        plain[at + 3] = char(i == 0 ? 0x01 : 0x00);
        put32(at + 4, quint32(i * 7));
    }
    const QByteArray key = CryptKeys::canLogKey();
    const QByteArray iv = CryptKeys::eventGroupIv();
    QByteArray out(padded, '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const uchar *>(key.constData()),
                       reinterpret_cast<const uchar *>(iv.constData()));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<uchar *>(out.data()), &n, reinterpret_cast<const uchar *>(plain.constData()),
                      padded);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Data frames of one segmented message of n bytes: a single frame, or a
// first frame and its consecutive frames.
int dataFrames(int n) { return n <= 6 ? 1 : 1 + (n - 5 + 5) / 6; }
// The receiver answers every multi-frame message twice: go on, and taken.
int messageFrames(int n) { return dataFrames(n) + (n <= 6 ? 1 : 2); }

void BM_CanLogDownload(benchmark::State &state)
{
    SerialPortList::setSource([] { return QList<SerialPortEntry>(); });
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    if (!pair.start()) {
        state.SkipWithError("socat could not make a pseudo-terminal pair");
        return;
    }
    const QByteArray content = canLogContent(1024 * 1024);
    SerialSimUnit sim(SerialAdapterPeer::Daxo, UnitTA::Kavri);
    sim.unit.logs.insert(1, content);
    sim.unit.logFirst = 1;
    sim.unit.logLast = 1;
    sim.open(pair.unitPath());
    CanHandler h;
    if (!openQuietCan(state, h, pair.adapterPath()))
        return;
    const QString folder = dir.filePath(QStringLiteral("dive"));
    QDir().mkpath(folder);
    double seconds = 0;
    int busFrames = 0;
    for (auto _ : state) {
        sim.peer.frames.clear();
        CanLogDownload download(&h, false, 0x1234, UnitTA::Kavri, folder);
        QElapsedTimer t;
        t.start();
        int period = 0;
        QTimer tick;
        tick.setSingleShot(true);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            period = download.tick();
            if (period >= 0)
                tick.start(period);
        });
        tick.start(0);
        if (!waitUntil([&] { return download.isDone(); }, 600000) || download.writtenFiles().size() != 1) {
            state.SkipWithError("the log was not written");
            return;
        }
        seconds = t.elapsed() / 1000.0;
        QFile::remove(download.writtenFiles().first());
        // The tool's frames went through the adapter; the unit's are what it
        // had to send for the same messages.
        busFrames = sim.peer.frames.size();
    }
    // The exchange at its leanest: the range and read requests (15 bytes
    // each), the range reply (27) and the chunk messages (7 header bytes and
    // up to chunkSize content bytes), each with its flow control. The unit's
    // part of the traffic is that same count; the tool's is what it wrote.
    QList<int> unitMessages{27};
    for (int at = 0; at < content.size(); at += sim.unit.chunkSize)
        unitMessages << 7 + qMin(sim.unit.chunkSize, content.size() - at);
    int minimum = 2 * messageFrames(15), unitFrames = 2 * (messageFrames(15) - dataFrames(15));
    for (int n : unitMessages) {
        minimum += messageFrames(n);
        unitFrames += dataFrames(n);
    }
    const int total = busFrames + unitFrames;
    state.counters["log_MiB"] = content.size() / 1048576.0;
    state.counters["seconds"] = seconds;
    state.counters["frames_per_byte"] = double(total) / content.size();
    // Its floor is the fewest frames, not a time.
    state.counters["ratio"] = double(total) / minimum;
}

} // namespace

BENCHMARK(BM_CanLogDownload)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BtLogDownload)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
