// A dive log read through the segmented transport from the simulated unit on
// a pseudo-terminal, with the register task held (as while the log dialog
// runs) and no firmware download under way, against the same transfer with
// the task not held, measured in the same run. Lending the link must add no
// waits: the ratio held/free is the figure, 1.0 being the floor.
// HELDLOG_BYTES and HELDLOG_CHUNK override the log size and the unit's chunk.
#include "benchsupport.h"
#include "can/adapters/serialportlist.h"
#include "can/canhandler.h"
#include "support/can/serialsim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const int LogBytes = qEnvironmentVariableIsSet("HELDLOG_BYTES") ? qEnvironmentVariableIntValue("HELDLOG_BYTES")
                                                                 : 2 * 1024 * 1024;

QByteArray logContent()
{
    QByteArray b(LogBytes, '\0');
    for (int i = 0; i < LogBytes; ++i)
        b[i] = char((i * 131) ^ (i >> 9));
    return b;
}

// Seconds for one full read, or a negative number when it failed.
double readLog(CanHandler &h, const QByteArray &expected, bool hold)
{
    h.run_hold(hold);
    QSignalSpy done(&h, &can_mfm_transport::s_logfile_valid);
    QElapsedTimer t;
    t.start();
    h.logfile_read(UnitTA::Kavri, 1);
    const bool ok = waitUntil([&] { return !done.isEmpty(); }, 120 * 1000);
    const double seconds = t.nsecsElapsed() / 1e9;
    h.run_hold(false);
    qInfo("%s read: %.3f s", hold ? "held" : "free", seconds);
    if (!ok || h.m_log_content.bytes != expected) {
        qWarning("%s read: %d of %d bytes", hold ? "held" : "free", int(h.m_log_content.bytes.size()),
                 int(expected.size()));
        return -1;
    }
    return seconds;
}

void BM_HeldLogRead(benchmark::State &state)
{
    SerialPortList::setSource([] { return QList<SerialPortEntry>(); });
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    if (!pair.start()) {
        state.SkipWithError("socat could not make a pseudo-terminal pair");
        return;
    }
    const QByteArray content = logContent();
    SerialSimUnit sim(SerialAdapterPeer::Daxo, UnitTA::Kavri);
    sim.unit.logs.insert(1, content);
    sim.unit.logLast = 1;
    if (qEnvironmentVariableIsSet("HELDLOG_CHUNK"))
        sim.unit.chunkSize = qEnvironmentVariableIntValue("HELDLOG_CHUNK");
    sim.open(pair.unitPath());
    CanHandler h;
    if (!openQuietCan(state, h, pair.adapterPath()))
        return;
    double held = 0, free = 0;
    for (auto _ : state) {
        // Alternating, so drift of the machine's load hits both alike.
        const double h1 = readLog(h, content, true);
        const double f1 = readLog(h, content, false);
        const double f2 = readLog(h, content, false);
        const double h2 = readLog(h, content, true);
        if (f1 < 0 || h1 < 0 || h2 < 0 || f2 < 0) {
            state.SkipWithError("log read failed");
            return;
        }
        held += h1 + h2;
        free += f1 + f2;
    }
    state.counters["held_s_per_log"] = held / (2.0 * state.iterations());
    state.counters["free_s_per_log"] = free / (2.0 * state.iterations());
    state.counters["ratio"] = held / free;
    state.counters["MiB"] = LogBytes / 1048576.0;
}

} // namespace

BENCHMARK(BM_HeldLogRead)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
