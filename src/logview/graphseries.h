#pragma once

#include "logview/seriessummary.h"

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QVector>

// One plotted data series: its points (x is time in minutes), its value range,
// its look and its number formats. A value type; copies carry their points.
// Needs a QGuiApplication (the icon is a QPixmap).
class GraphSeries
{
public:
    GraphSeries(bool steps = false, bool lines = false, bool squares = false, bool crosses = false);
    explicit GraphSeries(const QString &iconPath);

    void configure(const QString &name, const QColor &colour, float min, float max, bool autoMin,
                   bool autoMax, bool growsUp, int valueDecimals, int axisDecimals);
    void setIcon(const QString &path, bool steps, bool lines, bool squares, bool crosses);
    void setIcon(const QPixmap &icon, bool steps, bool lines, bool squares, bool crosses);
    void setRange(float min, float max, bool autoMin, bool autoMax);
    void setLook(const QString &name, const QColor &colour, bool growsUp, bool visible);

    // Appends the point; the automatic range edges follow finite values only,
    // so a NaN or infinite sample never spoils the scale.
    void addPoint(double x, double y);
    void setPoints(const QVector<QPointF> &points);
    int count() const { return m_points.size(); }
    QPointF pointAt(int index) const;
    void clearPoints();

    // The finite points and their min/max pyramid, kept in step with m_points.
    // A list handed over whole is summed up on the first call, not when it
    // arrives: opening a dive does not wait for pyramids before the graph
    // is first drawn. Not for concurrent use from several threads.
    const SeriesSummary &summary() const;
    const QVector<QPointF> &points() const { return m_points; }

    // A value forced into [m_min, m_max], as the series is drawn.
    double clampValue(double y) const;
    // The read-out text of a value: m_valueDecimals decimals, or 6 significant
    // digits cut to 8 characters when that is negative.
    QString valueText(double v) const;
    // The y-axis label text of a value (m_axisDecimals).
    QString axisText(double v) const;

    QPixmap m_icon;
    QString m_name;
    QColor m_colour;
    bool m_growsUp = false;
    double m_min = 0.0;
    double m_max = 1.0;
    bool m_autoMin = false;
    bool m_autoMax = false;
    bool m_visible = true;
    int m_valueDecimals = -1;
    int m_axisDecimals = 1;
    bool m_squares = false;
    bool m_lines = false;
    bool m_steps = false;
    bool m_crosses = false;

private:
    // Points are private so the summary can never fall out of step with them.
    QVector<QPointF> m_points;
    mutable SeriesSummary m_summary;
    mutable bool m_summaryStale = false; // m_summary not yet built from m_points
};
