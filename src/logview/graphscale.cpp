#include "logview/graphscale.h"

#include <algorithm>

namespace {
double fitted(int extent, double offset, double endMargin, double lo, double hi)
{
    const double s = (extent - (offset + endMargin)) / std::max(hi - lo, GraphScale::kScaleFloor);
    // Written so that a NaN extent or range also ends at the floor.
    return s >= GraphScale::kScaleFloor ? s : GraphScale::kScaleFloor;
}
} // namespace

void GraphScale::fitXScaleTo(int width)
{
    m_xScale = fitted(width, m_xOffset, m_xEndMargin, m_xMin, m_xMax);
}

void GraphScale::fitYScaleTo(int height)
{
    m_yScale = fitted(height, m_yOffset, m_yEndMargin, m_yMin, m_yMax);
}

double GraphScale::xToPixel(double x) const
{
    return m_xOffset + m_xScale * (m_xReversed ? m_xMax - x : x - m_xMin);
}

double GraphScale::yToPixel(double y) const
{
    return m_yOffset + m_yScale * (m_yGrowsUp ? m_yMax - y : y - m_yMin);
}

double GraphScale::pixelToX(double pixel)
{
    if (!(m_xScale >= kScaleFloor)) // also catches a NaN scale
        m_xScale = kScaleFloor;
    const double v = (pixel - m_xOffset) / m_xScale;
    return m_xReversed ? m_xMax - v : v + m_xMin;
}

double GraphScale::pixelToY(double pixel)
{
    if (!(m_yScale >= kScaleFloor))
        m_yScale = kScaleFloor;
    const double v = (pixel - m_yOffset) / m_yScale;
    return m_yGrowsUp ? m_yMax - v : v + m_yMin;
}

std::pair<double, double> GraphScale::toValue(const QPointF &point)
{
    return {pixelToX(point.x()), pixelToY(point.y())};
}
