// Opening a dive with its log read on a second thread while the view walks
// it, against the same open with the read and every walk on one thread: the
// graph's points and figures, the pre-dive facts and record and the error
// must be the same bit for bit, for long and short logs, logs cut short,
// unreadable and empty ones, dive after dive in one view; the read is over
// when the open returns, and the thread is only used where it can pay.
#include "formats/chunkfile.h"
#include "logview/divereadthread.h"
#include "logview/ui/predivetestwidget.h"
#include "logview/ui/vdg_graph.h"
#include "logview/ui/viewdivelog.h"
#include "support/store/logfixtures.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <limits>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

namespace {

using logfixtures::ev;
using logfixtures::fev;

QString bits(double v)
{
    quint64 u;
    std::memcpy(&u, &v, sizeof u);
    return QString::number(u, 16);
}

QString bits(float v)
{
    quint32 u;
    std::memcpy(&u, &v, sizeof u);
    return QString::number(u, 16);
}

QString text(const m_float &f) { return QStringLiteral("%1:%2:%3").arg(f.valid).arg(f.changed).arg(bits(f.value)); }
QString text(const m_ulong &u) { return QStringLiteral("%1:%2").arg(u.valid).arg(u.value); }
QString text(const RunningStats &s)
{
    return QStringLiteral("%1/%2/%3/%4/%5/%6/%7")
        .arg(s.valid).arg(s.count).arg(bits(s.first), bits(s.last), bits(s.min), bits(s.max), bits(s.sum));
}

// Everything an open leaves to be seen, one line per item.
QStringList opened(viewDivelog &view)
{
    QStringList l;
    vdg_graph *g = view.graph();
    if (!g)
        return {QStringLiteral("no graph")};
    for (int s = 0; s < g->m_series.size(); ++s) {
        QStringList p;
        for (const QPointF &q : g->m_series.at(s).points())
            p << bits(q.x()) + QLatin1Char(':') + bits(q.y());
        l << QStringLiteral("series %1 [%2, %3]: %4")
                 .arg(s).arg(g->m_series.at(s).m_min).arg(g->m_series.at(s).m_max).arg(p.join(QLatin1Char(' ')));
    }
    l << QStringLiteral("graph %1 %2 %3 %4 %5 %6 %7 %8 %9")
             .arg(bits(g->m_dataStart), bits(g->m_dataEnd))
             .arg(g->m_selected)
             .arg(g->m_firstIndex)
             .arg(g->m_endIndex)
             .arg(bits(g->m_duration), bits(g->m_maxDepth), bits(g->m_avgDepth))
             .arg(g->m_startRtc);
    l << QStringLiteral("graph %1 %2").arg(g->m_alarmInputCount).arg(bits(g->m_tempAtNewMaxDepth));
    for (const RunningStats *s : {&g->m_hpDilStats, &g->m_hpO2Stats, &g->m_depthStats, &g->m_otuStats,
                                  &g->m_q61DepthStats, &g->m_q61OtuStats})
        l << QStringLiteral("stats ") + text(*s);
    PreDiveTestWidget *w = view.m_preDiveTest;
    for (const m_ulong *u : {&w->m_serial, &w->m_logIndex, &w->m_firmwareVersion, &w->m_powerUpRtc,
                             &w->m_pdtResult, &w->m_serviceDate})
        l << QStringLiteral("header ") + text(*u);
    const DiveSummaryRecord &r = w->m_summary;
    for (const m_float *f : {&r.m_loopPressure, &r.m_depth, &r.m_depthMax, &r.m_setpoint, &r.m_po2Sensor1,
                             &r.m_po2Sensor2, &r.m_hpDil, &r.m_hpO2, &r.m_waterTemperature, &r.m_decoCeiling,
                             &r.m_otu, &r.m_q61Pressure, &r.m_q61Depth, &r.m_q61DepthMax, &r.m_q61Temperature,
                             &r.m_q61DecoCeiling, &r.m_q61Otu, &r.m_snib0Po2, &r.m_snib0SsPo2, &r.m_snib1Po2,
                             &r.m_snib1SsPo2, &r.m_snib2Po2, &r.m_snib2SsPo2, &r.m_snib3Po2, &r.m_snib3SsPo2})
        l << QStringLiteral("record ") + text(*f);
    for (const m_ulong *u : {&r.m_alarmInputs, &r.m_alarmOutputs, &r.m_q61AlarmInput0, &r.m_q61AlarmOutput})
        l << QStringLiteral("record ") + text(*u);
    // The error or the facts, as the pre-dive forms show them.
    w->ensureForms();
    for (const QLabel *label : w->findChildren<QLabel *>())
        l << QStringLiteral("label ") + label->text();
    for (const QLineEdit *edit : w->findChildren<QLineEdit *>())
        l << QStringLiteral("value ") + edit->text();
    l << QStringLiteral("events %1").arg(w->m_log->events().size());
    return l;
}

// The first line where two opens differ, or nothing.
QString difference(const QStringList &got, const QStringList &expected)
{
    for (int i = 0; i < std::max(got.size(), expected.size()); ++i) {
        const QString a = got.value(i), b = expected.value(i);
        if (a != b)
            return QStringLiteral("line %1: %2\nexpected %3").arg(i).arg(a.left(300), b.left(300));
    }
    return QString();
}

class PinnedToOneCore
{
public:
    PinnedToOneCore()
    {
#ifdef Q_OS_LINUX
        CPU_ZERO(&m_saved);
        if (sched_getaffinity(0, sizeof m_saved, &m_saved) != 0)
            return;
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &m_saved)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(c, &one);
                m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
                return;
            }
        }
#endif
    }
    ~PinnedToOneCore()
    {
#ifdef Q_OS_LINUX
        if (m_pinned)
            sched_setaffinity(0, sizeof m_saved, &m_saved);
#endif
    }
    bool pinned() const { return m_pinned; }

private:
#ifdef Q_OS_LINUX
    cpu_set_t m_saved;
#endif
    bool m_pinned = false;
};

} // namespace

class TestDiveReadThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void threadedOpenMatchesOneThread();
    void threadOnlyWherePays();
    void viewGoesRightAfterAnOpen();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    int m_longCount = 0;
};

void TestDiveReadThread::initTestCase()
{
    qputenv("TZ", "UTC");
    QVERIFY(m_dir.isValid());
    // The backpack dive of the dive view's tests: header facts, pre-dive
    // values, the dive from index 10, a surface stop, then a tail.
    const auto b = [](float f) { qint32 v; std::memcpy(&v, &f, sizeof v); return quint32(v); };
    QCOMPARE(logfixtures::writeEvg3Log(
                 path(QStringLiteral("backpack.hvrb")),
                 {ev(0, 0x5002, 0x1A2B), ev(0, 0x5001, 0x010A), ev(0, 0x100, 7), ev(2500, 0x1B4, 500000000),
                  ev(3000, 0x105, 5 | (2 << 16)), ev(3000, 0x1B5, 400000000), ev(4000, 0x129, b(0.f)),
                  ev(4000, 0x128, b(0.7f)), ev(4000, 0x12E, b(200.f)), ev(4000, 0x6000, b(0.7f)),
                  ev(5000, 0x106, 0x0400), ev(65000, 0x129, b(5.f)), ev(125000, 0x129, b(12.3f)),
                  ev(125000, 0x128, b(1.3f)), ev(125000, 0x12B, b(1.45f)), ev(185000, 0x109, 0x1000),
                  ev(245000, 0x129, b(8.f)), ev(245000, 0x109, 0), ev(305000, 0x6000, b(0.9f)),
                  ev(305000, 0x109, 0x1000), ev(365000, 0x6038, b(1.1f)), ev(425000, 0x6000, b(1.2f)),
                  ev(485000, 0x129, b(0.f)), ev(545000, 0x106, 0x0200), ev(600000, 0x129, b(3.f))}),
             0);
    // A Q44 log: the dive after the Q61 header, to its stop.
    QCOMPARE(logfixtures::writeEvg3Log(path(QStringLiteral("q44.hvrb")),
                                       {ev(0, 0x5002, 0x44), ev(0, 0x8000, 10), ev(0, 0x100, 3),
                                        fev(60000, 0x8008, 10.f), fev(120000, 0x8008, 31.2f),
                                        ev(150000, 0x8085, 2), fev(180000, 0x8008, 5.f), ev(240000, 0x800B, 0)}),
             0);
    const QVector<EventRecord> tenHours = logfixtures::longDive(10);
    m_longCount = tenHours.size();
    QCOMPARE(logfixtures::writeEvg3Log(path(QStringLiteral("dive10h.hvrb")), tenHours), 0);

    // Two hours in 16-bit seconds, as the backpack controller downloads them.
    QVector<EvgEntry> entries;
    for (const EventRecord &e : logfixtures::longDive(2))
        entries << EvgEntry(quint16(e.time / 1000), quint16(e.code), quint32(e.value));
    QCOMPARE(logfixtures::writeEvg2Log(path(QStringLiteral("dive2h-evg2.hvrb")), entries), 0);

    // Cut short inside the chunk: its length header claims more records
    // than the chunk holds; and a file cut inside its chunk.
    QFile whole(path(QStringLiteral("dive10h.hvrb")));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    ChunkFile cut;
    QCOMPARE(cut.load(path(QStringLiteral("dive10h.hvrb"))), 0);
    QCOMPARE(cut.chunks.size(), 1);
    cut.chunks[0].data.chop(cut.chunks[0].data.size() * 2 / 5 + 7);
    QCOMPARE(cut.save(path(QStringLiteral("cutshort.hvrb")), false), 0);
    QFile truncated(path(QStringLiteral("truncated.hvrb")));
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    truncated.write(bytes.left(bytes.size() / 2));
    truncated.close();

    // A long chunk of nothing but unused records: no events at all.
    QCOMPARE(logfixtures::writeEvg3Log(path(QStringLiteral("unused.hvrb")), QVector<EventRecord>(30000)), 0);
    // A long "EVG1" log: its events are read, but it is not a dive log.
    EvgList1 evg1;
    for (int i = 0; i < 40000; ++i)
        evg1.append(quint16(1 + i / 16), 1, quint8(i));
    ChunkFile evg1File;
    evg1File.addChunk(evg1.toChunk());
    QCOMPARE(evg1File.save(path(QStringLiteral("evg1.hvrb")), false), 0);
    QFile junk(path(QStringLiteral("junk.hvrb")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(300, '\x5A'));
}

void TestDiveReadThread::threadedOpenMatchesOneThread()
{
    struct Case
    {
        const char *file;
        int from, to;
        bool walkedAhead; // read as an event chunk of a dive log
    };
    const Case cases[] = {
        {"dive10h.hvrb", 5, m_longCount, true},
        {"backpack.hvrb", 10, 24, true},
        {"dive2h-evg2.hvrb", 5, 0, true},
        {"q44.hvrb", 0, 0, true},
        {"cutshort.hvrb", 5, m_longCount, true},
        {"dive10h.hvrb", 0, 0, true},
        {"truncated.hvrb", 5, m_longCount, false},
        {"unused.hvrb", 0, 0, true},
        {"junk.hvrb", 0, 0, false},
        {"evg1.hvrb", 0, 0, false},
        {"dive10h.hvrb", -5, 100, true},
        {"backpack.hvrb", 30, 3, true},
        {"dive10h.hvrb", 1000, 2000, true},
    };
    if (DiveReadThread::usableCores() < 2)
        QSKIP("one core: no open is read on a thread");
    viewDivelog threaded, oneThread;
    threaded.setReadAheadMinEvents(0);
    oneThread.setReadAheadMinEvents(std::numeric_limits<int>::max());
    // Every case in order and again: each open also writes over the point
    // lists and the event list another log left.
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            const QString where = QStringLiteral("%1 [%2, %3)").arg(QLatin1String(c.file)).arg(c.from).arg(c.to);
            const int before = threaded.readAhead()->walksRun();
            threaded.openDive(path(QLatin1String(c.file)), c.from, c.to);
            oneThread.openDive(path(QLatin1String(c.file)), c.from, c.to);
            QVERIFY2(threaded.readAhead()->walksRun() == before + int(c.walkedAhead), qPrintable(where));
            QCOMPARE(oneThread.readAhead()->walksRun(), 0);
            const QStringList got = opened(threaded), expected = opened(oneThread);
            QVERIFY2(difference(got, expected).isEmpty(), qPrintable(where + QLatin1Char(' ') + difference(got, expected)));
        }
    }
}

void TestDiveReadThread::threadOnlyWherePays()
{
    viewDivelog byDefault, oneThread;
    oneThread.setReadAheadMinEvents(std::numeric_limits<int>::max());
    const bool twoCores = DiveReadThread::usableCores() >= 2;
    // A short log costs less than the thread would.
    byDefault.openDive(path(QStringLiteral("backpack.hvrb")), 10, 24);
    QCOMPARE(byDefault.readAhead()->walksRun(), 0);
    byDefault.openDive(path(QStringLiteral("dive10h.hvrb")), 5, m_longCount);
    QCOMPARE(byDefault.readAhead()->walksRun(), int(twoCores));

    // A process pinned to one core reads and walks on the one thread; the
    // count is the affinity mask's, not the machine's.
    {
        PinnedToOneCore pin;
        QVERIFY(pin.pinned());
        QCOMPARE(DiveReadThread::usableCores(), 1);
        byDefault.setReadAheadMinEvents(0);
        byDefault.openDive(path(QStringLiteral("dive10h.hvrb")), 0, 0);
        QCOMPARE(byDefault.readAhead()->walksRun(), int(twoCores));
    }
    oneThread.openDive(path(QStringLiteral("dive10h.hvrb")), 0, 0);
    const QStringList got = opened(byDefault), expected = opened(oneThread);
    QVERIFY2(difference(got, expected).isEmpty(), qPrintable(difference(got, expected)));
}

void TestDiveReadThread::viewGoesRightAfterAnOpen()
{
    // The read is over when openDive returns: what it wrote into (the
    // reader's events, read buffer and state) goes at once with the view,
    // and the kept thread is stopped and joined. A read still running would
    // be reported by the sanitizers.
    for (const char *file : {"dive10h.hvrb", "cutshort.hvrb", "unused.hvrb"}) {
        auto view = std::make_unique<viewDivelog>();
        view->setReadAheadMinEvents(0);
        view->openDive(path(QLatin1String(file)), 5, 0);
        QVERIFY(view->graph());
        view.reset();
    }
}

QTEST_MAIN(TestDiveReadThread)
#include "tst_divereadthread.moc"
