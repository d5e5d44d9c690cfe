#include "logview/ui/wgraph.h"

#include "logview/graphtime.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStaticText>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

QFont graphFont()
{
    QFont f(QStringLiteral("Arial"), 8, QFont::Bold);
    f.setItalic(false);
    return f;
}

QPoint wholePixels(const QPointF &p)
{
    return QPoint(qRound(p.x()), qRound(p.y()));
}

// A pixel row or column as an int; far-off values are held near the widget so
// the rounding stays defined.
int pixel(double v)
{
    if (!std::isfinite(v))
        return 0;
    return qRound(std::max(-1e6, std::min(v, 1e6)));
}

bool finiteRange(const GraphSeries &s)
{
    return std::isfinite(s.m_min) && std::isfinite(s.m_max);
}

} // namespace

wgraph::wgraph(QWidget *parent)
    : tWidgetScale(parent)
    , m_axisFont(graphFont())
    , m_markerFont(graphFont())
    , m_cursorFont(graphFont())
{
    fitXScale();
    fitYScale();
}

wgraph::~wgraph()
{
    clearSeries();
}

void wgraph::setDataRange(double start, double end)
{
    GraphModel::setDataRange(start, end);
    update();
}

void wgraph::setStart(double t)
{
    GraphModel::setStart(t);
    update();
}

void wgraph::setEnd(double t)
{
    GraphModel::setEnd(t);
    update();
}

void wgraph::setTracking(bool on)
{
    m_tracking = on;
    setAttribute(Qt::WA_MouseTracking, on);
    if (on)
        setFocus(Qt::OtherFocusReason);
    update();
}

QString wgraph::timeText(double minutes, bool plus)
{
    return graphtime::timeText(minutes, plus);
}

double wgraph::snapTime(double minutes)
{
    return graphtime::snap(minutes);
}

void wgraph::markTime(double time)
{
    GraphModel::markTime(time);
    update();
}

void wgraph::mousePressEvent(QMouseEvent *event)
{
    if (press(wholePixels(event->localPos()), event->button(), event->modifiers()))
        update();
}

void wgraph::mouseReleaseEvent(QMouseEvent *event)
{
    const Release r = release(wholePixels(event->localPos()), event->button());
    if (r == Release::Ignored)
        return;
    if (r == Release::Clicked)
        emit selectTime(m_marker);
    update();
}

void wgraph::mouseMoveEvent(QMouseEvent *event)
{
    pointerMoved(wholePixels(event->localPos()));
    update();
}

void wgraph::wheelEvent(QWheelEvent *event)
{
    wheel(event->angleDelta().y(), event->modifiers());
    event->accept();
    update();
}

void wgraph::keyPressEvent(QKeyEvent *)
{
    // Keys that reach the graph stop here: neither handled nor passed on.
}

void wgraph::paintEvent(QPaintEvent *)
{
    if (testAttribute(Qt::WA_WState_Hidden))
        return;
    QPainter p(this);
    paintGraph(p, geometry().size());
}

void wgraph::paintGraph(QPainter &p, const QSize &size)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const int selected = layoutForPaint(size.width(), size.height());
    if (m_showAxes)
        paintAxes(p, size, selected);
    p.setRenderHint(QPainter::Antialiasing, true);

    if (m_marker >= m_xMin && m_marker <= m_xMax) {
        p.setFont(m_markerFont);
        p.setPen(m_markerColour);
        const double x = xToPixel(m_marker);
        p.drawLine(QLineF(x, yToPixel(m_yMin), x, yToPixel(m_yMax)));
        p.drawStaticText(QPointF(x + 2, plotTop() + 2), QStaticText(graphtime::timeText(m_marker, false)));
    }
    if (m_dragging) {
        p.setPen(m_markerColour);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(m_pressPos, m_mousePos).normalized());
    }
    if (selected < 0)
        return;
    for (int i = m_series.size() - 1; i >= 0; --i) {
        followSeries(i, size.height());
        if (m_series.at(i).m_visible && i != selected)
            drawSeries(p, i);
    }
    followSeries(selected, size.height());
    if (!m_series.at(selected).m_visible)
        return;
    drawSeries(p, selected);
    paintReadout(p, selected);
}

void wgraph::paintAxes(QPainter &p, const QSize &size, int selected)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(m_axisFont);
    const QFontMetrics fm(m_axisFont);
    const int h = fm.height();

    if (!m_caption.isEmpty()) {
        p.setPen(QPen(m_titleColour, 1, Qt::SolidLine));
        p.drawStaticText(QPoint(size.width() / 2, -2), QStaticText(m_caption));
    }

    p.setPen(QPen(m_gridColour, 1, Qt::SolidLine));
    p.drawLine(QLineF(xToPixel(m_xMin), timeAxisRow(), xToPixel(m_xMax), timeAxisRow()));
    const double firstColumn = xToPixel(m_xMin);
    const double lastColumn = xToPixel(m_xMax);
    for (double t : graphtime::labelTimes(m_xMin, m_xMax, m_xGridStep)) {
        const QString text = graphtime::timeText(t, false);
        const int a = fm.horizontalAdvance(text);
        const double left = graphtime::labelLeft(xToPixel(t), a, firstColumn, lastColumn);
        p.drawText(QRectF(left, m_yOffset - h, a, h), Qt::AlignLeft, text);
        p.drawLine(QLineF(toPixel(t, m_yMin), toPixel(t, m_yMax)));
    }

    const QString title = selected >= 0 ? m_series.at(selected).m_name.trimmed() : QString();
    if (!title.isEmpty()) {
        p.setPen(QPen(m_titleColour, 1, Qt::SolidLine));
        const int a = fm.horizontalAdvance(title);
        p.save();
        p.rotate(-90);
        p.drawStaticText(QPoint(-(size.height() / 2) - a / 2, 2), QStaticText(title));
        p.restore();
    }

    p.setPen(QPen(m_gridColour, 1, Qt::SolidLine));
    p.drawLine(QLineF(toPixel(m_xMin, m_yMin), toPixel(m_xMin, m_yMax)));
    for (double v : yLabelValues()) {
        const QString text = selected >= 0 ? m_series.at(selected).axisText(v) : QString::number(v, 'f', 1);
        const int a = fm.horizontalAdvance(text);
        const QRectF box(std::max(m_xOffset - a - 4, 0.0), std::max(yToPixel(v) - h / 2 - 1, 0.0), a + 4, h);
        p.drawText(box, Qt::AlignLeft, text);
        p.drawLine(QLineF(toPixel(m_xMin, v), toPixel(m_xMax, v)));
    }
}

void wgraph::drawSeries(QPainter &p, int index)
{
    const GraphSeries &s = m_series.at(index);
    if (s.summary().size() == 0 || !finiteRange(s))
        return;
    const QPen pen(s.m_colour, index == m_selected ? 3 : 1);
    p.setPen(pen);
    p.setRenderHint(QPainter::Antialiasing, true);
    const SeriesStroke stroke = seriesStroke(s, *this, m_strokeDetail);
    for (const QPolygonF &line : stroke.lines)
        p.drawPolyline(line);
    if (stroke.markers.isEmpty())
        return;
    const QPoint iconCentre = s.m_icon.rect().center();
    for (const QPointF &m : stroke.markers) {
        if (!s.m_icon.isNull())
            p.drawPixmap(m - QPointF(iconCentre), s.m_icon);
        if (s.m_squares)
            p.fillRect(QRectF(m.x() - 2, m.y() - 2, 4, 4), s.m_colour);
        if (s.m_crosses) {
            p.drawLine(QLineF(m.x() + 3, m.y() + 3, m.x() - 3, m.y() - 3));
            p.drawLine(QLineF(m.x() - 3, m.y() + 3, m.x() + 3, m.y() - 3));
        }
    }
}

void wgraph::paintReadout(QPainter &p, int selected)
{
    if (!m_tracking || !pointerInPlot(m_mousePos))
        return;
    const GraphSeries &s = m_series.at(selected);
    const int xp = m_mousePos.x();
    const double t = pixelToX(xp);
    const CursorReading r = readCursor(s, *this, xp, t, m_marker);
    const int yc = pixel(yToPixel(r.cursor));
    const double top = plotTop();

    p.setFont(m_cursorFont);
    const QFontMetrics fm(m_cursorFont);
    p.setPen(m_cursorDotColour);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRect(QPoint(xp - 7, yc - 7), QPoint(xp + 7, yc + 7)));

    p.setPen(m_cursorLineColour);
    p.drawLine(QLine(xp, pixel(yToPixel(m_yMin)), xp, pixel(yToPixel(m_yMax))));
    p.drawLine(QLine(pixel(xToPixel(m_xMin)), yc, pixel(xToPixel(m_xMax)), yc));

    p.setPen(m_cursorTextColour);
    const QString time = cursorTimeText(t);
    p.drawText(QPointF(xp - fm.horizontalAdvance(time) / 2, pixel(top - 3)), time);
    const double boxTop = std::max(yToPixel(r.cursor) - 7, 0.0);
    const QRectF box(0, std::isfinite(boxTop) ? boxTop : 0.0, std::max(m_xOffset - 2, 10.0), m_marker < 0 ? 15 : 35);
    p.drawText(box, Qt::AlignRight, cursorValueText(s, r.cursor, r.marker));
}
