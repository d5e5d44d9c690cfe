#pragma once

#include <QPointF>
#include <QVector>

#include <limits>
#include <vector>

// Min/max pyramid over the finite points of one graph series, so a paint can
// ask for the lowest and highest value of any run of points in O(log n) and
// stays O(width) however long the dive is.
//
// Level 0 holds one node per aligned block of kLeaf points, level k+1 one node
// per two nodes of level k; a trailing partial block has no node and is
// scanned point by point. Appending a point adds at most one node per level,
// so addPoint stays cheap while a log is read.
//
// Points with a NaN or infinite coordinate are left out: any 32 bits can sit in
// a log, and such a point has no place on the screen.
class SeriesSummary
{
public:
    static constexpr int kLeaf = 8;

    struct Extremes
    {
        int minIndex = -1; // index into points(); -1 for an empty run
        int maxIndex = -1;
    };

    void clear();
    void append(const QPointF &p); // a non-finite point is ignored
    void rebuild(const QVector<QPointF> &points);

    // The finite points, in the order they were added.
    const QVector<QPointF> &points() const { return m_points; }
    int size() const { return m_points.size(); }
    // True when x never decreases from one finite point to the next: then the
    // points of a time span are one run found by binary search.
    bool xNeverDecreases() const { return m_xNeverDecreases; }
    // The first lowest and first highest y of the finite points (infinite
    // while there are none).
    double lowestY() const { return m_lowestY; }
    double highestY() const { return m_highestY; }

    // Lowest and highest y over points [from, to) (any one of equal values).
    Extremes extremes(int from, int to) const;

    // First index whose x is greater than (not below) the given x; only
    // meaningful while xNeverDecreases().
    int upperBound(double x) const;
    int lowerBound(double x) const;

private:
    struct Node
    {
        int minIndex;
        int maxIndex;
    };
    void take(Extremes &e, int minIndex, int maxIndex) const;
    void addNode(int level, Node n);

    QVector<QPointF> m_points;
    std::vector<std::vector<Node>> m_levels;
    bool m_xNeverDecreases = true;
    double m_lowestY = std::numeric_limits<double>::infinity();
    double m_highestY = -std::numeric_limits<double>::infinity();
};
