#include "logview/seriesstroke.h"

#include <algorithm>
#include <cmath>

namespace {

// Up to this many points a column keeps them all.
constexpr int kKeepAll = 8;
// An extreme keeps a neighbour that lies more rows away than this: a spike
// then shows its true flanks instead of lines across the column.
constexpr double kFlankRows = 2.0;

double column(const GraphScale &scale, double x)
{
    return std::floor(scale.xToPixel(x));
}

// First index in [from, to) whose column differs from that of point `from`:
// a doubling search from the start, then bisection, so a run of k points
// costs O(log k).
int columnEnd(const QVector<QPointF> &pts, const GraphScale &scale, int from, int to)
{
    const double c = column(scale, pts[from].x());
    int lo = from + 1; // every index below lo is known to be in column c
    int step = 1;
    int hi = lo;
    while (hi < to && column(scale, pts[hi].x()) == c) {
        lo = hi + 1;
        step *= 2;
        hi = std::min(to, lo + step);
    }
    if (hi > to)
        hi = to;
    // Now pts[hi] (if hi < to) lies in another column and [from, lo) in c.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (column(scale, pts[mid].x()) == c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

class StrokeBuilder
{
public:
    StrokeBuilder(const GraphSeries &series, const GraphScale &scale)
        : m_series(series)
        , m_scale(scale)
    {
    }

    // `adjacent`: the point follows the last visited one directly in the
    // series. A segment standing for dropped points of one dense column is
    // drawn straight even in a step series: those sub-pixel steps look like
    // a line, and a step would hold a lowest or highest value level across
    // the column where it lasted only one sample.
    void visit(const QPointF &raw, bool adjacent = true)
    {
        const double x = raw.x();
        const double y = m_series.clampValue(raw.y());
        if (!m_started) {
            m_prev = QPointF(x, y);
            m_started = true;
        }
        const double xMin = m_scale.m_xMin;
        const double xMax = m_scale.m_xMax;
        if (x > xMin && m_prev.x() < xMax) {
            const double sx = std::max(m_prev.x(), xMin);
            if (m_series.m_lines) {
                if (x <= xMax) {
                    if (m_series.m_steps && adjacent)
                        segment({sx, m_prev.y()}, {x, m_prev.y()}, {x, y});
                    else
                        segment({sx, m_prev.y()}, {x, y});
                } else {
                    segment({sx, m_prev.y()}, {xMax, m_prev.y()});
                }
            }
            if (x < xMax && hasMarkers())
                m_out.markers.append(m_scale.toPixel(x, y));
        }
        m_prev = QPointF(x, y);
    }

    SeriesStroke take()
    {
        for (QPolygonF &line : m_out.lines)
            if (line.size() == 1)
                line.append(line.first()); // a zero-length segment still shows its dot
        return std::move(m_out);
    }

private:
    bool hasMarkers() const
    {
        return !m_series.m_icon.isNull() || m_series.m_squares || m_series.m_crosses;
    }

    QPolygonF &lineFrom(QPointF a)
    {
        const QPointF pa = m_scale.toPixel(a.x(), a.y());
        // Consecutive segments share their ends; one polyline carries them.
        if (m_out.lines.isEmpty() || m_out.lines.last().last() != pa)
            m_out.lines.append(QPolygonF(QVector<QPointF>{pa}));
        return m_out.lines.last();
    }

    void segment(QPointF a, QPointF b)
    {
        add(lineFrom(a), m_scale.toPixel(b.x(), b.y()));
    }

    void segment(QPointF a, QPointF b, QPointF c)
    {
        QPolygonF &line = lineFrom(a);
        add(line, m_scale.toPixel(b.x(), b.y()));
        add(line, m_scale.toPixel(c.x(), c.y()));
    }

    static void add(QPolygonF &line, const QPointF &p)
    {
        if (line.last() != p)
            line.append(p);
    }

    const GraphSeries &m_series;
    const GraphScale &m_scale;
    SeriesStroke m_out;
    QPointF m_prev;
    bool m_started = false;
};

// The run of points the window needs: from the last point at or before the
// window's first time (the start of the first segment that reaches in) to the
// first point at or after its last time.
std::pair<int, int> windowRun(const SeriesSummary &s, const GraphScale &scale)
{
    const int n = s.size();
    const int first = std::max(s.upperBound(scale.m_xMin) - 1, 0);
    const int last = std::min(s.lowerBound(scale.m_xMax), n - 1);
    return {first, std::max(first, last)};
}

} // namespace

QVector<int> strokePoints(const GraphSeries &series, const GraphScale &scale, StrokeDetail detail)
{
    const SeriesSummary &s = series.summary();
    const QVector<QPointF> &pts = s.points();
    QVector<int> out;
    if (pts.isEmpty())
        return out;
    if (!s.xNeverDecreases()) {
        out.reserve(pts.size());
        for (int i = 0; i < pts.size(); ++i)
            out.append(i);
        return out;
    }
    const auto run = windowRun(s, scale);
    if (detail == StrokeDetail::EveryPoint) {
        for (int i = run.first; i <= run.second; ++i)
            out.append(i);
        return out;
    }
    const int end = run.second + 1;
    for (int i = run.first; i < end;) {
        const int j = columnEnd(pts, scale, i, end);
        if (j - i <= kKeepAll) {
            for (int k = i; k < j; ++k)
                out.append(k);
        } else {
            const SeriesSummary::Extremes e = s.extremes(i, j);
            const int a = std::min(e.minIndex, e.maxIndex), b = std::max(e.minIndex, e.maxIndex);
            // The extremes keep their own neighbours, so a one-sample spike is
            // drawn with its true flanks, not with lines across the column.
            const auto rowOf = [&](int k) { return scale.yToPixel(series.clampValue(pts[k].y())); };
            // A spike stands out from its flanks by most of the column's
            // span; plain noise, whose flanks lie inside the band the column
            // fills anyway, does not need them.
            const double enough = std::max(kFlankRows, 0.5 * std::fabs(rowOf(e.maxIndex) - rowOf(e.minIndex)));
            const auto standsOut = [&](int extreme, int k) {
                return k >= i && k < j && std::fabs(rowOf(extreme) - rowOf(k)) > enough;
            };
            const int keep[8] = {i,
                                 standsOut(a, a - 1) ? a - 1 : i,
                                 a,
                                 standsOut(a, a + 1) ? a + 1 : a,
                                 standsOut(b, b - 1) ? b - 1 : a,
                                 b,
                                 standsOut(b, b + 1) ? b + 1 : b,
                                 j - 1};
            for (int k : keep)
                if (out.isEmpty() || out.last() < k)
                    out.append(k);
        }
        i = j;
    }
    return out;
}

SeriesStroke seriesStroke(const GraphSeries &series, const GraphScale &scale, StrokeDetail detail)
{
    StrokeBuilder b(series, scale);
    const QVector<QPointF> &pts = series.summary().points();
    int last = -1;
    for (int i : strokePoints(series, scale, detail)) {
        b.visit(pts[i], last < 0 || i == last + 1);
        last = i;
    }
    return b.take();
}

CursorReading readCursor(const GraphSeries &series, const GraphScale &scale, int xp, double cursorTime,
                         double markerTime)
{
    CursorReading r;
    const SeriesSummary &s = series.summary();
    const QVector<QPointF> &pts = s.points();
    const int n = pts.size();
    if (n == 0)
        return r;
    const auto leftOfPointer = [&](const QPointF &p) { return scale.xToPixel(p.x()) < xp; };

    // Last point left of the pointer column and last point before the marker.
    int left = -1;
    int beforeMarker = -1;
    if (s.xNeverDecreases() && !scale.m_xReversed) {
        left = int(std::partition_point(pts.cbegin(), pts.cend(), leftOfPointer) - pts.cbegin()) - 1;
        beforeMarker = s.lowerBound(markerTime) - 1;
    } else {
        for (int i = 0; i < n; ++i) {
            if (leftOfPointer(pts[i]))
                left = i;
            if (pts[i].x() < markerTime)
                beforeMarker = i;
        }
    }
    if (beforeMarker >= 0)
        r.marker = series.clampValue(pts[beforeMarker].y());

    if (series.m_steps) {
        if (left >= 0)
            r.cursor = series.clampValue(pts[left].y());
        return r;
    }
    // Left of every point the curve is read from the origin to the first one.
    const QPointF lo = left >= 0 ? QPointF(pts[left].x(), series.clampValue(pts[left].y())) : QPointF(0, 0);
    const int next = left + 1 < n ? left + 1 : left;
    const QPointF hi(pts[next].x(), series.clampValue(pts[next].y()));
    const double span = hi.x() - lo.x();
    if (span != 0.0) {
        r.cursor = (cursorTime - lo.x()) / span * (hi.y() - lo.y()) + lo.y();
    } else {
        // Right of the last point (or on a vertical step): that point's value.
        r.cursor = hi.y();
    }
    return r;
}
