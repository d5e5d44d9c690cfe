#pragma once

#include "logview/graphscale.h"
#include "logview/graphseries.h"

#include <QPolygonF>
#include <QVector>

// What one series puts on the screen, in pixels: the polylines of its lines or
// steps and the centres of its point markers. Built from the finite points of
// the series, clamped into the series range and clipped to the window:
// - a segment is drawn only where it reaches into the window, its start moved
//   to the window's first time with its value kept;
// - a segment leaving the window ends at the window's last time, level;
// - markers sit on points strictly inside the window.
struct SeriesStroke
{
    QVector<QPolygonF> lines;
    QVector<QPointF> markers;
};

enum class StrokeDetail {
    // Every point of the window: what the graph means, O(points).
    EveryPoint,
    // Per pixel column holding more than a few points only its first,
    // lowest, highest and last point, and the neighbours of the lowest and
    // highest where they lie more than two rows off (a one-sample spike keeps
    // its flanks). Kept points that stood for dropped ones are joined
    // straight, steps or not. Each column then reaches the same rows and
    // joins its neighbours as with every point, at O(width log n).
    // Series whose time goes backwards somewhere fall back to EveryPoint.
    PerColumn,
};

// Indices into series.summary().points() of the points a stroke visits, in order.
QVector<int> strokePoints(const GraphSeries &series, const GraphScale &scale, StrokeDetail detail);

// The stroke of a series with the scale's current x window and y mapping.
SeriesStroke seriesStroke(const GraphSeries &series, const GraphScale &scale, StrokeDetail detail);

struct CursorReading
{
    double cursor = 0.0; // the selected curve's value under the pointer column
    double marker = 0.0; // its value at the marker time
};

// The values the cursor read-out shows for pointer column xp (cursorTime is
// the time of that column):
// - steps: the value of the last point left of the column;
// - lines: interpolated between the last point left of the column and the
//   next one; right of the last point the last point's value;
// - marker: the value of the last point before the marker time.
// Binary search when time never goes backwards, else a walk over the points.
CursorReading readCursor(const GraphSeries &series, const GraphScale &scale, int xp, double cursorTime,
                         double markerTime);
