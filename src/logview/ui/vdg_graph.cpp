#include "logview/ui/vdg_graph.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <algorithm>
#include <cmath>

static void initLogviewResources() { Q_INIT_RESOURCE(logview); }

namespace {

void configureSeries(GraphSeries &s, int i)
{
    const DiveSeriesLook &l = kDiveSeries[i];
    s.configure(QString::fromLatin1(l.name), diveSeriesColour(i), l.min, l.max, l.autoMin, l.autoMax, l.growsUp,
                l.valueDecimals, 1);
}

// The series whose range a dive's scales set outright.
constexpr int kDepthScaled[] = {SeriesDepth, SeriesDecoCeiling, SeriesAlarm};
constexpr int kPo2Scaled[] = {SeriesSetpoint, SeriesPo2Sensor1, SeriesPo2Sensor2, SeriesSnib0Po2, SeriesSnib1Po2};

void resetRanges(QVector<GraphSeries> &series, float depthTop, float po2Top, bool po2Auto)
{
    for (int i : kDepthScaled)
        series[i].setRange(0, depthTop, false, true);
    for (int i : kPo2Scaled)
        series[i].setRange(0, po2Top, false, po2Auto);
}

// Every dive opened gets a graph of its own: the icon is decoded once, not
// looked up on disk and in the pixmap cache by file name for each.
QPixmap alarmIcon()
{
    static const QString key = QStringLiteral("dorvanik:dive-graph:out_alarm");
    QPixmap icon;
    if (!QPixmapCache::find(key, &icon)) {
        icon.load(QStringLiteral(":/out_alarm"));
        QPixmapCache::insert(key, icon);
    }
    return icon;
}

} // namespace

vdg_graph::vdg_graph(QWidget *parent)
    : wgraph(parent)
{
    initLogviewResources();
    setFocusPolicy(Qt::StrongFocus);
    setTracking(true);
    setDataRange(0, 1.0 / 6.0);
    for (int i = 0; i < DiveSeriesCount; ++i) {
        GraphSeries s(true, true, false, false);
        configureSeries(s, i);
        if (i == SeriesAlarm)
            s.setIcon(alarmIcon(), true, false, false, false);
        m_series.append(s);
    }
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white));
    setPalette(pal);
    setAutoFillBackground(false);
}

vdg_graph::~vdg_graph() = default;

void vdg_graph::takeStats(const DiveGraphStats &s)
{
    m_firstIndex = s.m_firstIndex;
    m_endIndex = s.m_endIndex;
    m_duration = s.m_duration;
    m_maxDepth = s.m_maxDepth;
    m_avgDepth = s.m_avgDepth;
    m_startRtc = s.m_startRtc;
    m_alarmInputCount = s.m_alarmInputCount;
    m_tempAtNewMaxDepth = s.m_tempAtNewMaxDepth;
    m_hpDilStats = s.m_hpDilStats;
    m_hpO2Stats = s.m_hpO2Stats;
    m_depthStats = s.m_depthStats;
    m_otuStats = s.m_otuStats;
    m_q61DepthStats = s.m_q61DepthStats;
    m_q61OtuStats = s.m_q61OtuStats;
}

void vdg_graph::setDive(const QVector<EventRecord> *events, int from, int to, DiveSummaryRecord &record,
                        DiveGraphBuffers *buffers)
{
    showDive(walkDiveGraph(events, from, to, record, buffers));
}

void vdg_graph::showDive(const DiveGraphWalk &w)
{
    takeStats(w.stats);
    clearSeries();
    resetRanges(m_series, 10, 1, true);
    if (!w.hasEvents)
        return;
    // The dive's scales replace whatever range the points would stretch, so
    // those series are handed their points without the pass that stretches it.
    for (int i : kDepthScaled)
        m_series[i].setRange(0, 10, false, false);
    for (int i : kPo2Scaled)
        m_series[i].setRange(0, 1, false, false);
    for (int i = 0; i < DiveSeriesCount; ++i)
        m_series[i].setPoints(w.points[i]);
    resetRanges(m_series, float(w.depthTop), float(w.highestPo2), false);
    m_showAxes = true;
    setTracking(true);
    m_yMax = w.depthTop;
    m_yGridStep = w.depthTop / 5;
    m_xGridStep = w.end / 10;
    setDataRange(0, w.end);
    setSelectedSeries(w.selected);
    update();
}

void vdg_graph::setSeriesVisibility(const QByteArray &mask)
{
    const SeriesMask m = decodeSeriesMask(mask);
    for (int i = 0; i < DiveSeriesCount && i < m_series.size(); ++i)
        m_series[i].m_visible = m.visible[i];
    setSelectedSeries(m.selected);
    update();
}

double vdg_graph::seriesAverage(int index) const
{
    return ::seriesAverage(m_series.at(index).points());
}

double vdg_graph::seriesAverageChecked(int index) const
{
    return index >= 0 && index < m_series.size() ? seriesAverage(index) : 0.0;
}

void vdg_graph::addSample(m_float &record, double x, int series, float value)
{
    if (series >= 0) {
        if (!record.valid)
            addPoint(series, 0.0, value);
        addPoint(series, x, value);
    }
    record.set(value);
}

void vdg_graph::addSampleDouble(m_float &record, double x, int series, double value)
{
    addSample(record, x, series, float(value));
}

void vdg_graph::addFlagSample(m_ulong &record, double x, int series, double value)
{
    if (series >= 0) {
        if (!record.valid)
            addPoint(series, 0.0, value);
        addPoint(series, x, value);
    }
    // A flag word outside 32 bits is not one; it stores as 0.
    record.set(std::isfinite(value) && value >= 0 && value <= 4294967295.0 ? quint32(value) : 0u);
}

void vdg_graph::plotValue(m_float &record, int series) { addPoint(series, 0.0, record.get()); }
void vdg_graph::plotValueAt(m_float &record, double x, int series) { addPoint(series, x, record.get()); }
void vdg_graph::plotFlags(m_ulong &record, int series) { addPoint(series, 0.0, double(record.get())); }

void vdg_graph::plotValueIfValid(m_float &record, int series)
{
    if (record.valid)
        plotValue(record, series);
}

void vdg_graph::plotValueAtIfValid(m_float &record, double x, int series)
{
    if (record.valid)
        plotValueAt(record, x, series);
}

void vdg_graph::plotFlagsIfValid(m_ulong &record, int series)
{
    if (record.valid)
        plotFlags(record, series);
}

void vdg_graph::plotFlagsAtIfValid(m_ulong &record, double x, int series)
{
    if (record.valid)
        addPoint(series, x, double(record.value));
}

int vdg_graph::secondsFromMs(quint32 ms)
{
    return std::clamp(qRound(double(ms) * 0.001), 0, 65535);
}

m_float vdg_graph::ratioOf(const m_float &a, const m_float &b)
{
    m_float r;
    if (!a.valid && !b.valid) {
        r.set(1.0f);
        return r;
    }
    const float num = b.valid ? b.value : 0.001f;
    const float den = a.valid ? a.value : 0.001f;
    r.set(num / std::max(den, 0.001f));
    return r;
}

m_float vdg_graph::firstValid(const m_float &a, const m_float &b)
{
    return a.valid ? a : b;
}

void vdg_graph::seriesPolygon(QPolygonF &out, int index) const
{
    out.clear();
    if (index >= 0 && index < m_series.size())
        for (const QPointF &p : m_series.at(index).points())
            out.append(p);
}

void vdg_graph::drawDepthPath(QPaintDevice *device) const
{
    QPolygonF poly;
    seriesPolygon(poly, SeriesDepth);
    QPainterPath path;
    path.addPolygon(poly);
    QPainter p(device);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QBrush(Qt::darkGray), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QBrush(Qt::lightGray));
    p.drawPath(path);
}
