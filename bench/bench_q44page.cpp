// What the Q44 status page costs the GUI thread while a full system of twenty
// simulated units (unitsim, a process of its own) broadcasts at its own pace
// through a DAXO adapter line. The floor is the same process taking the same
// frames into the same CAN object without the page. Both are CPU time of the
// GUI thread per second of wall time over 10 s; the page's share is the
// difference, as a percentage of one core.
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
        run(4000);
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

    static void run(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    static double threadCpuSeconds()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }

    // GUI-thread CPU seconds per wall second while the event loop runs.
    static double measure(int ms)
    {
        timespec w0{}, w1{};
        clock_gettime(CLOCK_MONOTONIC, &w0);
        const double c0 = threadCpuSeconds();
        run(ms);
        const double c1 = threadCpuSeconds();
        clock_gettime(CLOCK_MONOTONIC, &w1);
        const double wall = double(w1.tv_sec - w0.tv_sec) + double(w1.tv_nsec - w0.tv_nsec) * 1e-9;
        return (c1 - c0) / wall;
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
        r->floorCpuPerWall = Rig::measure(kWindowMs);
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
    Rig::run(1000); // first layout and paint
    double cpu = 0;
    const int refreshesBefore = page.refreshCount();
    for (auto _ : state)
        cpu = Rig::measure(kWindowMs);
    state.counters["gui_cpu_per_wall"] = cpu;
    state.counters["floor_cpu_per_wall"] = r->floorCpuPerWall;
    state.counters["ratio_to_floor"] = r->floorCpuPerWall > 0 ? cpu / r->floorCpuPerWall : 0;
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
