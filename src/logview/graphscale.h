#pragma once

#include <QPointF>
#include <utility>

// Linear transform of both graph axes between data values and widget pixels.
// Plain arithmetic so the rules are tested without a window; tWidgetScale (ui)
// gives it a widget and feeds it the widget's size.
struct GraphScale
{
    // Smallest pixels-per-unit a scale may have, so a zero-width range or a
    // widget narrower than its margins still maps to finite pixels.
    static constexpr double kScaleFloor = 1e-7;

    bool m_yGrowsUp = true;   // larger y values drawn higher
    bool m_xReversed = false; // larger x values drawn further left
    bool m_autoFitY = true;
    bool m_autoFitX = true;
    double m_xScale = 1.0;
    double m_xOffset = 5.0;
    double m_xEndMargin = 5.0;
    double m_xMin = 0.0;
    double m_xMax = 1.0;
    double m_yScale = 1.0;
    double m_yOffset = 5.0;
    double m_yEndMargin = 5.0;
    double m_yMin = 0.0;
    double m_yMax = 1.0;

    // Fit the scale so that the visible range fills the given pixel extent
    // between the offset and the end margin.
    void fitXScaleTo(int width);
    void fitYScaleTo(int height);

    double xToPixel(double x) const;
    double yToPixel(double y) const;
    // These raise a scale below the floor to the floor (and keep it), so a
    // scale someone set to 0 never divides by zero.
    double pixelToX(double pixel);
    double pixelToY(double pixel);
    QPointF toPixel(double x, double y) const { return QPointF(xToPixel(x), yToPixel(y)); }
    std::pair<double, double> toValue(const QPointF &point);
};
