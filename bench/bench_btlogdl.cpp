// A 4 MiB log read from the simulated unit over a real pseudo-terminal,
// through the Bluetooth port thread and the redbox parser into a file,
// against the plainest way of moving the same lines in the same run:
//  - floor: the same simulator serving a blocking peer (no Qt, no threads of
//    its own) that answers every header and block with "D0N" at once;
//  - reference: a pure stream, the peer sending every "D0N" up front and
//    awaiting no answer;
//  - lines: the "D0N" lines the tool sent per header and block, 1.0 being
//    the protocol's minimum.
// BTLOGDL_BYTES and BTLOGDL_BLOCK override the log size and the block size.
#include "bluetooth/btredboxparser.h"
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

#include <fcntl.h>
#include <termios.h>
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

int openRaw(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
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

    double floorS = 0, streamS = 0, toolS = 0;
    int nextLines = 0, replies = 0;
    for (auto _ : state) {
        for (const bool stream : {false, true}) {
            const int fd = openRaw(pair.adapterPath());
            const double s = plainPeer(fd, blocks, stream);
            ::close(fd);
            if (s < 0) {
                state.SkipWithError("the plain peer lost the log");
                return;
            }
            (stream ? streamS : floorS) = s;
        }

        TSerialPort port;
        BtRedboxParser parser;
        parser.m_folder = folder;
        nextLines = replies = 0;
        QObject::connect(&port, &TSerialPort::sigRecLines, &parser, [&](const QList<QByteArray> &lines) {
            for (const QByteArray &line : lines) {
                if (line.startsWith("RBH:") || line.startsWith("RBD:"))
                    ++replies;
                parser.handleWriteData(line);
            }
        });
        QObject::connect(&parser, &BtRedboxParser::sigWriteData, &port, [&](const QByteArray &line) {
            if (line == "D0N\n")
                ++nextLines;
            port.writeToPortQueue(line);
        });
        port.setPort(pair.adapterPath());
        if (!waitUntil([&] { return port.portStatus() == 3; }, 10000)) {
            state.SkipWithError("port did not connect");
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
        toolS = t.elapsed() / 1000.0;
        if (!done || parser.m_last_file.isEmpty()) {
            state.SkipWithError("the log was not written");
            return;
        }
        QFile::remove(parser.m_last_file);
        port.requestStop();
        port.wait();
    }
    state.counters["log_MiB"] = content.size() / 1048576.0;
    state.counters["blocks"] = blocks;
    state.counters["next_lines_per_reply"] = replies ? double(nextLines) / replies : 0;
    state.counters["lines_vs_minimum"] = double(nextLines) / double(blocks + 1);
    state.counters["ratio_to_floor"] = toolS / floorS;
    state.counters["floor_s"] = floorS;
    state.counters["stream_s"] = streamS;
    state.counters["stream_vs_floor"] = streamS / floorS;
}

} // namespace

BENCHMARK(BM_BtLogDownload)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
