#pragma once

#include "logview/divegraphwalk.h"
#include "logview/ui/wgraph.h"

#include <QByteArray>
#include <QPolygonF>

class QPaintDevice;

// The dive graph: a wgraph with the eleven dive series, filled from one dive
// of a log's event list and the summary of the time before it.
class vdg_graph : public wgraph
{
    Q_OBJECT
public:
    explicit vdg_graph(QWidget *parent = nullptr);
    ~vdg_graph() override;

    // With buffers, the walk writes into point lists kept from the dive
    // shown before (see walkDiveGraph).
    void setDive(const QVector<EventRecord> *events, int from, int to, DiveSummaryRecord &record,
                 DiveGraphBuffers *buffers = nullptr);
    // Shows a dive walked elsewhere.
    void showDive(const DiveGraphWalk &walk);
    void setSeriesVisibility(const QByteArray &mask);
    double seriesAverage(int index) const;

    void addSample(m_float &record, double x, int series, float value);
    void plotValue(m_float &record, int series);
    void plotValueAt(m_float &record, double x, int series);
    void plotFlags(m_ulong &record, int series);

    float averageDepth() const { return m_avgDepth < 0 ? 0.0f : m_avgDepth; }
    double seriesAverageChecked(int index) const;
    void addSampleDouble(m_float &record, double x, int series, double value);
    void addFlagSample(m_ulong &record, double x, int series, double value);
    void plotValueIfValid(m_float &record, int series);
    void plotValueAtIfValid(m_float &record, double x, int series);
    void plotFlagsIfValid(m_ulong &record, int series);
    void plotFlagsAtIfValid(m_ulong &record, double x, int series);
    static int secondsFromMs(quint32 ms);
    static m_float ratioOf(const m_float &a, const m_float &b);
    static m_float firstValid(const m_float &a, const m_float &b);
    void seriesPolygon(QPolygonF &out, int index) const;
    void drawDepthPath(QPaintDevice *device) const;

    int m_firstIndex = 0;
    int m_endIndex = 0;
    float m_duration = 0;
    float m_maxDepth = 0;
    float m_avgDepth = 0;
    int m_startRtc = 0;
    int m_alarmInputCount = 0;
    float m_tempAtNewMaxDepth = 100.0f;
    RunningStats m_hpDilStats, m_hpO2Stats, m_depthStats, m_otuStats, m_q61DepthStats, m_q61OtuStats;

private:
    void takeStats(const DiveGraphStats &s);
};
