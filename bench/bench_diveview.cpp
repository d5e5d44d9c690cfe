// Opening a dive in the dive view: a 10-hour log at one sample a second with
// every plotted id (about 400,000 events) through viewDivelog::openDive (read,
// pre-dive walk, graph walk, a new graph on the kept page; the pre-dive forms
// wait until they are shown, the series summaries for the first paint),
// against the floor of RedboxLogFile::readLogFile of the same file in the
// same run.
#include "benchgui.h"
#include "formats/redboxlogfile.h"
#include "logview/divegraphwalk.h"
#include "logview/divesummary.h"
#include "logview/divereadthread.h"
#include "logview/ui/vdg_graph.h"
#include "logview/ui/viewdivelog.h"
#include "support/store/logfixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

constexpr int kRounds = 15;

struct Log
{
    QTemporaryDir dir;
    QString path;
    int count = 0;
};

Log &log()
{
    static Log l;
    if (l.path.isEmpty()) {
        l.path = l.dir.filePath(QStringLiteral("dive10h.hvrb"));
        const QVector<EventRecord> e = logfixtures::longDive(10);
        l.count = e.size();
        logfixtures::writeEvg3Log(l.path, e);
    }
    return l;
}

double timeOf(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() * 1e-9;
}

void BM_OpenDiveVsRead(benchmark::State &state)
{
    Log &l = log();
    viewDivelog view;
    view.resize(1920, 1080);
    // The same open with every walk after the read, on the one thread.
    viewDivelog oneThread;
    oneThread.resize(1920, 1080);
    oneThread.setReadAheadMinEvents(std::numeric_limits<int>::max());
    // As a user opens dives: each one drawn before the next is opened (the
    // drawing is not timed). Drawing reads every point on the window's core
    // and fills the caches with the picture: a walk on another core would
    // have to take the point lines back, and any open meets colder caches.
    viewDivelog shown, shownOneThread;
    shownOneThread.setReadAheadMinEvents(std::numeric_limits<int>::max());
    for (viewDivelog *v : {&shown, &shownOneThread}) {
        v->resize(1920, 1080);
        v->show();
    }
    double floorBest = 1e9, openBest = 1e9, oneBest = 1e9, shownBest = 1e9, shownOneBest = 1e9, drawnFloorBest = 1e9;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            floorBest = std::min(floorBest, timeOf([&] {
                RedboxLogFile f;
                benchmark::DoNotOptimize(f.readLogFile(l.path, true));
            }));
            openBest = std::min(openBest, timeOf([&] { view.openDive(l.path, 2, l.count); }));
            oneBest = std::min(oneBest, timeOf([&] { oneThread.openDive(l.path, 2, l.count); }));
        }
        // Apart, so that drawing does not slow the floor's reads.
        for (int r = 0; r < kRounds; ++r) {
            shownBest = std::min(shownBest, timeOf([&] { shown.openDive(l.path, 2, l.count); }));
            shown.grab();
            shownOneBest = std::min(shownOneBest, timeOf([&] { shownOneThread.openDive(l.path, 2, l.count); }));
            shownOneThread.grab();
            // The floor's read in the same state: right after a drawing.
            drawnFloorBest = std::min(drawnFloorBest, timeOf([&] {
                RedboxLogFile f;
                benchmark::DoNotOptimize(f.readLogFile(l.path, true));
            }));
            // So that the next open, too, comes right after a drawing.
            shown.grab();
        }
    }
    const int points = view.graph() ? view.graph()->m_series.at(0).count() : 0;
    const int cores = DiveReadThread::usableCores();
    const bool walkedAhead = view.readAhead() && view.readAhead()->walksRun() > 0;
    state.counters["events"] = l.count;
    state.counters["cores"] = cores;
    state.counters["ratio"] = openBest / floorBest;
    state.counters["ratio_one_thread"] = oneBest / floorBest;
    state.counters["ratio_shown"] = shownBest / floorBest;
    state.counters["ratio_shown_one_thread"] = shownOneBest / floorBest;
    state.counters["floor_drawn_ms"] = drawnFloorBest * 1e3;
    state.counters["ratio_shown_drawn_floor"] = shownBest / drawnFloorBest;
    std::fprintf(stderr,
                 "openDive 10 h (%d events, %d depth points) on %d core(s), %s: %.2fx the readLogFile floor"
                 " (%.2f ms vs %.2f ms); all on one thread %.2fx (%.2f ms); after drawing the dive before"
                 " %.2fx (%.2f ms), on one thread %.2fx (%.2f ms); %.2fx a read also made right after a drawing"
                 " (%.2f ms)\n",
                 l.count, points, cores, walkedAhead ? "read while walked" : "read before the walk",
                 openBest / floorBest, openBest * 1e3, floorBest * 1e3, oneBest / floorBest, oneBest * 1e3,
                 shownBest / floorBest, shownBest * 1e3, shownOneBest / floorBest, shownOneBest * 1e3,
                 shownBest / drawnFloorBest, drawnFloorBest * 1e3);
}
BENCHMARK(BM_OpenDiveVsRead)->Iterations(1)->Unit(benchmark::kMillisecond);

// The graph walk alone over the events the reader just read, against the
// same floor: what opening costs past reading the file.
void BM_GraphWalkVsRead(benchmark::State &state)
{
    Log &l = log();
    RedboxLogFile reader;
    DiveGraphBuffers buffers;
    double floorBest = 1e9, walkBest = 1e9, scanBest = 1e9, writeBest = 1e9;
    const auto seriesOf = [](quint16 id) {
        switch (id) {
        case 0x129: return int(SeriesDepth);
        case 0x128: return int(SeriesSetpoint);
        case 0x12B: return int(SeriesPo2Sensor1);
        case 0x12C: return int(SeriesPo2Sensor2);
        case 0x12E: return int(SeriesHpDil);
        case 0x12D: return int(SeriesHpO2);
        case 0x132: return int(SeriesWaterTemperature);
        case 0x14F: return int(SeriesDecoCeiling);
        case 0x6000: return int(SeriesSnib0Po2);
        case 0x6001: return int(SeriesSnib1Po2);
        default: return -1;
        }
    };
    QVector<QPointF> bare[DiveSeriesCount];
    for (QVector<QPointF> &b : bare)
        b.resize(l.count);
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            floorBest = std::min(floorBest, timeOf([&] {
                RedboxLogFile f;
                benchmark::DoNotOptimize(f.readLogFile(l.path, true));
            }));
            reader.readLogFile(l.path, true);
            const QVector<EventRecord> &events = reader.events();
            scanBest = std::min(scanBest, timeOf([&] {
                quint64 sum = 0;
                for (const EventRecord &e : events)
                    sum += quint64(e.time) + quint16(e.code) + quint32(e.value);
                benchmark::DoNotOptimize(sum);
            }));
            // What the walk's output alone costs: the same points, one per
            // plotted event, written by a bare loop into lists kept between rounds.
            writeBest = std::min(writeBest, timeOf([&] {
                int used[DiveSeriesCount] = {};
                QPointF *out[DiveSeriesCount];
                for (int s = 0; s < DiveSeriesCount; ++s)
                    out[s] = bare[s].data();
                const qint64 t0 = events.at(2).time;
                for (const EventRecord &e : events) {
                    const int s = seriesOf(quint16(e.code));
                    if (s >= 0)
                        out[s][used[s]++] = QPointF(double(e.time - t0) / 60000.0, double(logFloat(quint32(e.value))));
                }
                benchmark::DoNotOptimize(used);
            }));
            reader.readLogFile(l.path, true);
            walkBest = std::min(walkBest, timeOf([&] {
                DiveSummaryRecord rec;
                const DiveGraphWalk w = walkDiveGraph(&events, 2, l.count, rec, &buffers);
                benchmark::DoNotOptimize(w.points[0].size());
            }));
        }
    }
    state.counters["ratio"] = walkBest / floorBest;
    std::fprintf(stderr,
                 "graph walk 10 h: %.2fx the readLogFile floor (%.2f ms vs %.2f ms; one pass over the events %.2f ms,"
                 " its points written by a bare loop %.2f ms)\n",
                 walkBest / floorBest, walkBest * 1e3, floorBest * 1e3, scanBest * 1e3, writeBest * 1e3);
}
BENCHMARK(BM_GraphWalkVsRead)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
