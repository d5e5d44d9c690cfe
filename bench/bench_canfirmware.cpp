// A firmware download through the whole CAN link: CanHandler, the DAXO driver,
// a real pseudo-terminal and the simulated unit on its far end. Reports the
// frames sent per image byte against the least the transport allows for the
// payload alone (one frame per 6 bytes), and the time per 128-byte block
// against the pacing the engine's own intervals give (25 ms to the first
// frame of a block, 2 ms per consecutive frame).
#include "can/canhandler.h"
#include "can/adapters/serialportlist.h"
#include "support/can/serialsim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

qbbchunks imageChunk(int size)
{
    FirmwareImage img;
    img.m_unit_TA = 1;
    img.m_firmware_image.resize(size);
    for (int i = 0; i < size; ++i)
        img.m_firmware_image[i] = char((i * 131) ^ (i >> 7));
    return img.toChunk();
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
    h.pingTimer().stop();
    h.setPort(pair.adapterPath(), 0);
    h.openPort();
    if (!waitUntil([&] { return h.isOpen(); }, 5000)) {
        state.SkipWithError("adapter did not open");
        return;
    }
    const qbbchunks chunk = imageChunk(size);
    const int blocks = (size + 127) / 128;
    double frames = 0, seconds = 0;
    for (auto _ : state) {
        sim.firmware = SimFirmwareTarget(1);
        sim.peer.frames.clear();
        h.run_hold(true);
        QElapsedTimer t;
        t.start();
        h.writeFirmware(chunk, 0);
        const bool ok = waitUntil([&] { return h.firmwareDownloadState() >= 14; }, 3600 * 1000);
        seconds = t.elapsed() / 1000.0;
        h.run_hold(false);
        if (!ok || h.firmwareDownloadState() != 14 || sim.firmware.image.size() != size) {
            state.SkipWithError("download failed");
            return;
        }
        frames = sim.peer.frames.size();
    }
    const double cfPerBlock = (7 + 128 - 5 + 5) / 6; // consecutive frames of a full block
    state.counters["frames_per_byte"] = frames / size;
    state.counters["min_frames_per_byte"] = 1.0 / 6.0;
    state.counters["ms_per_block"] = seconds * 1000.0 / blocks;
    state.counters["paced_ms_per_block"] = 25.0 + 2.0 * cfPerBlock;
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
