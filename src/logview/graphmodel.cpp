#include "logview/graphmodel.h"

#include "logview/graphtime.h"

#include <algorithm>
#include <cmath>

using graphtime::kSecond;
using graphtime::snap;

namespace {
constexpr int kMaxYLabels = 1000;
}

GraphModel::GraphModel()
{
    m_xScale = 10.0;
    m_xOffset = 50.0;
    m_xMin = 0.0;
    m_xMax = 30.0;
    m_yScale = 10.0;
    m_yOffset = 30.0;
    m_yMin = 0.0;
    m_yMax = 10.0;
}

void GraphModel::setDataRange(double start, double end)
{
    if (!std::isfinite(start) || !std::isfinite(end))
        return;
    const double s = snap(start);
    const double e = std::max(snap(std::max(end, s + kSecond)), s + kSecond);
    m_dataStart = m_xMin = s;
    m_dataEnd = m_xMax = e;
}

void GraphModel::setStart(double t)
{
    if (!std::isfinite(t))
        return;
    double v = snap(std::max(m_dataStart, std::min(snap(t), m_xMax - kSecond)));
    v = std::max(m_dataStart, std::min(v, m_xMax - kSecond));
    m_xMin = v;
}

void GraphModel::setEnd(double t)
{
    if (!std::isfinite(t))
        return;
    double v = snap(std::min(m_dataEnd, std::max(m_xMin + kSecond, snap(t))));
    v = std::min(m_dataEnd, std::max(v, m_xMin + kSecond));
    m_xMax = v;
}

void GraphModel::addPoint(int series, double x, double y)
{
    if (series >= 0 && series < m_series.size())
        m_series[series].addPoint(x, y);
}

void GraphModel::clearPoints(int series)
{
    if (series >= 0 && series < m_series.size())
        m_series[series].clearPoints();
}

void GraphModel::clearSeries()
{
    for (GraphSeries &s : m_series)
        s.clearPoints();
    m_xMin = m_dataStart = 0.0;
    m_xMax = m_dataEnd = 30.0;
}

void GraphModel::markTime(double t)
{
    if (!std::isfinite(t))
        return;
    m_marker = t;
    const double w = m_xMax - m_xMin;
    if (t < m_xMin) {
        setStart(t - kSecond);
        setEnd(t - kSecond + w);
    } else if (t > m_xMax) {
        setEnd(t + kSecond);
        setStart(t + kSecond - w);
    }
}

int GraphModel::wheelSteps(int angleDeltaY)
{
    return qRound(qRound(angleDeltaY * 0.125) / 15.0);
}

double GraphModel::wheelStep(int steps, bool shift) const
{
    if (shift)
        return steps * kSecond;
    return steps * std::max(0.05 * (m_xMax - m_xMin), kSecond);
}

void GraphModel::wheel(int angleDeltaY, Qt::KeyboardModifiers modifiers)
{
    const double step = wheelStep(wheelSteps(angleDeltaY), modifiers & Qt::ShiftModifier);
    if (modifiers & Qt::ControlModifier)
        setStart(m_xMin + step);
    else if (modifiers & Qt::AltModifier)
        setEnd(m_xMax + step);
    else
        pan(step);
}

void GraphModel::pan(double step)
{
    if (step > 0 && m_xMax + step > m_dataEnd)
        step = m_dataEnd - m_xMax;
    if (step < 0 && m_xMin + step < m_dataStart)
        step = m_dataStart - m_xMin;
    // The leading edge moves first, so the trailing one never meets the
    // one-second clamp on the way and the window keeps its width.
    if (step > 0) {
        setEnd(m_xMax + step);
        setStart(m_xMin + step);
    } else if (step < 0) {
        setStart(m_xMin + step);
        setEnd(m_xMax + step);
    }
}

bool GraphModel::press(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier) {
        if (button != Qt::LeftButton)
            return false;
        setStart(pixelToX(pos.x()));
        return true;
    }
    if (modifiers & Qt::AltModifier) {
        if (button != Qt::LeftButton)
            return false;
        setEnd(pixelToX(pos.x()));
        return true;
    }
    if (button == Qt::LeftButton) {
        m_pressPos = pos;
        m_dragging = true;
        return false;
    }
    if (button == Qt::RightButton) {
        m_marker = -1.0;
        return true;
    }
    return false;
}

GraphModel::Release GraphModel::release(QPoint pos, Qt::MouseButton button)
{
    if (button != Qt::LeftButton || !m_dragging)
        return Release::Ignored;
    // Both times are read before either edge moves: once the start has moved,
    // the same column stands for another time.
    const int p = m_pressPos.x();
    const int r = pos.x();
    const double tp = pixelToX(p);
    const double tr = pixelToX(r);
    Release what = Release::Zoomed;
    if (r > p + 2) {
        setStart(tp);
        setEnd(tr);
    } else if (r < p - 2) {
        setStart(tr);
        setEnd(tp);
    } else {
        m_marker = tp;
        what = Release::Clicked;
    }
    m_dragging = false;
    return what;
}

int GraphModel::layoutForPaint(int width, int height)
{
    if (m_autoFitX)
        fitXScaleTo(width);
    int selected = -1;
    if (!m_series.isEmpty()) {
        m_selected = std::max(0, std::min(m_selected, int(m_series.size()) - 1));
        selected = m_selected;
        followSeries(selected, height);
    } else if (m_autoFitY) {
        fitYScaleTo(height);
    }
    m_yGridStep = std::max(0.2 * (m_yMax - m_yMin), 0.001);
    m_xGridStep = graphtime::gridStep(m_xMin, m_xMax);
    return selected;
}

void GraphModel::followSeries(int index, int height)
{
    const GraphSeries &s = m_series.at(index);
    m_yMin = s.m_min;
    m_yMax = s.m_max;
    m_yGrowsUp = s.m_growsUp;
    if (m_autoFitY)
        fitYScaleTo(height);
}

QVector<double> GraphModel::yLabelValues() const
{
    QVector<double> out;
    for (int k = 0; k < kMaxYLabels; ++k) {
        const double v = m_yMin + k * m_yGridStep;
        if (!(v < m_yMax + 0.01))
            break;
        out.append(v);
    }
    return out;
}

bool GraphModel::pointerInPlot(QPoint p) const
{
    const double y1 = yToPixel(m_yMin);
    const double y2 = yToPixel(m_yMax);
    return xToPixel(m_xMin) < p.x() && p.x() < xToPixel(m_xMax) && std::min(y1, y2) < p.y()
           && p.y() < std::max(y1, y2);
}

QString GraphModel::cursorTimeText(double t) const
{
    QString text = graphtime::timeText(t, false);
    if (m_marker >= 0)
        text += QStringLiteral(" (") + graphtime::timeText(t - m_marker, true) + QLatin1Char(')');
    return text;
}

QString GraphModel::cursorValueText(const GraphSeries &s, double cursor, double marker) const
{
    QString text = s.valueText(cursor);
    if (m_marker >= 0)
        text += QStringLiteral("\n(") + s.valueText(cursor - marker) + QLatin1Char(')');
    return text;
}
