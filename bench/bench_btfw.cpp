// The Bluetooth firmware writers writing into the simulated Kavri unit over a
// real pseudo-terminal (port thread, writer, sim thread), each figure against
// a floor measured in the same run:
//  - lines: lines exchanged per image against the protocol's minimum (per
//    256-byte backpack block one notification, one "W", one "WF"; per 64-byte
//    tunnelled record its notification, first frame, consecutive frames and
//    two flow controls, plus the handshake); 1.0 means no resends;
//  - time (ratio): the writer against a plain blocking peer that writes the
//    same lines on the same pty and waits for each answer with read(); the
//    peer keeps the pauses the unit needs (the tunnel's pause before each
//    record's first frame);
//  - battery: the whole write against a plain loop that takes the same
//    steps and exchanges the same lines; nearly all of it is the steps the
//    battery is given.
// The backpack alternates writer and floor over BTFW_ROUNDS rounds (3) and
// keeps the best time of each; the battery alternates them as often and
// reports the median of each.
// The tunnel is measured with the real 10 ms pause before each record's
// first frame and without it (argument 1: 0, in the writer and the peer
// alike), to show what that pause costs.
#include "benchsupport.h"
#include "bluetooth/btfirmwarecommon.h"
#include "can/adapters/canlinecodec.h"
#include "support/bluetooth/btfirmwaretestlink.h"
#include "support/bluetooth/kavrisim.h"
#include "support/bluetooth/kavrisimfirmware.h"
#include "support/can/simfirmwaretarget.h"
#include "support/serial/ptypair.h"
#include "support/waits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace {

QByteArray pattern(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 13 + (i >> 8)) & 0xFF);
    return b;
}

// Blocking: reads until a line beginning with prefix has arrived.
bool readAnswer(int fd, QByteArray &buf, const QByteArray &prefix)
{
    char chunk[4096];
    for (;;) {
        int at;
        while ((at = buf.indexOf('\n')) >= 0) {
            const QByteArray line = buf.left(at).trimmed();
            buf.remove(0, at + 1);
            if (line.startsWith(prefix))
                return true;
        }
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buf.append(chunk, int(n));
    }
}

void pauseMs(int ms)
{
    if (ms <= 0)
        return;
    const timespec ts{ms / 1000, long(ms % 1000) * 1000000};
    ::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

bool writeAll(int fd, const QByteArray &b)
{
    qint64 done = 0;
    while (done < b.size()) {
        const ssize_t n = ::write(fd, b.constData() + done, size_t(b.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

struct Rig {
    QTemporaryDir dir;
    PtyPair pty{dir.path()};
    KavriSimFirmware firmware;
    KavriSim sim;

    bool start()
    {
        sim.addService(&firmware);
        return pty.start() && sim.open(pty.unitPath());
    }
    int countTo(bool (*pred)(const QByteArray &)) const
    {
        int n = 0;
        for (const QByteArray &l : sim.received())
            n += pred(l) ? 1 : 0;
        return n;
    }
};

bool isFrameLine(const QByteArray &l) { return l.size() == 27 && l[0] == 'T'; }
bool isWriteLine(const QByteArray &l) { return l.size() > 1 && l[0] == 'W'; }

std::unique_ptr<BtFirmwareTestLink> openLink(Rig &rig, const BtFirmwareTestTimings &t = BtFirmwareTestTimings())
{
    auto link = std::make_unique<BtFirmwareTestLink>(t);
    link->pollOnFirstLine = false;
    link->open(rig.pty.adapterPath());
    if (!waitUntil([&] { return link->port.portStatus() == 3; }, 10000))
        return nullptr;
    return link;
}

void BM_BtFwBackpack(benchmark::State &state)
{
    const int size = int(state.range(0));
    const QByteArray image = pattern(size);
    const int blocks = (size + 255) / 256;
    QList<QByteArray> lines;
    for (int b = 0; b < blocks; ++b) {
        const QByteArray part = image.mid(b * 256, 256);
        lines << btfirmware::notificationLine(0x14403CF0u, quint8(b), 1, part.size()) + "W" + part.toHex().toUpper()
                     + "\n";
    }
    // Rounds alternate writer and floor, and each keeps its best time, so a
    // burst of load on a shared machine hits neither figure alone.
    const int rounds = qEnvironmentVariableIsSet("BTFW_ROUNDS") ? qEnvironmentVariableIntValue("BTFW_ROUNDS") : 3;
    double writerS = 1e9, floorS = 1e9;
    int exchanged = 0, repeats = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            Rig rig;
            if (!rig.start()) {
                state.SkipWithError("no pseudo-terminal");
                return;
            }
            {
                auto link = openLink(rig);
                if (!link) {
                    state.SkipWithError("link did not connect");
                    return;
                }
                waitUntil([] { return false; }, 100); // let the keep-alive exchange settle
                rig.sim.clearReceived();
                QElapsedTimer t;
                t.start();
                link->zvk.writeFirmwareBtCmd(firmwareChunk(1, {}, image));
                link->sendWriteEvent("T\n"); // the unit's answer starts the writing
                if (!waitUntil([&] { return link->zvk.state() >= 4; }, 600000) || link->zvk.state() != 4) {
                    state.SkipWithError("backpack write did not finish");
                    return;
                }
                writerS = std::min(writerS, t.nsecsElapsed() / 1e9);
                const int notes = rig.countTo(isFrameLine);
                const int writes = rig.countTo(isWriteLine);
                exchanged = notes + writes + writes; // each "W" answered by one "WF"
                repeats = std::max(repeats, rig.firmware.repeatedWriteLines());
                if (rig.firmware.backpackImages().value(0) != image) {
                    state.SkipWithError("unit holds another image");
                    return;
                }
            }
            // Floor: the same lines from a blocking peer, one answer awaited per block.
            const int fd = openRaw(rig.pty.adapterPath());
            if (fd < 0) {
                state.SkipWithError("cannot open the pty");
                return;
            }
            QByteArray buf;
            QElapsedTimer f;
            f.start();
            for (const QByteArray &l : lines)
                if (!writeAll(fd, l) || !readAnswer(fd, buf, "WF:"))
                    break;
            floorS = std::min(floorS, f.nsecsElapsed() / 1e9);
            ::close(fd);
        }
    }
    state.counters["lines_per_minimum"] = double(exchanged) / (3.0 * blocks);
    state.counters["resends"] = repeats;
    state.counters["writer_s"] = writerS;
    state.counters["floor_s"] = floorS;
    state.counters["ratio"] = writerS / floorS;
}

// Frames of one message of len bytes: a first frame and the consecutive ones.
int messageFrames(int len) { return 1 + (len - 5 + 5) / 6; }

void BM_BtFwTunnel(benchmark::State &state)
{
    const int size = int(state.range(0));
    const QByteArray image = pattern(size);
    const quint8 node = 2;
    double writerS = 0, floorS = 0;
    int exchanged = 0, minimum = 0;
    for (auto _ : state) {
        Rig rig;
        rig.firmware.addCanNode(node);
        if (!rig.start()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        BtFirmwareTestTimings timings;
        timings.can.tickMs = int(state.range(1));
        {
            auto link = openLink(rig, timings);
            if (!link) {
                state.SkipWithError("link did not connect");
                return;
            }
            waitUntil([] { return false; }, 100);
            rig.sim.clearReceived();
            QElapsedTimer t;
            t.start();
            link->can.writeFirmware(firmwareChunk(node, {}, image), 0);
            if (!waitUntil([&] { return link->can.state() >= 14; }, 600000) || link->can.state() != 14) {
                state.SkipWithError("tunnelled write did not finish");
                return;
            }
            writerS = t.nsecsElapsed() / 1e9;
            // The end command and its answer are still on their way.
            int finished = 0;
            waitUntil([&] {
                rig.firmware.withTarget(node, [&](SimFirmwareTarget &tg) { finished = tg.finishRequests; });
                return finished > 0;
            }, 10000);
            waitUntil([] { return false; }, 50);
            exchanged = rig.countTo(isFrameLine) + rig.firmware.framesToTool();
            if (rig.firmware.targetImage(node) != image) {
                state.SkipWithError("unit holds another image");
                return;
            }
        }
        // The protocol's own frames: two start broadcasts, the request and its
        // answer; per record a notification, its frames and two flow
        // controls; the notification before the end, the end and its answer.
        minimum = 2 + 2 + 1 + 2;
        for (int off = 0; off < size; off += 64)
            minimum += 1 + messageFrames(7 + qMin(64, size - off)) + 2;

        // Floor: the records' frames from a blocking peer, waiting for each
        // flow control as the protocol does, and pausing between a record's
        // notification and its first frame as the writer must.
        const int pause = int(state.range(1));
        const CanLineCodec codec;
        const int fd = openRaw(rig.pty.adapterPath());
        if (fd < 0) {
            state.SkipWithError("cannot open the pty");
            return;
        }
        QByteArray buf;
        QElapsedTimer f;
        f.start();
        int record = 0;
        for (int off = 0; off < size; off += 64, ++record) {
            QByteArray msg;
            msg.append(char(2)).append(char(3)).append(char(record & 0xFF));
            const quint32 total = quint32(size);
            msg.append(reinterpret_cast<const char *>(&total), 4); // little-endian host
            msg.append(image.mid(off, 64));
            const quint32 id = 0x14200600u | 0xFE;
            quint8 d[8] = {node, quint8(0x10 | ((msg.size() >> 8) & 0xF)), quint8(msg.size() & 0xFF)};
            for (int i = 0; i < 5; ++i)
                d[3 + i] = quint8(msg.at(i));
            const QByteArray note = codec.canFrameToLine(QCanMsg(0, 0x14403CFEu, quint8(record), node, quint8(size),
                                                                 quint8(size >> 8), 0, 0, 0, 0));
            if (!writeAll(fd, note))
                break;
            pauseMs(pause);
            if (!writeAll(fd, codec.canFrameToLine(QCanMsg(0, id, d))) || !readAnswer(fd, buf, "t"))
                break;
            QByteArray rest;
            int seq = 1;
            for (int pos = 5; pos < msg.size(); pos += 6, ++seq) {
                quint8 c[8] = {node, quint8(0x20 | (seq & 0xF))};
                for (int i = 0; i < 6 && pos + i < msg.size(); ++i)
                    c[2 + i] = quint8(msg.at(pos + i));
                rest += codec.canFrameToLine(QCanMsg(0, id, c));
            }
            if (!writeAll(fd, rest) || !readAnswer(fd, buf, "t"))
                break;
        }
        floorS = f.nsecsElapsed() / 1e9;
        ::close(fd);
    }
    state.counters["lines_per_minimum"] = double(exchanged) / minimum;
    state.counters["writer_s"] = writerS;
    state.counters["floor_s"] = floorS;
    state.counters["ratio"] = writerS / floorS;
}

// The plain peer of the battery writer: the same step machine as a loop on
// the same pty, each step a sleep of the writer's own length (200 ms, 50 ms
// while a block waits for its answer) and the unit's answers looked for
// without blocking when a step comes, so it sends the same lines after the
// same steps. Seconds from its first line to its last, or -1.
class BatteryPeer
{
public:
    explicit BatteryPeer(int fd) : m_fd(fd) {}

    double run(const QByteArray &image)
    {
        const QByteArray note = btfirmware::notificationLine(0x14403CF0u, 0, 4, 0);
        QElapsedTimer t;
        t.start();
        if (!writeAll(m_fd, note + "r1\ni2\n"))
            return -1;
        // The step that finds the answer is the first of the count after it.
        if (!stepUntil("i:", 200))
            return -1;
        for (int wait = 4; wait >= 0; --wait)
            pauseMs(200);
        pauseMs(200);
        if (!writeAll(m_fd, note + "BS1\n") || !stepUntil("BS:", 200))
            return -1;
        for (int wait = 45; wait >= 0; --wait) {
            if (wait != 45)
                pauseMs(200);
            // The unit's display is kept alive every fourth step.
            if ((wait & 3) == 0 && !writeAll(m_fd, note))
                return -1;
        }
        if (!writeAll(m_fd, "r0\n"))
            return -1;
        for (int off = 0, block = 0; off < image.size(); off += 128, ++block) {
            pauseMs(200);
            const QByteArray part = image.mid(off, 128);
            const QByteArray line = btfirmware::notificationLine(0x14403CF0u, quint8(block), 4, part.size()) + "BW"
                                    + QByteArray::number(block, 16).toUpper().rightJustified(4, '0') + "="
                                    + part.toHex().toUpper() + "\n";
            if (!writeAll(m_fd, line) || !stepUntil("BW:", 50))
                return -1;
        }
        pauseMs(200); // the step that finds no data left
        pauseMs(200);
        if (!writeAll(m_fd, "BS0\n") || !stepUntil("BS:", 200))
            return -1;
        for (int wait = 14; wait >= 0; --wait)
            pauseMs(200);
        if (!writeAll(m_fd, "BP1\ni0\n"))
            return -1;
        return t.nsecsElapsed() / 1e9;
    }

private:
    // Steps of ms until a line beginning with prefix has come; false when
    // the unit stays silent for the writer's whole answer limit.
    bool stepUntil(const QByteArray &prefix, int ms)
    {
        for (int waited = 0; waited < 12000; waited += ms) {
            pauseMs(ms);
            if (arrived(prefix))
                return true;
        }
        return false;
    }

    bool arrived(const QByteArray &prefix)
    {
        char chunk[4096];
        pollfd p{m_fd, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            m_buf.append(chunk, int(n));
        }
        int at;
        while ((at = m_buf.indexOf('\n')) >= 0) {
            const QByteArray line = m_buf.left(at).trimmed();
            m_buf.remove(0, at + 1);
            if (line.startsWith(prefix))
                return true;
        }
        return false;
    }

    int m_fd;
    QByteArray m_buf;
};

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const int n = v.size();
    return n == 0 ? 0 : n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2;
}

// Rounds alternate writer and plain peer (BTFW_ROUNDS, 3); the medians of
// each are reported. Both are timed from their first line to their last:
// the writer's first step comes on its running timer, up to a second after
// the start, and that phase is no work of either.
void BM_BtFwBattery(benchmark::State &state)
{
    const int size = int(state.range(0));
    const QByteArray image = pattern(size);
    const int rounds = qEnvironmentVariableIsSet("BTFW_ROUNDS") ? qEnvironmentVariableIntValue("BTFW_ROUNDS") : 3;
    QList<double> writer, peer;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            Rig rig;
            if (!rig.start()) {
                state.SkipWithError("no pseudo-terminal");
                return;
            }
            {
                auto link = openLink(rig);
                if (!link) {
                    state.SkipWithError("link did not connect");
                    return;
                }
                QElapsedTimer t;
                qint64 firstNs = -1, lastNs = -1;
                QObject::connect(&link->battery, &BtBatteryFirmwaredownload::sigBtCmd, [&](const QByteArray &line) {
                    if (firstNs < 0)
                        firstNs = t.nsecsElapsed();
                    if (line == "i0\n")
                        lastNs = t.nsecsElapsed();
                });
                t.start();
                link->battery.writeFirmware(firmwareChunk(1, {}, image, 4));
                if (!waitUntil([&] { return link->battery.state() >= 13; }, 120000) || link->battery.state() != 13
                    || lastNs < 0) {
                    state.SkipWithError("battery write did not finish");
                    return;
                }
                writer << (lastNs - firstNs) / 1e9;
                // The last lines are still on their way through the port thread.
                if (!waitUntil([&] { return rig.sim.countReceived("i0") == 1; }, 10000)
                    || rig.firmware.batteryImage() != image) {
                    state.SkipWithError("battery holds another image");
                    return;
                }
            }
            const int fd = openRaw(rig.pty.adapterPath());
            if (fd >= 0)
                ::tcflush(fd, TCIFLUSH); // what the unit said to the writer is no answer of the peer's
            const double peerS = fd < 0 ? -1 : BatteryPeer(fd).run(image);
            const bool arrived = peerS >= 0 && waitUntil([&] { return rig.sim.countReceived("i0") == 2; }, 10000);
            if (fd >= 0)
                ::close(fd);
            if (!arrived || rig.firmware.batteryImage() != image) {
                state.SkipWithError("the plain peer's exchange failed");
                return;
            }
            peer << peerS;
        }
    }
    state.counters["writer_s"] = median(writer);
    state.counters["floor_s"] = median(peer);
    state.counters["ratio"] = median(writer) / median(peer);
}

} // namespace

BENCHMARK(BM_BtFwBackpack)->Arg(256 * 1024)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BtFwTunnel)->Args({64 * 1024, 10})->Args({64 * 1024, 0})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BtFwBattery)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
