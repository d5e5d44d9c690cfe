#pragma once

#include "logview/graphscale.h"
#include "logview/graphseries.h"

#include <QPoint>
#include <QString>
#include <QVector>
#include <Qt>

// State and rules of the time-series graph without its widget: the data range
// and the visible window with their snapping and clamps, the marker, what
// mouse presses, releases and wheel turns do, and the layout a paint follows.
// Time is in minutes. The scale is a virtual base so the graph widget shares
// one transform between this and its tWidgetScale part.
class GraphModel : public virtual GraphScale
{
public:
    GraphModel();
    virtual ~GraphModel() = default;

    int m_selected = 0;
    QVector<GraphSeries> m_series;
    bool m_showAxes = false;
    double m_xGridStep = 5.0;
    double m_yGridStep = 5.0;
    bool m_tracking = false;
    bool m_dragging = false;
    QPoint m_mousePos;
    QPoint m_pressPos;
    double m_marker = -1.0; // negative: no marker
    double m_dataStart = 0.0;
    double m_dataEnd = 30.0;

    // Data range and window [snap(start), snap(end)], at least one second.
    void setDataRange(double start, double end);
    // Window edges: snapped, then kept one second from the other edge and
    // inside the data range (the clamps come after the last snap, so they hold).
    void setStart(double t);
    void setEnd(double t);
    void setSelectedSeries(int index) { m_selected = index; }
    void addPoint(int series, double x, double y);
    void clearPoints(int series);
    // Removes every series' points and resets data range and window to 0..30.
    void clearSeries();
    // Sets the marker; a time outside the window moves the window, keeping its
    // width, so the marker lands one second inside it.
    void markTime(double t);

    // Wheel notches of an angle delta (120 per usual notch).
    static int wheelSteps(int angleDeltaY);
    // Minutes one wheel turn moves: a second a notch with Shift, else 5 % of
    // the window a notch, at least a second.
    double wheelStep(int steps, bool shift) const;
    // Control moves the start, Alt the end, else the window pans inside the data.
    void wheel(int angleDeltaY, Qt::KeyboardModifiers modifiers);
    // Moves the window by `step` minutes, cut at the data range, keeping its width.
    void pan(double step);

    // Returns true when the picture changes.
    bool press(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    enum class Release { Ignored, Zoomed, Clicked };
    // A left release after a plain left press: more than 2 px apart zooms into
    // the dragged columns, else it is a click that sets the marker at the press
    // column (the caller then announces m_marker).
    Release release(QPoint pos, Qt::MouseButton button);
    void pointerMoved(QPoint pos) { m_mousePos = pos; }

    // Paint layout: fits the x scale, clamps the selection and makes the y
    // axis follow the selected series; computes both grid steps. Returns the
    // index of the selected series, or -1 without series.
    int layoutForPaint(int width, int height);
    // Takes the y range and direction of a series (and fits the y scale).
    void followSeries(int index, int height);
    // The y-axis label values, bounded in number.
    QVector<double> yLabelValues() const;
    // The row of the time axis: the row of the y range's low end, the top of
    // the plot for a series that grows downwards (depth), else the bottom.
    double timeAxisRow() const { return yToPixel(m_yMin); }
    // The top row of the plot.
    double plotTop() const { return m_yGrowsUp ? yToPixel(m_yMax) : yToPixel(m_yMin); }
    // True when the pointer lies strictly inside the plot.
    bool pointerInPlot(QPoint p) const;
    // The time read-out at the pointer: absolute, and with a marker the signed
    // time from it in parentheses.
    QString cursorTimeText(double t) const;
    // The value read-out of the selected series: with a marker also the
    // difference from the marker's value on a second line.
    QString cursorValueText(const GraphSeries &s, double cursor, double marker) const;
};
