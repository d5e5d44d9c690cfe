#pragma once

#include "core/timedvalues.h"
#include "logview/divesummary.h"

#include <QColor>
#include <QPointF>
#include <QVector>

#include <memory>

// The dive graph's eleven series: names and colours shared with the graph
// list, ranges and looks with the dive graph.
struct DiveSeriesLook
{
    const char *name;
    int r, g, b;
    float min, max;
    bool autoMin, autoMax, growsUp;
    int valueDecimals;
};

enum DiveSeries {
    SeriesDepth = 0,
    SeriesSetpoint,
    SeriesPo2Sensor1,
    SeriesPo2Sensor2,
    SeriesHpDil,
    SeriesHpO2,
    SeriesWaterTemperature,
    SeriesDecoCeiling,
    SeriesSnib0Po2,
    SeriesSnib1Po2,
    SeriesAlarm,
    DiveSeriesCount
};

extern const DiveSeriesLook kDiveSeries[DiveSeriesCount];
inline QColor diveSeriesColour(int i) { return QColor(kDiveSeries[i].r, kDiveSeries[i].g, kDiveSeries[i].b, 255); }

// Statistics of one walk; nothing outside the graph reads them.
struct DiveGraphStats
{
    int m_firstIndex = 0;
    int m_endIndex = 0;
    float m_duration = 0;
    float m_maxDepth = 0;
    float m_avgDepth = 0;
    int m_startRtc = 0;
    int m_alarmInputCount = 0;
    float m_tempAtNewMaxDepth = 100.0f;
    RunningStats m_hpDilStats, m_hpO2Stats, m_depthStats, m_otuStats, m_q61DepthStats, m_q61OtuStats;
};

// What one dive of an event list gives the graph: the points of each
// series, the statistics, and the scales and window to show them in.
struct DiveGraphWalk
{
    QVector<QPointF> points[DiveSeriesCount];
    DiveGraphStats stats;
    bool hasEvents = false;   // false: no event list, nothing but the reset
    bool walked = false;
    double highestPo2 = 1.0;
    double depthTop = 20.0;   // metres, whole
    double end = 0.5;         // minutes, whole seconds, at least 30 s
    double lastX = 1.0 / 6.0;
    bool alarmSeen = false;
    int selected = SeriesDepth;
};

// Point lists an earlier walk handed out, kept for the next walk to write
// into: a list that no graph shares any more is reused as it is, so dive
// after dive does not fault fresh memory in for every series.
struct DiveGraphBuffers
{
    QVector<QPointF> points[DiveSeriesCount];
};

// Walks events [from, to) of one dive (to the end of the list when to is not
// a proper end; nothing when from is outside the list) starting from the
// summary of the time before it, and advances the summary's running values.
// With buffers, the walk writes into their lists where it can and leaves its
// own in them for the next walk.
DiveGraphWalk walkDiveGraph(const QVector<EventRecord> *events, int from, int to, DiveSummaryRecord &record,
                            DiveGraphBuffers *buffers = nullptr);

// The same walk handed the events a stretch at a time, as a reader makes
// them final: however the list is cut into stretches, it gives the points,
// statistics and record of one walk over the whole list. The events already
// handed over must stay where they are until finish.
class DiveGraphWalker
{
public:
    // With whole, the list the walk will be handed whole: its lists are
    // sized for it up front.
    DiveGraphWalker(int from, int to, DiveSummaryRecord &record, DiveGraphBuffers *buffers,
                    const QVector<EventRecord> *whole = nullptr);
    ~DiveGraphWalker();
    DiveGraphWalker(const DiveGraphWalker &) = delete;
    DiveGraphWalker &operator=(const DiveGraphWalker &) = delete;

    // Walks on through the first count events of the list at events.
    void walk(const EventRecord *events, int count);
    // The list ended with count events: walks the rest and gives the walk.
    DiveGraphWalk finish(const EventRecord *events, int count);

private:
    struct Run;
    std::unique_ptr<Run> d;
    DiveGraphBuffers *m_buffers;
};

// Time-weighted (trapezoid) mean of a curve over its time span; 0 when the
// span is not positive.
double seriesAverage(const QVector<QPointF> &points);
double seriesAverage(const QPointF *points, int count);

// Visibility and selection from a mask of one byte per series: bit 0
// visible, bit 1 selected (highest wins, none selects 0); missing bytes are
// visible and not selected.
struct SeriesMask
{
    bool visible[DiveSeriesCount];
    int selected;
};
SeriesMask decodeSeriesMask(const QByteArray &mask);
