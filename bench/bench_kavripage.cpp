// What the Kavri status page costs the GUI thread while the simulated unit
// (kavrisim, a process of its own) answers the polling cycle at full speed
// with every status line. The floor is the same process with the same link
// and no page. Both are CPU time of the GUI thread per second of wall time
// over 10 s; the page's share is the difference, as a percentage of one core.
// The polling cycle's period is reported against its pause rule: each cycle
// of e ms is followed by max(300, 1000 - e) ms (500 ms after a whole second).
#include "benchsupport.h"
#include "bluetooth/bthandler.h"
#include "bluetooth/ui/viewunitkavri.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace {

constexpr int kWindowMs = 10000;

struct Rig
{
    QTemporaryDir dir;
    QProcess kavrisim;
    std::unique_ptr<BtHandler> bt;
    QString error;
    double floorCpuPerWall = -1;
    // When each cycle's first page request left and when the cycle ended,
    // as the GUI thread saw them.
    QElapsedTimer clock;
    QList<qint64> cycleStarts;
    QList<qint64> cycleEnds;

    bool start()
    {
        kavrisim.setProgram(QStringLiteral(KAVRISIM_BINARY));
        kavrisim.setArguments({QStringLiteral("--pty"), dir.path()});
        kavrisim.start();
        if (!kavrisim.waitForStarted(5000)) {
            error = QStringLiteral("kavrisim did not start");
            return false;
        }
        QByteArray out;
        while (!out.contains('\n') && kavrisim.waitForReadyRead(10000))
            out += kavrisim.readAllStandardOutput();
        if (!out.startsWith("adapter: ")) {
            error = QStringLiteral("kavrisim gave no line");
            return false;
        }
        clock.start();
        bt = std::make_unique<BtHandler>();
        // Queued into this thread, as the link itself gets them.
        QObject::connect(&bt->m_infoTask, &BtInfoTask::writeData, bt.get(), [this](const QByteArray &line) {
            if (line == "p1\n")
                cycleStarts << clock.elapsed();
        });
        QObject::connect(&bt->m_infoTask, &BtInfoTask::eventUpdateAll, bt.get(), [this] { cycleEnds << clock.elapsed(); });
        bt->m_portName = QString::fromLocal8Bit(out.mid(9).trimmed());
        bt->openPort();
        // Connect, challenge and the first full register read; measure the
        // steady state after that.
        runEventLoop(5000);
        if (!bt->isConnected() || !bt->isUserListValid()) {
            error = QStringLiteral("the unit did not answer");
            return false;
        }
        return true;
    }

    ~Rig()
    {
        bt.reset();
        kavrisim.terminate();
        kavrisim.waitForFinished(3000);
    }

    // Measured and ruled periods over the cycles seen from `from` on.
    void periods(qint64 from, double *measured, double *ruled, int *cycles) const
    {
        double sumMeasured = 0, sumRuled = 0;
        int n = 0;
        for (int i = 0; i + 1 < cycleStarts.size(); ++i) {
            const qint64 s = cycleStarts[i];
            if (s < from)
                continue;
            qint64 end = -1;
            for (qint64 e : cycleEnds)
                if (e >= s) {
                    end = e;
                    break;
                }
            if (end < 0 || end > cycleStarts[i + 1])
                continue;
            const qint64 e = end - s;
            sumMeasured += double(cycleStarts[i + 1] - s);
            sumRuled += double(e + BtInfoTask::cyclePause(e, bt->m_infoTask.timings()));
            ++n;
        }
        *measured = n ? sumMeasured / n : 0;
        *ruled = n ? sumRuled / n : 0;
        *cycles = n;
    }
};

Rig *rig()
{
    static Rig *r = [] {
        auto *x = new Rig;
        x->start();
        return x;
    }();
    return r;
}

void BM_FloorNoPage(benchmark::State &state)
{
    Rig *r = rig();
    if (!r->error.isEmpty()) {
        state.SkipWithError(qPrintable(r->error));
        return;
    }
    const qint64 from = r->clock.elapsed();
    for (auto _ : state)
        r->floorCpuPerWall = cpuPerWall(kWindowMs);
    double measured, ruled;
    int cycles;
    r->periods(from, &measured, &ruled, &cycles);
    state.counters["gui_cpu_per_wall"] = r->floorCpuPerWall;
    state.counters["cycle_ms"] = measured;
    state.counters["cycle_rule_ms"] = ruled;
    state.counters["cycle_ratio_to_rule"] = ruled > 0 ? measured / ruled : 0;
    state.counters["cycles"] = cycles;
}
BENCHMARK(BM_FloorNoPage)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PageShown(benchmark::State &state)
{
    Rig *r = rig();
    if (!r->error.isEmpty() || r->floorCpuPerWall < 0) {
        state.SkipWithError("no floor measured");
        return;
    }
    viewUnitKavri page(nullptr, r->bt.get());
    page.updateFirmwareVersionInfo(0x0106);
    page.resize(1400, 1000);
    page.show();
    runEventLoop(1000); // first layout and paint
    const qint64 from = r->clock.elapsed();
    double cpu = 0;
    const int refreshesBefore = page.refreshCount();
    for (auto _ : state)
        cpu = cpuPerWall(kWindowMs);
    double measured, ruled;
    int cycles;
    r->periods(from, &measured, &ruled, &cycles);
    state.counters["gui_cpu_per_wall"] = cpu;
    state.counters["floor_cpu_per_wall"] = r->floorCpuPerWall;
    state.counters["ratio"] = r->floorCpuPerWall > 0 ? cpu / r->floorCpuPerWall : 0;
    state.counters["page_pct_of_core"] = (cpu - r->floorCpuPerWall) * 100;
    state.counters["refreshes"] = page.refreshCount() - refreshesBefore;
    state.counters["cycle_ms"] = measured;
    state.counters["cycle_rule_ms"] = ruled;
    state.counters["cycle_ratio_to_rule"] = ruled > 0 ? measured / ruled : 0;
    int shown = 0;
    for (int id = 0; id < kavripage::BoxCount; ++id)
        shown += page.unitBox(kavripage::BoxId(id)).box->isVisible() ? 1 : 0;
    state.counters["boxes_shown"] = shown;
}
BENCHMARK(BM_PageShown)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    delete rig();
    return 0;
}
