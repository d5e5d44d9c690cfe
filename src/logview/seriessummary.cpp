#include "logview/seriessummary.h"

#include <algorithm>
#include <cmath>

void SeriesSummary::clear()
{
    m_points.clear();
    m_levels.clear();
    m_xNeverDecreases = true;
}

void SeriesSummary::rebuild(const QVector<QPointF> &points)
{
    clear();
    m_points.reserve(points.size());
    for (const QPointF &p : points)
        append(p);
}

void SeriesSummary::append(const QPointF &p)
{
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        return;
    if (!m_points.isEmpty() && p.x() < m_points.constLast().x())
        m_xNeverDecreases = false;
    m_points.append(p);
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
