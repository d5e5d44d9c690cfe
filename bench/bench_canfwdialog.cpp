// A package of six images written into six simulated units through the CAN
// firmware dialog: the dialog, the CAN object's engine, the DAXO driver, a
// real pseudo-terminal and the simulated bus on its far end.
//
// Floor, measured in the same run: the engine writing the same six images
// into the same units back to back (as bench_canfirmware drives it), plus the
// dialog's own beats, which are the units' pacing and not a cost: 1000 ms
// after an item is taken, and 20 ms for each of its four image steps (start,
// look-up, write, the look-up that ends the item), 100 ms for the end of the
// list and the 20 ms start once exec() runs. Frames per image byte are
// compared with the engine's own from the floor run. The counter "ratio" is
// the dialog's time over the floor, "ratio_frames" its frames over the
// engine's.
#include "benchgui.h"
#include "benchsupport.h"
#include "can/adapters/serialportlist.h"
#include "can/canhandler.h"
#include "cantools/ui/dialogcanfirmwaredownload.h"
#include "support/can/firmwarepackage.h"
#include "support/can/simbus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr int kUnits = 6;
constexpr int kImageBytes = 4096;

QByteArray pattern(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 197 + seed * 31 + (i >> 9)) & 0xFF);
    return b;
}

void BM_CanFirmwareDialog(benchmark::State &state)
{
    SerialPortList::setSource([] { return QList<SerialPortEntry>(); });
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    if (!pair.start()) {
        state.SkipWithError("socat could not make a pseudo-terminal pair");
        return;
    }
    // Six pods of six boards; each board has its one image in the package.
    SimBus bus;
    QList<testsupport::PackageImage> images;
    for (int n = 0; n < kUnits; ++n) {
        bus.addPreset(SimBus::Pod, n).setIdentity(0x110E0010u + uint32_t(n), 0x0123);
        testsupport::PackageImage i;
        i.node = 0x11;
        i.cpu = 0x0E;
        i.board = quint16(0x0010 + n);
        i.address = 0x0800C000;
        i.version = 0x0134;
        i.bytes = pattern(kImageBytes, n);
        images << i;
    }
    const QString package = dir.filePath(QStringLiteral("six.hvrb"));
    QString error;
    if (!testsupport::buildFirmwarePackage(package, images, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    ChunkFile file;
    if (file.load(package) != 0) {
        state.SkipWithError("package did not load");
        return;
    }
    bus.open(pair.unitPath());
    CanHandler can;
    if (!openQuietCan(state, can, pair.adapterPath()))
        return;
    bus.start();
    if (!waitUntil([&] { return can.getFirmwareMatchList().size() == kUnits; }, 10000)) {
        state.SkipWithError("units not seen");
        return;
    }

    const CanFirmwareTiming beats;
    double floorMs = 0, dialogMs = 0, floorFrames = 0, dialogFrames = 0;
    for (auto _ : state) {
        // Floor: the engine alone, image after image (chunk 0 is the text).
        bus.clearTrace();
        can.run_hold(true);
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; n < kUnits; ++n) {
            can.writeFirmware(file.chunks.at(n + 1), quint16(0x11 + n));
            if (!waitUntil([&] { return can.firmwareDownloadState() >= CanFirmwaredownload::Done; }, 600000)
                || can.firmwareDownloadState() != CanFirmwaredownload::Done) {
                state.SkipWithError("engine download failed");
                return;
            }
        }
        const double engineMs = clock.nsecsElapsed() / 1e6;
        // The engine counts an image done as its finish command leaves; let
        // the last one reach its unit before the dialog's run is counted.
        waitUntil([&] { return !bus.unit(uint8_t(0x11 + kUnits - 1))->firmware.flashedImages.isEmpty(); }, 10000);
        can.run_hold(false);
        floorFrames = bus.trace().size();
        floorMs = engineMs + kUnits * (beats.itemMs + 4 * beats.stepMs) + beats.idleMs + beats.startDelayMs;

        // The dialog, from exec() to the end of its run.
        bus.clearTrace();
        for (int n = 0; n < kUnits; ++n)
            bus.unit(uint8_t(0x11 + n))->firmware.flashedImages.clear();
        DialogCanFirmwareDownload d(&can);
        d.m_packagePath = package;
        qint64 endNs = 0;
        bool started = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            started = started || d.running();
            if (started && !d.running() && endNs == 0)
                endNs = clock.nsecsElapsed();
        });
        watch.start(1);
        can.run_hold(true);
        clock.restart();
        d.exec();
        can.run_hold(false);
        dialogMs = endNs / 1e6;
        dialogFrames = bus.trace().size();
        waitUntil([&] { return !bus.unit(uint8_t(0x11 + kUnits - 1))->firmware.flashedImages.isEmpty(); }, 10000);
        bool ok = !d.failed() && d.m_resultText.startsWith(QStringLiteral("Firmware update done"));
        for (int n = 0; n < kUnits; ++n)
            ok = ok && bus.unit(uint8_t(0x11 + n))->firmware.flashedImages == QList<QByteArray>{images.at(n).bytes};
        if (!ok || endNs == 0) {
            const QString why = QStringLiteral("dialog run failed: %1 (%2)").arg(d.m_resultText, d.statusLabel()->text());
            state.SkipWithError(qPrintable(why));
            return;
        }
    }
    const double bytes = double(kUnits) * kImageBytes;
    state.counters["frames_per_byte"] = dialogFrames / bytes;
    state.counters["floor_frames_per_byte"] = floorFrames / bytes;
    state.counters["ratio_frames"] = dialogFrames / floorFrames;
    state.counters["dialog_s"] = dialogMs / 1000;
    state.counters["floor_s"] = floorMs / 1000;
    state.counters["ratio"] = dialogMs / floorMs;
}

} // namespace

BENCHMARK(BM_CanFirmwareDialog)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
