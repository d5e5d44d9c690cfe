// Painting the time-series graph: a 10-hour dive at 1 sample/s with eleven
// series at 1920 x 1080 into an image, at three zooms (the whole dive, 30
// minutes of it and 2 minutes of it), each against the floor of drawing a
// bare polyline of the points in view, two per pixel column per series (a
// column's lowest and highest value), with the same pens and render hints;
// and one wheel pan plus repaint of a 30-minute window on a 1-hour and a
// 10-hour dive, against the same floor for that window. Each reports its
// ratio to its floor as the counter "ratio"; the pan also gives the 10-hour
// dive's time over the 1-hour dive's ("x_1h"), which should stay close to 1.
#include "benchgui.h"
#include "logview/graphtime.h"
#include "logview/ui/wgraph.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr int kRounds = 15;

struct Results
{
    double pan1hSec = 0;
    double pan10hSec = 0;
};

Results &results()
{
    static Results r;
    return r;
}

// Eleven series shaped like a dive's: depth, setpoint, two PO2 cells, two
// cylinder pressures, temperature, ceiling, two pod PO2s and alarms, each a
// slow profile with sensor noise and the odd one-sample glitch.
std::unique_ptr<wgraph> makeDive(int seconds)
{
    auto g = std::make_unique<wgraph>();
    g->resize(kW, kH);
    QRandomGenerator rng(42);
    const QColor colours[11] = {{255, 0, 0},     {0, 255, 0},     {0, 128, 255}, {0, 255, 255},
                                {255, 255, 0},   {255, 128, 0},   {128, 0, 255}, {255, 0, 255},
                                {100, 100, 100}, {200, 200, 200}, {128, 200, 255}};
    const double top[11] = {40, 1.5, 1.5, 1.5, 300, 300, 30, 40, 1.5, 1.5, 40};
    const double noise[11] = {0.05, 0.0, 0.02, 0.02, 1.0, 1.0, 0.05, 0.1, 0.02, 0.02, 0.0};
    const double minutes = seconds / 60.0;
    for (int s = 0; s < 11; ++s) {
        GraphSeries series(true, true, false, false);
        series.configure(QStringLiteral("S%1").arg(s), colours[s], 0.0f, float(top[s]), false, false,
                         s == 0 || s == 7 || s == 10, 1, 1);
        QVector<QPointF> pts;
        pts.reserve(seconds);
        for (int i = 0; i < seconds; ++i) {
            const double t = i / 60.0;
            const double depth = std::max(0.0, std::min({t * 18.0, 22.0 + 12.0 * std::sin(t / 6.4), (minutes - t) * 9.0}));
            double v = 0;
            switch (s) {
            case 0: v = depth; break;
            case 1: v = depth > 3 ? 1.3 : 0.7; break;
            case 2: case 3: case 8: case 9: v = (depth > 3 ? 1.3 : 0.7) + 0.05 * std::sin(t / (2 + s)); break;
            case 4: case 5: v = 200 - 150 * t / minutes; break;
            case 6: v = 20 - depth * 0.3; break;
            case 7: v = std::max(0.0, depth * 0.2 - 3); break;
            default: v = depth; break;
            }
            for (int k = 0; k < 4; ++k)
                v += (rng.bounded(2.0) - 1.0) * noise[s] / 2;
            if (rng.bounded(900) == 0)
                v += top[s] * 0.1;
            if (s == 10 && rng.bounded(600) != 0)
                continue; // alarms are rare points
            pts.append(QPointF(t, v));
        }
        series.setPoints(pts);
        g->m_series.append(series);
    }
    g->m_showAxes = true;
    g->setDataRange(0, minutes);
    return g;
}

template <typename F>
double bestOf(int rounds, F &&f)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

// Two points per pixel column per series in the graph's current window: the
// column's lowest and highest value, mapped with each series' own range,
// built untimed.
QVector<QPolygonF> floorLines(wgraph &g, QImage &img)
{
    {
        QPainter p(&img);
        g.paintGraph(p, img.size()); // lays out the scale as a paint does
    }
    const int x0 = int(g.xToPixel(g.m_xMin));
    const int x1 = int(g.xToPixel(g.m_xMax));
    QVector<QPolygonF> lines;
    for (int s = 0; s < g.m_series.size(); ++s) {
        g.followSeries(s, kH);
        const QVector<QPointF> &pts = g.m_series[s].points();
        QPolygonF line;
        int i = 0;
        while (i < pts.size() && g.xToPixel(pts[i].x()) < x0)
            ++i;
        for (int x = x0; x <= x1; ++x) {
            double lo = 1e300, hi = -1e300;
            while (i < pts.size() && g.xToPixel(pts[i].x()) < x + 1) {
                lo = std::min(lo, pts[i].y());
                hi = std::max(hi, pts[i].y());
                ++i;
            }
            if (lo > hi)
                continue;
            line << QPointF(x + 0.5, g.yToPixel(lo)) << QPointF(x + 0.5, g.yToPixel(hi));
        }
        lines.append(line);
    }
    return lines;
}

void paintFloor(QImage &img, const wgraph &g, const QVector<QPolygonF> &lines)
{
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int s = lines.size() - 1; s >= 0; --s) {
        if (s == g.m_selected)
            continue;
        p.setPen(QPen(g.m_series[s].m_colour, 1));
        p.drawPolyline(lines[s]);
    }
    p.setPen(QPen(g.m_series[g.m_selected].m_colour, 3));
    p.drawPolyline(lines[g.m_selected]);
}

// The floor and the graph are timed in turns, round after round, so both
// see the same load on a shared machine; each keeps its best round. minutes
// is the window shown, in the middle of the dive (0: the whole dive).
void paintVsFloor(benchmark::State &state, double minutes, const char *what)
{
    auto g = makeDive(36000);
    if (minutes > 0) {
        const double mid = (g->m_dataEnd - g->m_dataStart) / 2;
        g->setStart(mid - minutes / 2);
        g->setEnd(mid + minutes / 2);
    }
    QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
    const QVector<QPolygonF> lines = floorLines(*g, img);
    double floorSec = 1e9, paintSec = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            floorSec = std::min(floorSec, bestOf(1, [&] { paintFloor(img, *g, lines); }));
            paintSec = std::min(paintSec, bestOf(1, [&] {
                img.fill(Qt::white);
                QPainter p(&img);
                g->paintGraph(p, img.size());
            }));
        }
        state.SetIterationTime(paintSec);
    }
    state.counters["ratio"] = paintSec / floorSec;
    std::fprintf(stderr, "paint %s x 11 series: %.2fx the polyline floor (%.2f ms vs %.2f ms)\n", what,
                 paintSec / floorSec, paintSec * 1e3, floorSec * 1e3);
}

void BM_PaintTenHours(benchmark::State &state) { paintVsFloor(state, 0, "10 h of 10 h"); }
void BM_PaintMidZoom(benchmark::State &state) { paintVsFloor(state, 30, "30 min of 10 h"); }
void BM_PaintZoomedIn(benchmark::State &state) { paintVsFloor(state, 2, "2 min of 10 h"); }

// One wheel notch, alternating forward and back, then a repaint, on a
// 30-minute window in the middle of a 1-hour and of a 10-hour dive, in turns,
// with the polyline floor of the 10-hour dive's window.
void BM_PanOneAndTenHours(benchmark::State &state)
{
    std::unique_ptr<wgraph> dives[2] = {makeDive(3600), makeDive(36000)};
    QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
    for (auto &g : dives) {
        const double mid = (g->m_dataEnd - g->m_dataStart) / 2;
        g->setStart(mid - 15);
        g->setEnd(mid + 15);
    }
    const QVector<QPolygonF> lines = floorLines(*dives[1], img);
    Results &r = results();
    double floorSec = 1e9;
    int dir = 1;
    for (auto _ : state) {
        double best[2] = {1e9, 1e9};
        for (int round = 0; round < kRounds * 4; ++round) {
            for (int d = 0; d < 2; ++d)
                best[d] = std::min(best[d], bestOf(1, [&] {
                    dives[d]->wheel(120 * dir, Qt::NoModifier);
                    img.fill(Qt::white);
                    QPainter p(&img);
                    dives[d]->paintGraph(p, img.size());
                }));
            floorSec = std::min(floorSec, bestOf(1, [&] { paintFloor(img, *dives[1], lines); }));
            dir = -dir;
        }
        r.pan1hSec = best[0];
        r.pan10hSec = best[1];
        state.SetIterationTime(r.pan10hSec);
    }
    state.counters["ratio"] = r.pan10hSec / floorSec;
    state.counters["x_1h"] = r.pan10hSec / r.pan1hSec;
    std::fprintf(stderr, "wheel pan + repaint, 30 min window: 10 h dive %.2fx the polyline floor, %.2fx the 1 h dive\n",
                 r.pan10hSec / floorSec, r.pan10hSec / r.pan1hSec);
}

} // namespace

BENCHMARK(BM_PaintTenHours)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintMidZoom)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintZoomedIn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanOneAndTenHours)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
