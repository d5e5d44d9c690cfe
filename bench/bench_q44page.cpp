// What the Q44 status page costs the GUI thread while a full system of twenty
// simulated units (unitsim, a process of its own) broadcasts at its own pace
// through a DAXO adapter line. The floor is the same process taking the same
// frames into the same CAN object without the page. Both are CPU time of the
// GUI thread per second of wall time over 10 s; the page's share is the
// difference, as a percentage of one core.
#include "benchsupport.h"
#include "can/canhandler.h"
#include "cantools/ui/viewunitq44.h"

#include <QApplication>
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
    QProcess unitsim;
    std::unique_ptr<CanHandler> can;
    QString error;
    double floorCpuPerWall = -1;

    bool start()
    {
        unitsim.setProgram(QStringLiteral(UNITSIM_BINARY));
        unitsim.setArguments({QStringLiteral("--pty"), dir.path(), QStringLiteral("--units"), QStringLiteral("all")});
        unitsim.start();
        if (!unitsim.waitForStarted(5000)) {
            error = QStringLiteral("unitsim did not start");
            return false;
        }
        QByteArray out;
        while (!out.contains('\n') && unitsim.waitForReadyRead(10000))
            out += unitsim.readAllStandardOutput();
        if (!out.startsWith("adapter: ")) {
            error = QStringLiteral("unitsim gave no line");
            return false;
        }
        const QString adapter = QString::fromLocal8Bit(out.mid(9).trimmed());
        can = std::make_unique<CanHandler>();
        can->setPort(adapter, CanPortSettings::Daxo);
        can->openPort();
        // The units appear and the ping reads their register caches; measure
        // the steady state after that.
        runEventLoop(4000);
        if (!can->isOpen() || !can->isKavriPresent()) {
            error = QStringLiteral("no units seen on the line");
            return false;
        }
        return true;
    }

    ~Rig()
    {
        can.reset();
        unitsim.terminate();
        unitsim.waitForFinished(3000);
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
    for (auto _ : state)
        r->floorCpuPerWall = cpuPerWall(kWindowMs);
    state.counters["gui_cpu_per_wall"] = r->floorCpuPerWall;
}
BENCHMARK(BM_FloorNoPage)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PageShown(benchmark::State &state)
{
    Rig *r = rig();
    if (!r->error.isEmpty() || r->floorCpuPerWall < 0) {
        state.SkipWithError("no floor measured");
        return;
    }
    viewUnitQ44 page(nullptr, r->can.get());
    page.updateZvkFirmwareVersionInfo(0x0124);
    page.resize(1400, 1000);
    page.show();
    runEventLoop(1000); // first layout and paint
    double cpu = 0;
    const int refreshesBefore = page.refreshCount();
    for (auto _ : state)
        cpu = cpuPerWall(kWindowMs);
    state.counters["gui_cpu_per_wall"] = cpu;
    state.counters["floor_cpu_per_wall"] = r->floorCpuPerWall;
    state.counters["ratio"] = r->floorCpuPerWall > 0 ? cpu / r->floorCpuPerWall : 0;
    state.counters["page_pct_of_core"] = (cpu - r->floorCpuPerWall) * 100;
    state.counters["refreshes"] = page.refreshCount() - refreshesBefore;
    int shown = 0;
    for (int id = 0; id < q44page::BoxCount; ++id)
        shown += page.unitBox(q44page::BoxId(id)).box->isVisible() ? 1 : 0;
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
