// A firmware download through the whole CAN link: CanHandler, the DAXO driver,
// a real pseudo-terminal and the simulated unit on its far end.
//
// Frames: a block of 128 image bytes is a 135-byte message (7-byte header), one
// first frame and 22 consecutive frames, plus the progress frame the engine
// sends before each block: 24 frames per 128 bytes is the least the protocol
// allows. Time: the engine itself waits 2 ms after the unit took a block, 25 ms
// from a block's start to its first frame and 2 ms before each of the 22
// consecutive frames: 71 ms per block. The same chain of bare timers, run in
// this process in the same run, shows what that pacing costs on this machine
// now (a loaded machine wakes timers late). The wire time of the block's 26
// frames (its 24 and the unit's two flow controls) at the adapter's 250 kbit/s
// is printed for reference; it is far below the pacing.
//
// Earlier floors, printed beside the new ones: one frame per 6 image bytes
// (payload alone) and 69 ms per block (25 + 22 x 2, without the step after the
// unit's answer). The counter "ratio" is the time per block over the paced
// floor, "ratio_frames" the frames over the least the protocol allows.
#include "benchsupport.h"
#include "can/adapters/serialportlist.h"
#include "can/canhandler.h"
#include "can/firmware/canfirmwaredownload.h"
#include "support/bytes.h"
#include "support/can/serialsim.h"
#include "support/can/simfirmwaretarget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

using Fw = CanFirmwaredownload;

constexpr int kBlockBytes = Fw::BlockSize;
constexpr int kHeaderBytes = 7;
constexpr int kFramesPerBlock = 1 /* progress */ + 1 /* first */ + (kBlockBytes + kHeaderBytes - 5 + 5) / 6;
constexpr int kConsecutiveFrames = kFramesPerBlock - 2;
constexpr double kPacedMsPerBlock = Fw::AnswerStepMs + Fw::FirstFrameMs + kConsecutiveFrames * Fw::FrameGapMs;
// An extended data frame of eight bytes: 128 bits and 3 of interframe space,
// without stuff bits.
constexpr double kFrameBits = 131;
constexpr double kBitRate = 250000;
static_assert(kFramesPerBlock == 24 && kPacedMsPerBlock == 71, "the pacing the floors stand for");

// The engine's pacing of one block with bare single-shot precise timers, on
// the event loop of this thread: ms per block, averaged over blocks.
double barePacingMs(int blocks)
{
    QTimer t;
    t.setSingleShot(true);
    t.setTimerType(Qt::PreciseTimer);
    int block = 0, step = 0;
    const int steps = 2 + kConsecutiveFrames; // the answer step, the first frame, the gaps
    auto interval = [](int s) { return s == 0 ? Fw::AnswerStepMs : s == 1 ? Fw::FirstFrameMs : Fw::FrameGapMs; };
    QElapsedTimer clock;
    QObject::connect(&t, &QTimer::timeout, [&] {
        if (++step == steps) {
            step = 0;
            ++block;
        }
        if (block < blocks)
            t.start(interval(step));
    });
    clock.start();
    t.start(interval(0));
    waitUntil([&] { return block >= blocks; }, blocks * 1000);
    return clock.nsecsElapsed() / 1e6 / blocks;
}

void BM_CanFirmwareDownload(benchmark::State &state)
{
    const int size = int(state.range(0));
    SerialPortList::setSource([] { return QList<SerialPortEntry>(); });
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    if (!pair.start()) {
        state.SkipWithError("socat could not make a pseudo-terminal pair");
        return;
    }
    SerialSimUnit sim(SerialAdapterPeer::Daxo, 1);
    sim.unit.silent = true; // only the firmware side speaks
    sim.open(pair.unitPath());
    CanHandler h;
    if (!openQuietCan(state, h, pair.adapterPath()))
        return;
    // Each block's write step reports its progress; the first report comes as
    // block 0 goes out, the last once the last block was taken, so the span
    // holds the blocks alone and not the handshake and finish around them.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> writeSteps;
    QObject::connect(&h, &CanHandler::sigDownloadStatus, [&](const QString &text, int) {
        if (text.contains(QLatin1String(" : write ")))
            writeSteps.append(clock.nsecsElapsed());
    });
    const QByteArray image = testsupport::noiseBytes(size, 1);
    const qbbchunks chunk = firmwareChunk(1, QByteArray(), image);
    const int blocks = (size + kBlockBytes - 1) / kBlockBytes;
    double frames = 0, msPerBlock = 0;
    for (auto _ : state) {
        sim.firmware = SimFirmwareTarget(1);
        sim.peer.frames.clear();
        writeSteps.clear();
        h.run_hold(true);
        h.writeFirmware(chunk, 0);
        const bool ok = waitUntil([&] { return h.firmwareDownloadState() >= Fw::Done; }, 3600 * 1000);
        h.run_hold(false);
        if (!ok || h.firmwareDownloadState() != Fw::Done || sim.firmware.image != image
            || writeSteps.size() != blocks + 1) {
            state.SkipWithError("download failed");
            return;
        }
        frames = sim.peer.frames.size();
        msPerBlock = (writeSteps.last() - writeSteps.first()) / 1e6 / blocks;
    }
    const double perByte = frames / size;
    const double bare = barePacingMs(qMin(blocks, 64));
    state.counters["frames_per_byte"] = perByte;
    state.counters["floor_frames_per_byte"] = double(kFramesPerBlock) / kBlockBytes;
    state.counters["ratio_frames"] = perByte / (double(kFramesPerBlock) / kBlockBytes);
    state.counters["old_floor_frames_per_byte"] = 1.0 / 6.0;
    state.counters["old_ratio_frames"] = perByte * 6.0;
    state.counters["ms_per_block"] = msPerBlock;
    state.counters["floor_ms_per_block"] = kPacedMsPerBlock;
    state.counters["ratio"] = msPerBlock / kPacedMsPerBlock;
    state.counters["old_floor_ms_per_block"] = Fw::FirstFrameMs + kConsecutiveFrames * Fw::FrameGapMs;
    state.counters["bare_timers_ms_per_block"] = bare;
    state.counters["x_bare_timers"] = msPerBlock / bare;
    state.counters["wire_ms_per_block"] = (kFramesPerBlock + 2) * kFrameBits / kBitRate * 1000.0;
    state.counters["blocks"] = blocks;
}

} // namespace

BENCHMARK(BM_CanFirmwareDownload)->Arg(32 * 1024)->Arg(256 * 1024)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
