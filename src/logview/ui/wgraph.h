#pragma once

#include "logview/graphmodel.h"
#include "logview/seriesstroke.h"
#include "logview/ui/twidgetscale.h"

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;

// The interactive time-series graph: a time window over the data range that
// zooms, pans and marks times with mouse and wheel, and paints every visible
// series in its own value range, the selected one last and thicker, with a
// cursor read-out on it. Time is in minutes. The rules are GraphModel's; this
// class turns events into them and paints.
class wgraph : public tWidgetScale, public GraphModel
{
    Q_OBJECT
public:
    explicit wgraph(QWidget *parent = nullptr);
    ~wgraph() override;

    void setDataRange(double start, double end);
    void setStart(double t);
    void setEnd(double t);
    // Cursor read-out on or off; on takes the keyboard focus and mouse moves.
    void setTracking(bool on);

    static QString timeText(double minutes, bool plus);
    static double snapTime(double minutes);

    // Paints the whole graph for a device of the given size; paintEvent uses
    // it on the widget, and it can draw into an image as well.
    void paintGraph(QPainter &p, const QSize &size);

    QString m_caption = QStringLiteral("Time");
    QColor m_gridColour{208, 208, 208};
    QColor m_titleColour{192, 192, 192};
    QColor m_markerColour{Qt::darkRed};
    QColor m_cursorLineColour{Qt::gray};
    QColor m_cursorDotColour{Qt::black};
    QColor m_cursorTextColour{Qt::black};
    QFont m_axisFont;
    QFont m_markerFont;
    QFont m_cursorFont;
    // PerColumn keeps a paint O(width); EveryPoint draws every point, the
    // picture PerColumn must match.
    StrokeDetail m_strokeDetail = StrokeDetail::PerColumn;

signals:
    void selectTime(double time);

public slots:
    void markTime(double time);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void paintAxes(QPainter &p, const QSize &size, int selected);
    void drawSeries(QPainter &p, int index);
    void paintReadout(QPainter &p, int selected);
};
