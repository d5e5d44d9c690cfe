// Writing Kavri user settings from the dialog: OK in DialogKavriUserSettings,
// its map of changed registers, and the register task's write-and-commit job
// through CanHandler, the DAXO driver, a real pseudo-terminal and the
// simulated unit on its far end. Once with all 17 registers of the form
// edited, once with one.
//
// Frames: the least the protocol allows for the job is a level request of 3,
// one write per changed register, the commit and a level request of 0, each a
// single frame from the tool; ratio_frames is the tool's requests to the unit over
// that (a repeated write or a read-back would show). Printed beside it: the
// final answers the transport owes the unit for each reply message, and the
// two 0xFFF frames it sends before each message of its own. Time: the floor is the same map handed to the register task directly,
// without the dialog, measured in the same run; ratio is the dialog's time
// over it.
#include "can/adapters/serialportlist.h"
#include "can/canhandler.h"
#include "can/canid.h"
#include "cantools/ui/dialogkavriusersettings.h"
#include "cantools/ui/kavriuserformview.h"
#include "support/can/serialsim.h"
#include "support/can/simregisters.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSpinBox>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kWait = 30000;

struct Link
{
    QTemporaryDir dir;
    PtyPair pair{dir.path()};
    SerialSimUnit sim{SerialAdapterPeer::Daxo, 1};
    CanHandler h;
    QMap<quint8, quint32> original;
    // The cache as the read left it (the write's answers update the live one).
    CanZvkRegister read{nullptr, 1};

    bool start()
    {
        SerialPortList::setSource([] { return QList<SerialPortEntry>(); });
        if (!pair.start() || !sim.open(pair.unitPath()))
            return false;
        simregisters::loadKavriUser(sim.unit);
        original = sim.unit.registers;
        h.pingTimer().stop();
        h.setPort(pair.adapterPath(), 0);
        h.openPort();
        if (!waitUntil([&] { return h.isOpen(); }, kWait))
            return false;
        // The dialogs start from a cache the unit filled.
        h.readRegisterKavri(true);
        if (!waitUntil([&] { return h.m_reg_kavri.m_parsed && !h.run_busy() && !h.m_reg_kavri.m_trigger_timer->isActive(); },
                       kWait))
            return false;
        read = h.m_reg_kavri;
        return true;
    }

    // What the tool put on the bus for one job.
    struct Frames
    {
        int requests = -1; // frames to the unit: levels, writes, commit
        int answers = 0;   // final answers to the unit's reply messages
        int wakeups = 0;   // the transport's 0xFFF frames before each message
    };

    // Runs the job to its end: the commit seen and the task idle.
    Frames writeCommit(const QMap<quint32, quint32> &map)
    {
        Frames out;
        const int commits = sim.unit.commits;
        h.register_write_commit(1, map);
        if (!waitUntil([&] { return sim.unit.commits > commits && !h.run_busy(); }, kWait))
            return out;
        out.requests = 0;
        for (const QCanMsg &f : qAsConst(sim.peer.frames)) {
            if (CanId::number(f.id) == 0xFFF)
                ++out.wakeups;
            else if ((f.data[1] >> 4) == 3)
                ++out.answers;
            else
                ++out.requests;
        }
        return out;
    }
};

// The dialog as the launcher leaves it once the read was answered, with
// count registers edited.
std::unique_ptr<DialogKavriUserSettings> editedDialog(Link &link, int count)
{
    auto d = std::make_unique<DialogKavriUserSettings>(&link.h, nullptr, QStringLiteral("KAVRI"), true, true, false);
    d->valueUpdateTriggered(&link.read);
    d->valueUpdateTriggered(&link.read);
    KavriUserFormView *f = d->form();
    using K = KavriUserForm;
    f->decimalBox(K::SetpointSurface)->setValue(0.6);
    if (count > 1) {
        f->decimalBox(K::SetpointDepth)->setValue(1.2);
        f->integerBox(K::DilMaxPressure)->setValue(180);
        f->decimalBox(K::DilVolume)->setValue(2.5);
        f->decimalBox(K::DilO2Fraction)->setValue(18);
        f->decimalBox(K::DilHeFraction)->setValue(35);
        f->integerBox(K::O2MaxPressure)->setValue(200);
        f->decimalBox(K::O2Volume)->setValue(2);
        f->decimalBox(K::O2Fraction)->setValue(98);
        f->decimalBox(K::CounterlungVolume)->setValue(5.5);
        f->integerBox(K::Rmv)->setValue(25);
        f->integerBox(K::MaxDepthAlarm)->setValue(40);
        f->checkBox(K::DisplayHighRes)->setChecked(true);
        f->checkBox(K::DecoEnable)->setChecked(false);
        f->integerBox(K::MaxTts)->setValue(30);
        f->decimalBox(K::GfLow)->setValue(0.3);
        f->decimalBox(K::GfHigh)->setValue(0.8);
    }
    return d;
}

void BM_KavriWriteFromDialog(benchmark::State &state)
{
    const int count = int(state.range(0));
    Link link;
    if (!link.start()) {
        state.SkipWithError("the simulated unit could not be read over the pty");
        return;
    }
    double dialogNs = 0, floorNs = 0;
    Link::Frames dialogFrames, floorFrames;
    int rounds = 0;
    for (auto _ : state) {
        // The dialog road: OK, the map, the job.
        link.sim.unit.registers = link.original;
        std::unique_ptr<DialogKavriUserSettings> d = editedDialog(link, count);
        link.sim.peer.frames.clear();
        QElapsedTimer clock;
        clock.start();
        d->accept();
        const QMap<quint32, quint32> map = d->changedRegisters();
        dialogFrames = link.writeCommit(map);
        const qint64 withDialog = clock.nsecsElapsed();
        if (dialogFrames.requests < 0 || map.size() != count) {
            state.SkipWithError("the dialog's write did not complete");
            return;
        }
        // The floor: the same map straight to the register task.
        link.sim.unit.registers = link.original;
        link.sim.peer.frames.clear();
        clock.restart();
        floorFrames = link.writeCommit(map);
        const qint64 bare = clock.nsecsElapsed();
        if (floorFrames.requests < 0) {
            state.SkipWithError("the register task's write did not complete");
            return;
        }
        dialogNs += double(withDialog);
        floorNs += double(bare);
        ++rounds;
        state.SetIterationTime(double(withDialog) / 1e9);
    }
    const double minimum = count + 3;
    state.counters["registers"] = count;
    state.counters["frames"] = dialogFrames.requests;
    state.counters["floor_frames"] = minimum;
    state.counters["ratio_frames"] = dialogFrames.requests / minimum;
    state.counters["task_frames"] = floorFrames.requests;
    // Owed by the transport, not by the job: printed for the whole picture.
    state.counters["reply_answers"] = dialogFrames.answers;
    state.counters["wakeup_frames"] = dialogFrames.wakeups;
    state.counters["ms"] = dialogNs / rounds / 1e6;
    state.counters["floor_ms"] = floorNs / rounds / 1e6;
    state.counters["ratio"] = dialogNs / floorNs;
}

} // namespace

BENCHMARK(BM_KavriWriteFromDialog)->Arg(17)->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
