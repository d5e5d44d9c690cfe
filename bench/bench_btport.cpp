// The Bluetooth port thread on a real pseudo-terminal, each figure against
// the plainest way of doing the same work on the same pty in the same run:
//  - throughput: status lines streamed by the simulated unit, counted by a
//    receiver in the GUI thread, against a blocking reader into a reused
//    buffer; argument 0 takes the lines one queued call each (sigRecEvent),
//    1 in bursts (sigRecLines);
//  - round trip: a line in and an answer queued by the GUI thread going out,
//    against a blocking echo peer;
//  - idle: CPU per second of wall time while connected to a quiet unit,
//    against a plain thread holding the same link (a keep-alive every 2 s,
//    blocked in poll() otherwise) beside an event loop with nothing to do.
#include "benchsupport.h"
#include "bluetooth/tserialport.h"
#include "support/bluetooth/kavrisim.h"
#include "support/can/serialsim.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <atomic>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray kStatusLine = "SYS:0300,3200,0";

// Runs the GUI thread's event loop until done() or ms have passed.
bool runUntil(const std::function<bool()> &done, int ms)
{
    return waitUntil(done, ms);
}

bool connectPort(TSerialPort &port, const QString &path)
{
    port.setPort(path);
    return runUntil([&] { return port.portStatus() == 3; }, 10000);
}

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Fixture {
    QTemporaryDir dir;
    PtyPair pair{dir.path()};
    bool ok = pair.start();
};

void BM_BtPortThroughput(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const bool bursts = state.range(1) != 0;
    Fixture f;
    if (!f.ok) {
        state.SkipWithError("socat could not make a pseudo-terminal pair");
        return;
    }
    KavriSim sim;
    sim.setSilent(true);
    sim.open(f.pair.unitPath());
    double floorS = 0, portS = 0;
    for (auto _ : state) {
        // Floor: a blocking reader counting line ends in a reused buffer.
        const int fd = openRaw(f.pair.adapterPath());
        std::atomic<int> seen{0};
        QElapsedTimer t;
        t.start();
        std::thread reader([&] {
            char buf[65536];
            int n = 0;
            while (n < lines) {
                const ssize_t got = ::read(fd, buf, sizeof buf);
                if (got <= 0)
                    break;
                for (ssize_t i = 0; i < got; ++i)
                    n += buf[i] == '\n';
            }
            seen = n;
        });
        sim.streamLines(kStatusLine, lines);
        reader.join();
        floorS = t.elapsed() / 1000.0;
        ::close(fd);
        if (seen < lines) {
            state.SkipWithError("the plain reader lost lines");
            return;
        }

        // The port thread, each line delivered to a receiver in this thread.
        TSerialPort port;
        if (!connectPort(port, f.pair.adapterPath())) {
            state.SkipWithError("port did not connect");
            return;
        }
        int received = 0;
        QObject receiver;
        if (bursts)
            QObject::connect(&port, &TSerialPort::sigRecLines, &receiver,
                             [&](const QList<QByteArray> &got) { received += int(got.size()); });
        else
            QObject::connect(&port, &TSerialPort::sigRecEvent, &receiver, [&](const QByteArray &) { ++received; });
        t.restart();
        sim.streamLines(kStatusLine, lines);
        const bool done = runUntil([&] { return received >= lines; }, 120000);
        portS = t.elapsed() / 1000.0;
        if (!done) {
            state.SkipWithError("the port thread lost lines");
            return;
        }
        port.requestStop();
        port.wait();
    }
    state.counters["lines_per_s"] = lines / portS;
    state.counters["floor_lines_per_s"] = lines / floorS;
    state.counters["ratio"] = portS / floorS;
}

// The unit side of a round trip: writes a status line, waits for the line
// "pong", n times; seconds per round trip.
double unitPingPong(int fd, int n)
{
    QElapsedTimer t;
    t.start();
    QByteArray pending;
    char buf[4096];
    const QByteArray ping = kStatusLine + "\n";
    for (int i = 0; i < n; ++i) {
        if (::write(fd, ping.constData(), size_t(ping.size())) != ping.size())
            return -1;
        for (;;) {
            const int at = pending.indexOf("pong\n");
            if (at >= 0) {
                pending.remove(0, at + 5);
                break;
            }
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got <= 0)
                return -1;
            pending.append(buf, int(got));
        }
    }
    return t.elapsed() / 1000.0 / n;
}

void BM_BtPortRoundTrip(benchmark::State &state)
{
    const int n = int(state.range(0));
    Fixture f;
    if (!f.ok) {
        state.SkipWithError("socat could not make a pseudo-terminal pair");
        return;
    }
    const int unitFd = openRaw(f.pair.unitPath());
    double floorS = 0, portS = 0;
    for (auto _ : state) {
        // Floor: a blocking echo peer on the tool's side.
        {
            const int fd = openRaw(f.pair.adapterPath());
            std::atomic<bool> stop{false};
            std::thread echo([&] {
                char buf[4096];
                while (!stop) {
                    const ssize_t got = ::read(fd, buf, sizeof buf);
                    if (got <= 0)
                        break;
                    for (ssize_t i = 0; i < got; ++i)
                        if (buf[i] == '\n' && ::write(fd, "pong\n", 5) != 5)
                            return;
                }
            });
            floorS = unitPingPong(unitFd, n);
            stop = true;
            ::write(unitFd, "\n", 1); // lets the echo's read return
            echo.join();
            ::close(fd);
        }
        // The port thread: the GUI thread answers each received line by
        // queuing "pong" for the port to write.
        TSerialPort port;
        QObject responder;
        QObject::connect(&port, &TSerialPort::sigRecEvent, &responder,
                         [&](const QByteArray &) { port.writeToPortQueue("pong\n"); });
        if (!connectPort(port, f.pair.adapterPath())) {
            state.SkipWithError("port did not connect");
            return;
        }
        std::atomic<bool> finished{false};
        double result = 0;
        std::thread unit([&] {
            result = unitPingPong(unitFd, n);
            finished = true;
        });
        runUntil([&] { return finished.load(); }, 120000);
        unit.join();
        portS = result;
        port.requestStop();
        port.wait();
        if (floorS <= 0 || portS <= 0) {
            state.SkipWithError("a round trip failed");
            return;
        }
    }
    ::close(unitFd);
    state.counters["us_per_round_trip"] = portS * 1e6;
    state.counters["floor_us_per_round_trip"] = floorS * 1e6;
    state.counters["ratio"] = portS / floorS;
}

void BM_BtPortIdleCpu(benchmark::State &state)
{
    const int seconds = int(state.range(0));
    Fixture f;
    if (!f.ok) {
        state.SkipWithError("socat could not make a pseudo-terminal pair");
        return;
    }
    KavriSim sim; // answers the keep-alive, so the link stays up
    sim.open(f.pair.unitPath());
    auto idleFor = [](int s) {
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(s * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        return (cpuSeconds() - cpu0) / (wall.elapsed() / 1000.0);
    };
    double floorCpu = 0, portCpu = 0;
    for (auto _ : state) {
        {
            // Floor: the plainest thread holding the same link, blocked in
            // poll() but for a keep-alive every 2 s and the unit's answers,
            // beside the idle event loop.
            const int fd = openRaw(f.pair.adapterPath());
            std::atomic<bool> stop{false};
            std::thread holder([&] {
                char buf[4096];
                while (!stop) {
                    if (::write(fd, "v\n", 2) != 2)
                        return;
                    const qint64 until = QDateTime::currentMSecsSinceEpoch() + 2000;
                    qint64 left;
                    while (!stop && (left = until - QDateTime::currentMSecsSinceEpoch()) > 0) {
                        pollfd p{fd, POLLIN, 0};
                        if (::poll(&p, 1, int(qMin<qint64>(left, 100))) > 0 && ::read(fd, buf, sizeof buf) <= 0)
                            return;
                    }
                }
            });
            floorCpu = idleFor(seconds);
            stop = true;
            holder.join();
            ::close(fd);
        }
        TSerialPort port;
        if (!connectPort(port, f.pair.adapterPath())) {
            state.SkipWithError("port did not connect");
            return;
        }
        portCpu = idleFor(seconds);
        if (port.portStatus() != 3) {
            state.SkipWithError("the link did not stay up");
            return;
        }
        port.requestStop();
        port.wait();
    }
    state.counters["cpu_pct_of_core"] = portCpu * 100;
    state.counters["floor_cpu_pct_of_core"] = floorCpu * 100;
    state.counters["above_floor_pct"] = (portCpu - floorCpu) * 100;
    state.counters["ratio"] = portCpu / floorCpu;
}

} // namespace

BENCHMARK(BM_BtPortThroughput)->Args({100000, 0})->Args({100000, 1})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BtPortRoundTrip)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BtPortIdleCpu)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
