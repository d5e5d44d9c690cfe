// The time-series graph widget, offscreen: mouse, wheel and keys through
// QTest on a real widget, and its picture probed on grab() at positions the
// graph's own transform gives.
#include "logview/graphtime.h"
#include "logview/ui/wgraph.h"

#include <QApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

constexpr double kSec = 1.0 / 60.0;

// 655 x 405 gives 60 px per minute over a 10-minute window (columns 50..650)
// and rows 30..400 for a series' range.
constexpr int kW = 655;
constexpr int kH = 405;

std::unique_ptr<wgraph> makeGraph(int w = kW, int h = kH)
{
    auto g = std::make_unique<wgraph>();
    QPalette pal = g->palette();
    pal.setBrush(QPalette::Window, Qt::white);
    g->setPalette(pal);
    g->resize(w, h);
    g->show();
    if (!QTest::qWaitForWindowExposed(g.get()))
        return nullptr;
    g->fitXScale();
    g->fitYScale();
    return g;
}

GraphSeries series(const QColor &colour, double min, double max, bool steps = false, bool growsUp = true)
{
    GraphSeries s(steps, true, false, false);
    s.configure(QStringLiteral("Item"), colour, float(min), float(max), false, false, growsUp, 1, 1);
    return s;
}

QImage picture(wgraph &g)
{
    return g.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// How far a pixel is from white, 0..255.
int ink(QRgb c)
{
    return 255 - std::min({qRed(c), qGreen(c), qBlue(c)});
}

bool reddish(QRgb c)
{
    return qRed(c) - std::max(qGreen(c), qBlue(c)) > 90;
}

bool bluish(QRgb c)
{
    return qBlue(c) - std::max(qRed(c), qGreen(c)) > 90;
}

bool anyNear(const QImage &img, QPointF at, int radius, const std::function<bool(QRgb)> &is)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p(qRound(at.x()) + dx, qRound(at.y()) + dy);
            if (img.rect().contains(p) && is(img.pixel(p)))
                return true;
        }
    return false;
}

// Columns in [x0, x1) that hold a pixel of the kind anywhere.
QVector<int> columnsWith(const QImage &img, int x0, int x1, const std::function<bool(QRgb)> &is)
{
    QVector<int> out;
    for (int x = std::max(x0, 0); x < std::min(x1, img.width()); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (is(img.pixel(x, y))) {
                out.append(x);
                break;
            }
    return out;
}

// Rows of the longest vertical run of pixels of the kind in a column.
int runLength(const QImage &img, int x, const std::function<bool(QRgb)> &is)
{
    int best = 0, run = 0;
    for (int y = 0; y < img.height(); ++y) {
        run = is(img.pixel(x, y)) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

void sendWheel(QWidget &w, int dy, Qt::KeyboardModifiers mods)
{
    const QPointF pos(300, 200);
    QWheelEvent e(pos, w.mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, dy), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
    QVERIFY(e.isAccepted());
}

// A pointer move as the window system delivers it (QTest's own move goes
// through the cursor and may be dropped when it does not move it).
void moveTo(QWidget &w, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent e(QEvent::MouseMove, pos, w.mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

qint64 seconds(double minutes)
{
    return qRound64(minutes * 60.0);
}

class KeyCounter : public QWidget
{
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++keys; }
};

} // namespace

class TestGraphWidget : public QObject
{
    Q_OBJECT
private slots:
    void constructedDefaults();
    void clickSetsMarkerAndDragZooms();
    void modifierClicksAndWheel();
    void keysStopAtTheGraph();

    void seriesStayInsideTheWindow();
    void hiddenAndSelectedSeries();
    void timeAxisFollowsSelectedSeries();
    void tenMinuteWindowGrid();
    void cursorCircleOnSelectedCurve();
    void markerLineAndDragRectangle();
    void nonFiniteValuesPaint();
    void perColumnDrawingMatchesEveryPoint();
};

void TestGraphWidget::constructedDefaults()
{
    wgraph g;
    QCOMPARE(g.m_xOffset, 50.0);
    QCOMPARE(g.m_yOffset, 30.0);
    QCOMPARE(g.m_xEndMargin, 5.0);
    QCOMPARE(g.m_yEndMargin, 5.0);
    QCOMPARE(g.m_dataEnd, 30.0);
    QCOMPARE(g.m_marker, -1.0);
    QCOMPARE(g.m_caption, QStringLiteral("Time"));
    QCOMPARE(g.m_axisFont.pointSize(), 8);
    QCOMPARE(g.m_axisFont.weight(), int(QFont::Bold));
    QCOMPARE(g.m_axisFont.family(), QStringLiteral("Arial"));
    QCOMPARE(g.m_gridColour, QColor(208, 208, 208));
    QVERIFY(g.inherits("tWidgetScale"));
    QCOMPARE(QString::fromLatin1(g.metaObject()->className()), QStringLiteral("wgraph"));
    // The scale was fitted to the widget at construction.
    QVERIFY(std::fabs(g.xToPixel(30.0) - (g.geometry().width() - 5)) < 1e-9);
}

void TestGraphWidget::clickSetsMarkerAndDragZooms()
{
    auto g = makeGraph();
    QVERIFY(g);
    g->m_series.append(series(Qt::red, 0, 10));
    g->setDataRange(0, 10);
    picture(*g); // a paint fits the scale to the window
    QSignalSpy select(g.get(), &wgraph::selectTime);

    // 2 px apart is a click at the press column (1:00).
    QTest::mousePress(g.get(), Qt::LeftButton, {}, QPoint(110, 100));
    QTest::mouseRelease(g.get(), Qt::LeftButton, {}, QPoint(112, 100));
    QCOMPARE(select.count(), 1);
    QCOMPARE(seconds(select.at(0).at(0).toDouble()), 60);
    QCOMPARE(seconds(g->m_marker), 60);
    QCOMPARE(seconds(g->m_xMax), 600); // no zoom

    // A right click removes the marker.
    QTest::mouseClick(g.get(), Qt::RightButton, {}, QPoint(300, 100));
    QCOMPARE(g->m_marker, -1.0);

    // 3 px apart zooms into the dragged columns, either way round.
    QTest::mousePress(g.get(), Qt::LeftButton, {}, QPoint(170, 100));
    moveTo(*g, QPoint(290, 200), Qt::LeftButton);
    QTest::mouseRelease(g.get(), Qt::LeftButton, {}, QPoint(173, 300));
    QCOMPARE(seconds(g->m_xMin), 120);
    QCOMPARE(seconds(g->m_xMax), 123);
    QCOMPARE(select.count(), 1);

    auto h = makeGraph();
    QVERIFY(h);
    h->m_series.append(series(Qt::red, 0, 10));
    h->setDataRange(0, 10);
    g->setDataRange(0, 10);
    picture(*g);
    picture(*h);
    QTest::mousePress(g.get(), Qt::LeftButton, {}, QPoint(170, 100));
    QTest::mouseRelease(g.get(), Qt::LeftButton, {}, QPoint(410, 100));
    QTest::mousePress(h.get(), Qt::LeftButton, {}, QPoint(410, 100));
    QTest::mouseRelease(h.get(), Qt::LeftButton, {}, QPoint(170, 100));
    QCOMPARE(seconds(g->m_xMin), 120);
    QCOMPARE(seconds(g->m_xMax), 360);
    QCOMPARE(h->m_xMin, g->m_xMin);
    QCOMPARE(h->m_xMax, g->m_xMax);
}

void TestGraphWidget::modifierClicksAndWheel()
{
    auto g = makeGraph();
    QVERIFY(g);
    g->m_series.append(series(Qt::red, 0, 10));
    g->setDataRange(0, 10);
    picture(*g);
    QSignalSpy select(g.get(), &wgraph::selectTime);

    QTest::mouseClick(g.get(), Qt::LeftButton, Qt::ControlModifier, QPoint(170, 100));
    QCOMPARE(seconds(g->m_xMin), 120);
    QCOMPARE(seconds(g->m_xMax), 600);
    picture(*g);
    const double end = graphtime::snap(g->pixelToX(530));
    QTest::mouseClick(g.get(), Qt::LeftButton, Qt::AltModifier, QPoint(530, 100));
    QCOMPARE(seconds(g->m_xMin), 120);
    QCOMPARE(g->m_xMax, end);
    QVERIFY(seconds(end) > 480 && seconds(end) < 600);
    QCOMPARE(select.count(), 0);
    QCOMPARE(g->m_marker, -1.0);
    QVERIFY(!g->m_dragging);
    QTest::mouseClick(g.get(), Qt::RightButton, Qt::ControlModifier, QPoint(300, 100));
    QCOMPARE(g->m_xMin, 2.0);

    g->setStart(2);
    g->setEnd(8);

    // 6-minute window: a notch pans 18 s, Shift 1 s; nothing passes the data end.
    sendWheel(*g, 120, Qt::NoModifier);
    QCOMPARE(seconds(g->m_xMin), 138);
    QCOMPARE(seconds(g->m_xMax), 498);
    sendWheel(*g, -120, Qt::ShiftModifier);
    QCOMPARE(seconds(g->m_xMin), 137);
    QCOMPARE(seconds(g->m_xMax), 497);
    for (int i = 0; i < 20; ++i)
        sendWheel(*g, 120, Qt::NoModifier);
    QCOMPARE(seconds(g->m_xMin), 240);
    QCOMPARE(seconds(g->m_xMax), 600);
    sendWheel(*g, 120, Qt::NoModifier);
    QCOMPARE(seconds(g->m_xMax), 600);
    QCOMPARE(seconds(g->m_xMin), 240);
}

void TestGraphWidget::keysStopAtTheGraph()
{
    KeyCounter parent;
    auto *g = new wgraph(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    g->setTracking(true);
    QVERIFY(g->hasMouseTracking());
    QTest::keyClick(g, Qt::Key_Left);
    QTest::keyClick(g, Qt::Key_A);
    QCOMPARE(parent.keys, 0);
    g->setTracking(false);
    QVERIFY(!g->hasMouseTracking());
}

void TestGraphWidget::seriesStayInsideTheWindow()
{
    auto g = makeGraph();
    QVERIFY(g);
    GraphSeries blue = series(Qt::blue, 0, 10);
    GraphSeries red = series(Qt::red, 0, 10);
    QRandomGenerator rng(4);
    // Points from before the data range's start to after its end.
    for (double t = -5; t <= 45; t += 0.25) {
        red.addPoint(t, 1 + rng.bounded(8.0));
        blue.addPoint(t, t < 25 ? 2.0 : 8.0);
    }
    g->m_series << blue << red;
    g->setDataRange(0, 40);
    g->setStart(10);
    g->setEnd(20);
    const QImage img = picture(*g);
    QCOMPARE(g->m_xMin, 10.0);

    g->followSeries(1, kH);
    for (const QPointF &p : g->m_series[1].points())
        if (p.x() > 10 && p.x() < 20 && std::fabs(p.y() - 2.0) > 0.7) // not under the blue line
            QVERIFY2(anyNear(img, g->toPixel(p.x(), p.y()), 1, reddish), qPrintable(QString::number(p.x())));
    // Selected (3 px) and plain (1 px) series stay inside columns 50..650, pens included.
    QCOMPARE(columnsWith(img, 0, 50 - 2, reddish), QVector<int>());
    QCOMPARE(columnsWith(img, 0, 50 - 2, bluish), QVector<int>());
    QCOMPARE(columnsWith(img, kW - 5 + 2, kW, reddish), QVector<int>());
    QCOMPARE(columnsWith(img, kW - 5 + 2, kW, bluish), QVector<int>());
    QVERIFY(!columnsWith(img, 50, 60, reddish).isEmpty());
    QVERIFY(!columnsWith(img, kW - 15, kW - 5, reddish).isEmpty());
}

void TestGraphWidget::hiddenAndSelectedSeries()
{
    auto g = makeGraph();
    QVERIFY(g);
    GraphSeries blue = series(Qt::blue, 0, 10);
    GraphSeries red = series(Qt::red, 0, 10);
    blue.setPoints({{0, 3}, {10, 3}});
    red.setPoints({{0, 7}, {10, 7}});
    g->m_series << blue << red;
    g->setDataRange(0, 10);

    QImage img = picture(*g);
    QVERIFY(runLength(img, 300, bluish) >= 3); // selected: 3 px
    QVERIFY(runLength(img, 300, reddish) <= 2);
    QVERIFY(runLength(img, 300, reddish) >= 1);

    g->setSelectedSeries(1);
    img = picture(*g);
    QVERIFY(runLength(img, 300, reddish) >= 3);
    QVERIFY(runLength(img, 300, bluish) <= 2);

    g->m_series[0].m_visible = false;
    img = picture(*g);
    QVERIFY(columnsWith(img, 0, kW, bluish).isEmpty());
    QVERIFY(!columnsWith(img, 0, kW, reddish).isEmpty());

    // An out-of-range selection is clamped when painting.
    g->setSelectedSeries(7);
    img = picture(*g);
    QCOMPARE(g->m_selected, 1);
    QVERIFY(runLength(img, 300, reddish) >= 3);
}

void TestGraphWidget::timeAxisFollowsSelectedSeries()
{
    auto g = makeGraph();
    QVERIFY(g);
    GraphSeries depth = series(Qt::red, 0, 20, true, false);
    GraphSeries po2 = series(Qt::blue, 0, 1, true, true);
    depth.m_visible = po2.m_visible = false; // leave the grid alone in the picture
    g->m_series << depth << po2;
    g->m_showAxes = true;
    g->setDataRange(0, 10);
    const QColor grid = g->m_gridColour;
    const auto isGrid = [grid](QRgb c) { return QColor(c) == grid; };

    QImage img = picture(*g);
    QCOMPARE(g->timeAxisRow(), 30.0);
    QVERIFY(anyNear(img, QPointF(200, 30), 1, isGrid));
    g->setSelectedSeries(1);
    img = picture(*g);
    QCOMPARE(g->timeAxisRow(), double(kH - 5));
    QVERIFY(anyNear(img, QPointF(200, kH - 5), 1, isGrid));
    // Time labels stay in the top margin either way.
    int labelInk = 0;
    for (int y = 0; y < 29; ++y)
        for (int x = 50; x < 120; ++x)
            labelInk += ink(img.pixel(x, y)) > 20; // labels are light grey
    QVERIFY(labelInk > 10);
}

void TestGraphWidget::tenMinuteWindowGrid()
{
    auto g = makeGraph();
    QVERIFY(g);
    GraphSeries s = series(Qt::red, 0, 10);
    s.m_visible = false;
    g->m_series << s;
    g->m_showAxes = true;
    g->setDataRange(0, 10);
    const QImage img = picture(*g);
    QCOMPARE(g->m_xGridStep, 5.0);
    // Vertical grid lines at 0:00, 5:00 and 10:00 (columns 50, 350, 650) and
    // nowhere else in a row between horizontal grid lines.
    const QColor grid = g->m_gridColour;
    QVector<int> gridColumns;
    const int row = qRound(g->yToPixel(5.0)) + 20;
    for (int x = 40; x < kW; ++x)
        if (QColor(img.pixel(x, row)) == grid)
            gridColumns << x;
    QCOMPARE(gridColumns.size(), 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(std::abs(gridColumns[i] - (50 + 300 * i)) <= 1, qPrintable(QString::number(gridColumns[i])));
    // Each has its label above the plot, the last one kept inside the window.
    for (int x0 : {50, 340, 590}) {
        int n = 0;
        for (int y = 10; y < 30; ++y)
            for (int x = x0; x < x0 + 60 && x < kW; ++x)
                n += ink(img.pixel(x, y)) > 20;
        QVERIFY2(n > 10, qPrintable(QString::number(x0)));
    }
    for (int y = 0; y < 30; ++y)
        for (int x = kW - 4; x < kW; ++x)
            QVERIFY(ink(img.pixel(x, y)) <= 20);
}

void TestGraphWidget::cursorCircleOnSelectedCurve()
{
    auto g = makeGraph();
    QVERIFY(g);
    GraphSeries s = series(QColor(0, 160, 0), 0, 10);
    s.setPoints({{0, 1}, {10, 9}}); // a slope: the value is interpolated
    g->m_series << s;
    g->setDataRange(0, 10);
    g->setTracking(true);
    picture(*g);
    const int xp = 290; // 4:00, value 4.2
    moveTo(*g, QPoint(xp, 250));
    QCOMPARE(g->m_mousePos, QPoint(xp, 250));
    QImage img = picture(*g);
    const double yc = g->yToPixel(1 + 8 * 0.4);
    // Black, not the grey cross-hair nor the green curve.
    const auto dark = [](QRgb c) { return ink(c) > 110 && std::abs(qRed(c) - qGreen(c)) < 40; };
    const double r = 7.5 / std::sqrt(2.0); // on the circle, off the cross-hair
    for (const QPointF &rim : {QPointF(xp - r, yc - r), QPointF(xp + r, yc - r), QPointF(xp - r, yc + r),
                               QPointF(xp + r, yc + r)})
        QVERIFY2(anyNear(img, rim, 1, dark), qPrintable(QStringLiteral("%1,%2").arg(rim.x()).arg(rim.y())));
    QVERIFY(!anyNear(img, QPointF(xp, yc + 20), 1, dark));
    // The value read-out sits in the left margin.
    QVERIFY(anyNear(img, QPointF(40, yc + 1), 6, dark));

    // The read-out follows the curve's selected series only while it is shown.
    g->m_series[0].m_visible = false;
    img = picture(*g);
    for (const QPointF &rim : {QPointF(xp - r, yc - r), QPointF(xp + r, yc + r)})
        QVERIFY(!anyNear(img, rim, 1, dark));
    QVERIFY(!anyNear(img, QPointF(40, yc + 1), 6, dark));

    // A pointer outside the plot shows no read-out either.
    g->m_series[0].m_visible = true;
    moveTo(*g, QPoint(20, 250));
    QCOMPARE(g->m_mousePos, QPoint(20, 250));
    img = picture(*g);
    QVERIFY(!anyNear(img, QPointF(20 + r, g->yToPixel(1) - r), 1, dark));
}

void TestGraphWidget::markerLineAndDragRectangle()
{
    auto g = makeGraph();
    QVERIFY(g);
    GraphSeries s = series(Qt::blue, 0, 10);
    s.setPoints({{0, 1}, {10, 1}});
    g->m_series << s;
    g->setDataRange(0, 10);
    const auto marker = [](QRgb c) { return qRed(c) - std::max(qGreen(c), qBlue(c)) > 50; };
    g->markTime(3.0);
    QImage img = picture(*g);
    QVERIFY(anyNear(img, QPointF(230, 200), 1, marker));
    // Out of the window: the window moves to hold it one second inside.
    g->setStart(5);
    g->markTime(2.0);
    QCOMPARE(seconds(g->m_xMin), 119);
    img = picture(*g);
    QVERIFY(anyNear(img, QPointF(g->xToPixel(2.0), 200), 1, marker));

    g->m_marker = -1;
    QTest::mousePress(g.get(), Qt::LeftButton, {}, QPoint(100, 100));
    moveTo(*g, QPoint(300, 250), Qt::LeftButton);
    QCOMPARE(g->m_mousePos, QPoint(300, 250));
    img = picture(*g);
    QVERIFY(anyNear(img, QPointF(200, 100), 1, marker));
    QVERIFY(anyNear(img, QPointF(300, 175), 1, marker));
    QVERIFY(!anyNear(img, QPointF(200, 175), 3, marker));
    QTest::mouseRelease(g.get(), Qt::LeftButton, {}, QPoint(300, 250));
    QVERIFY(!g->m_dragging);
}

void TestGraphWidget::nonFiniteValuesPaint()
{
    // Any 32 bits can sit in a log: NaN and infinities among the samples, in
    // a range and under the cursor never hang or crash a paint.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto g = makeGraph();
    QVERIFY(g);
    GraphSeries a = series(Qt::red, 0, 10, true);
    a.m_autoMax = a.m_autoMin = true;
    for (int i = 0; i < 2000; ++i)
        a.addPoint(i * 0.005, (i % 3 == 0) ? nan : (i % 3 == 1 ? inf : -inf));
    a.addPoint(nan, 5);
    a.addPoint(5, 5);
    GraphSeries b = series(Qt::blue, 0, 10);
    b.m_min = nan;
    b.setPoints({{1, 1}, {2, 2}});
    GraphSeries c = series(Qt::green, 0, 10);
    c.setPoints({{1, 1e300}, {2, -1e300}, {3, 5}});
    c.m_max = 1e300;
    g->m_series << a << b << c;
    g->m_showAxes = true;
    g->setDataRange(0, 10);
    g->setTracking(true);
    moveTo(*g, QPoint(200, 200));
    QCOMPARE(g->m_mousePos, QPoint(200, 200));
    for (int sel : {0, 1, 2}) {
        g->setSelectedSeries(sel);
        g->markTime(sel * 2.0);
        const QImage img = picture(*g);
        QCOMPARE(img.size(), QSize(kW, kH));
    }
    QCOMPARE(g->m_series[0].m_max, 10.0);
    QCOMPARE(g->m_series[0].m_min, 0.0);
}

void TestGraphWidget::perColumnDrawingMatchesEveryPoint()
{
    // A noisy 10-hour dive at 1 Hz (a slow multi-level profile, sensor noise
    // of about a pixel and single-sample glitches) drawn both ways on one
    // widget: each column's lit rows (pixels at least half covered) reach the
    // same top and bottom within a pixel, with a 1 px and a 3 px pen, as
    // lines and as steps, whole and zoomed.
    constexpr int w = 1000, h = 400;
    auto g = makeGraph(w, h);
    QVERIFY(g);
    QRandomGenerator rng(8);
    GraphSeries lines = series(Qt::black, 0, 40, false, false);
    GraphSeries steps = series(Qt::black, 0, 40, true, false);
    for (int i = 0; i < 36000; ++i) {
        const double t = i * kSec;
        double depth = std::min(t * 3.5, 22.0 + 12.0 * std::sin(t / 6.4)); // minutes -> m
        depth = std::min(depth, (600.0 - t) * 3.0);
        double noise = 0;
        for (int k = 0; k < 4; ++k)
            noise += rng.bounded(0.1) - 0.05;
        if (rng.bounded(700) == 0)
            noise += 6.0;
        lines.addPoint(t, depth + noise);
        steps.addPoint(t, depth - noise);
    }
    GraphSeries other = series(Qt::white, 0, 1);
    g->m_series << lines << steps << other;
    const auto extents = [&](StrokeDetail d) {
        g->m_strokeDetail = d;
        const QImage img = picture(*g);
        QVector<QPair<int, int>> out;
        for (int x = 0; x < w; ++x) {
            int top = -1, bottom = -1;
            for (int y = 0; y < h; ++y)
                if (ink(img.pixel(x, y)) > 8) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                }
            out.append({top, bottom});
        }
        return out;
    };
    struct Case
    {
        int shown;
        int selected;
        double start, end;
    };
    for (const Case &c : {Case{0, 0, 0, 600}, Case{0, 2, 0, 600}, Case{1, 1, 0, 600}, Case{1, 2, 0, 600},
                          Case{0, 2, 123.4, 170.2}, Case{1, 1, 300, 302}}) {
        for (int i = 0; i < 2; ++i)
            g->m_series[i].m_visible = i == c.shown;
        g->setSelectedSeries(c.selected);
        g->setDataRange(0, 600);
        g->setStart(c.start);
        g->setEnd(c.end);
        const auto every = extents(StrokeDetail::EveryPoint);
        const auto cols = extents(StrokeDetail::PerColumn);
        // Faint antialiased edges (a few percent of ink) add up where many
        // segments pass and move with sub-pixel sample positions: nearly
        // every column's ends agree within 1 px, every column's within 2 px
        // of its own or, for a one-sample spike's faint edge, of a column
        // beside it.
        const auto near = [](const QVector<QPair<int, int>> &a, const QVector<QPair<int, int>> &b, int x, bool top) {
            for (int dx : {0, -1, 1}) {
                if (x + dx < 0 || x + dx >= b.size())
                    continue;
                const int u = top ? a[x].first : a[x].second;
                const int v = top ? b[x + dx].first : b[x + dx].second;
                if ((u < 0) == (v < 0) && std::abs(u - v) <= (dx == 0 ? 1 : 0))
                    return 2;
                if ((u < 0) == (v < 0) && std::abs(u - v) <= 2)
                    return 1;
            }
            return 0;
        };
        int lit = 0, own = 0;
        for (int x = 0; x < w; ++x) {
            lit += every[x].first >= 0;
            int match = 2;
            for (bool top : {true, false})
                match = std::min({match, near(every, cols, x, top), near(cols, every, x, top)});
            own += match == 2;
            QVERIFY2(match > 0, qPrintable(QStringLiteral("series %1 from %2 min: column %3 spans %4..%5, drawn as %6..%7")
                                               .arg(c.shown)
                                               .arg(c.start)
                                               .arg(x)
                                               .arg(every[x].first)
                                               .arg(every[x].second)
                                               .arg(cols[x].first)
                                               .arg(cols[x].second)));
        }
        QVERIFY2(own >= w * 9 / 10, qPrintable(QString::number(own)));
        QVERIFY(lit > (w - 55) * 9 / 10);
    }
}

QTEST_MAIN(TestGraphWidget)
#include "tst_graphwidget.moc"
