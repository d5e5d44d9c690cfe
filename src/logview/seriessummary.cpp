#include "logview/seriessummary.h"

#include <algorithm>
#include <cmath>
#include <limits>

void SeriesSummary::clear()
{
    // Dropped, not cleared: a list shared with its series would be copied
    // whole by clear() before being emptied.
    m_points = QVector<QPointF>();
    m_levels.clear();
    m_xNeverDecreases = true;
    m_lowestY = std::numeric_limits<double>::infinity();
    m_highestY = -std::numeric_limits<double>::infinity();
}

void SeriesSummary::rebuild(const QVector<QPointF> &points)
{
    clear();
    // The same pyramid append() grows point by point, built a level at a
    // time. A list without non-finite points is shared, not copied, and
    // checked, ordered and blocked in one pass over it.
    const int count = points.size();
    std::vector<Node> row;
    row.reserve(size_t(count / kLeaf));
    bool allFinite = true;
    {
        const QPointF *pts = points.constData();
        double lastX = -std::numeric_limits<double>::infinity();
        double low = m_lowestY, high = m_highestY;
        bool ordered = true;
        for (int b = 0; b < count && allFinite; b += kLeaf) {
            const int stop = std::min(b + kLeaf, count);
            int lo = b, hi = b;
            double loY = pts[b].y(), hiY = loY;
            for (int i = b; i < stop; ++i) {
                const double x = pts[i].x(), y = pts[i].y();
                if (!std::isfinite(x) || !std::isfinite(y)) {
                    allFinite = false;
                    break;
                }
                ordered &= !(x < lastX);
                lastX = x;
                low = y < low ? y : low;
                high = y > high ? y : high;
                lo = y < loY ? i : lo;
                loY = y < loY ? y : loY;
                hi = y > hiY ? i : hi;
                hiY = y > hiY ? y : hiY;
            }
            if (allFinite && stop - b == kLeaf)
                row.push_back(Node{lo, hi});
        }
        m_xNeverDecreases = ordered;
        m_lowestY = low;
        m_highestY = high;
    }
    if (allFinite) {
        m_points = points;
    } else {
        m_xNeverDecreases = true;
        m_lowestY = std::numeric_limits<double>::infinity();
        m_highestY = -std::numeric_limits<double>::infinity();
        row.clear();
        m_points.reserve(count);
        for (const QPointF &p : points)
            if (std::isfinite(p.x()) && std::isfinite(p.y()))
                m_points.append(p);
        const QPointF *pts = m_points.constData();
        const int n = m_points.size();
        for (int i = 0; i < n; ++i) {
            if (i > 0 && pts[i].x() < pts[i - 1].x())
                m_xNeverDecreases = false;
            if (pts[i].y() < m_lowestY)
                m_lowestY = pts[i].y();
            if (pts[i].y() > m_highestY)
                m_highestY = pts[i].y();
        }
        for (int b = 0; b + kLeaf <= n; b += kLeaf) {
            int lo = b, hi = b;
            for (int i = b + 1; i < b + kLeaf; ++i) {
                if (pts[i].y() < pts[lo].y())
                    lo = i;
                if (pts[i].y() > pts[hi].y())
                    hi = i;
            }
            row.push_back(Node{lo, hi});
        }
    }
    while (!row.empty()) {
        std::vector<Node> up;
        up.reserve(row.size() / 2);
        for (size_t j = 0; j + 1 < row.size(); j += 2) {
            Extremes e;
            take(e, row[j].minIndex, row[j].maxIndex);
            take(e, row[j + 1].minIndex, row[j + 1].maxIndex);
            up.push_back(Node{e.minIndex, e.maxIndex});
        }
        m_levels.push_back(std::move(row));
        row = std::move(up);
    }
}

void SeriesSummary::append(const QPointF &p)
{
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        return;
    if (!m_points.isEmpty() && p.x() < m_points.constLast().x())
        m_xNeverDecreases = false;
    m_points.append(p);
    if (p.y() < m_lowestY)
        m_lowestY = p.y();
    if (p.y() > m_highestY)
        m_highestY = p.y();
    const int n = m_points.size();
    if (n % kLeaf != 0)
        return;
    Extremes e;
    for (int i = n - kLeaf; i < n; ++i)
        take(e, i, i);
    addNode(0, Node{e.minIndex, e.maxIndex});
}

void SeriesSummary::addNode(int level, Node n)
{
    for (;;) {
        if (int(m_levels.size()) <= level)
            m_levels.emplace_back();
        std::vector<Node> &row = m_levels[size_t(level)];
        row.push_back(n);
        if (row.size() % 2 != 0)
            return;
        const Node &a = row[row.size() - 2];
        Extremes e;
        take(e, a.minIndex, a.maxIndex);
        take(e, n.minIndex, n.maxIndex);
        n = Node{e.minIndex, e.maxIndex};
        ++level;
    }
}

void SeriesSummary::take(Extremes &e, int minIndex, int maxIndex) const
{
    if (e.minIndex < 0 || m_points[minIndex].y() < m_points[e.minIndex].y())
        e.minIndex = minIndex;
    if (e.maxIndex < 0 || m_points[maxIndex].y() > m_points[e.maxIndex].y())
        e.maxIndex = maxIndex;
}

SeriesSummary::Extremes SeriesSummary::extremes(int from, int to) const
{
    Extremes e;
    from = std::max(from, 0);
    to = std::min(to, int(m_points.size()));
    // Loose points up to the first block boundary and back from the last one.
    while (from < to && from % kLeaf != 0)
        take(e, from, from), ++from;
    while (to > from && to % kLeaf != 0)
        --to, take(e, to, to);
    int lo = from / kLeaf;
    int hi = to / kLeaf;
    for (size_t level = 0; lo < hi && level < m_levels.size(); ++level) {
        const std::vector<Node> &row = m_levels[level];
        if (lo & 1) {
            take(e, row[size_t(lo)].minIndex, row[size_t(lo)].maxIndex);
            ++lo;
        }
        if (hi & 1) {
            --hi;
            take(e, row[size_t(hi)].minIndex, row[size_t(hi)].maxIndex);
        }
        lo /= 2;
        hi /= 2;
    }
    return e;
}

int SeriesSummary::upperBound(double x) const
{
    return int(std::upper_bound(m_points.cbegin(), m_points.cend(), x,
                                [](double v, const QPointF &p) { return v < p.x(); })
               - m_points.cbegin());
}

int SeriesSummary::lowerBound(double x) const
{
    return int(std::lower_bound(m_points.cbegin(), m_points.cend(), x,
                                [](const QPointF &p, double v) { return p.x() < v; })
               - m_points.cbegin());
}
