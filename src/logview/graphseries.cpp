#include "logview/graphseries.h"

#include <algorithm>
#include <cmath>

GraphSeries::GraphSeries(bool steps, bool lines, bool squares, bool crosses)
    : m_name(QStringLiteral("Item"))
    , m_colour(0, 0, 0, 255)
    , m_squares(squares)
    , m_lines(lines)
    , m_steps(steps)
    , m_crosses(crosses)
{
}

GraphSeries::GraphSeries(const QString &iconPath)
    : GraphSeries(false, false, false, false)
{
    m_icon.load(iconPath);
}

void GraphSeries::configure(const QString &name, const QColor &colour, float min, float max,
                            bool autoMin, bool autoMax, bool growsUp, int valueDecimals,
                            int axisDecimals)
{
    m_name = name;
    m_colour = colour;
    m_min = double(min);
    m_max = double(max);
    m_autoMin = autoMin;
    m_autoMax = autoMax;
    m_growsUp = growsUp;
    m_valueDecimals = valueDecimals;
    m_axisDecimals = axisDecimals;
    m_visible = true;
}

void GraphSeries::setIcon(const QString &path, bool steps, bool lines, bool squares, bool crosses)
{
    QPixmap icon;
    icon.load(path);
    setIcon(icon, steps, lines, squares, crosses);
}

void GraphSeries::setIcon(const QPixmap &icon, bool steps, bool lines, bool squares, bool crosses)
{
    m_steps = steps;
    m_lines = lines;
    m_squares = squares;
    m_crosses = crosses;
    m_icon = icon;
}

void GraphSeries::setRange(float min, float max, bool autoMin, bool autoMax)
{
    m_min = double(min);
    m_max = double(max);
    m_autoMin = autoMin;
    m_autoMax = autoMax;
}

void GraphSeries::setLook(const QString &name, const QColor &colour, bool growsUp, bool visible)
{
    m_name = name;
    m_colour = colour;
    m_growsUp = growsUp;
    m_visible = visible;
}

void GraphSeries::addPoint(double x, double y)
{
    m_points.append(QPointF(x, y));
    // A stale summary takes the point in when it is built.
    if (!m_summaryStale)
        m_summary.append(QPointF(x, y));
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    if (m_autoMin && y < m_min)
        m_min = y;
    if (m_autoMax && y > m_max)
        m_max = y;
}

void GraphSeries::setPoints(const QVector<QPointF> &points)
{
    // What addPoint does for each point, with the list shared rather than
    // copied point by point.
    m_points = points;
    m_summary.clear();
    m_summaryStale = true;
    if (!m_autoMin && !m_autoMax)
        return;
    // The lowest and highest finite value move the edges exactly as the
    // point-by-point comparisons would.
    double low = m_min, high = m_max;
    for (const QPointF &p : points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            continue;
        low = p.y() < low ? p.y() : low;
        high = p.y() > high ? p.y() : high;
    }
    if (m_autoMin)
        m_min = low;
    if (m_autoMax)
        m_max = high;
}

const SeriesSummary &GraphSeries::summary() const
{
    if (m_summaryStale) {
        m_summary.rebuild(m_points);
        m_summaryStale = false;
    }
    return m_summary;
}

QPointF GraphSeries::pointAt(int index) const
{
    if (index < 0 || index >= m_points.size())
        return QPointF(0, 0);
    return m_points.at(index);
}

void GraphSeries::clearPoints()
{
    // The list is shared with the summary: clear() would first copy it
    // whole just to empty the copy, so the reference is dropped instead.
    m_points = QVector<QPointF>();
    m_summary.clear();
    m_summaryStale = false;
}

double GraphSeries::clampValue(double y) const
{
    // Upper limit first, so a range given upside down still gives one value.
    return std::min(std::max(y, m_min), m_max);
}

QString GraphSeries::valueText(double v) const
{
    if (m_valueDecimals < 0)
        return QString::number(v, 'g', 6).left(8);
    return QString::number(v, 'f', m_valueDecimals);
}

QString GraphSeries::axisText(double v) const
{
    if (m_axisDecimals < 0)
        return QString::number(v, 'g', 6);
    return QString::number(v, 'f', m_axisDecimals);
}
