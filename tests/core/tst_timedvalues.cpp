#include "core/timedvalues.h"

#include <QSignalSpy>
#include <QtTest>

class TestTimedValues : public QObject
{
    Q_OBJECT
private slots:
    void timeoutIntAnnouncesAndLapses();
    void timeoutIntRealLapse();
    void windowTrimming();
    void smoothingAndFactor();
    void spanReadings();
    void runningStats();
};

void TestTimedValues::timeoutIntAnnouncesAndLapses()
{
    TimeoutInt t(nullptr, 6000);
    QSignalSpy spy(&t, &TimeoutInt::changed);
    t.setData(5);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 5);
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    QVERIFY(t.timer.isActive());
    QCOMPARE(t.timer.interval(), 6000);
    QVERIFY(!t.timer.isSingleShot());

    // A new value restarts the period, also when it comes invalid.
    t.setData(6, false);
    QVERIFY(t.timer.isActive());
    QCOMPARE(spy.last().at(1).toBool(), false);

    t.valueTimeout(); // what the timer does when the period ends
    QVERIFY(!t.timer.isActive());
    QVERIFY(!t.valid);
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.last().at(0).toInt(), 6);
    QCOMPARE(spy.last().at(1).toBool(), false);

    // The slot signatures are the ones other objects connect by name.
    QVERIFY(t.metaObject()->indexOfSlot("setData(int,bool)") >= 0);
    QVERIFY(t.metaObject()->indexOfSlot("setData(int)") >= 0);
    QVERIFY(t.metaObject()->indexOfSignal("changed(int,bool)") >= 0);
}

void TestTimedValues::timeoutIntRealLapse()
{
    TimeoutInt t(nullptr, 20);
    QSignalSpy spy(&t, &TimeoutInt::changed);
    t.setData(9);
    QVERIFY(spy.wait(2000));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().at(0).toInt(), 9);
    QCOMPARE(spy.last().at(1).toBool(), false);
}

void TestTimedValues::windowTrimming()
{
    SampleWindow w(60, 1);
    w.add(1, 0); // a sample at the window start is dropped at once
    QCOMPARE(w.count(), 0);
    w.add(2, 30);
    w.add(3, 61);
    QCOMPARE(w.count(), 2);
    QCOMPARE(w.startTime(), 1.0);
    QCOMPARE(w.minimum(), 2.0);
    QCOMPARE(w.maximum(), 3.0);
    w.add(4, 121);
    QCOMPARE(w.count(), 1);
    QCOMPARE(w.startTime(), 61.0);
    QCOMPARE(w.last(), 4.0);
    QCOMPARE(w.lastSampleTime(), 121.0);
}

void TestTimedValues::smoothingAndFactor()
{
    SampleWindow w(60, 0.7);
    QCOMPARE(w.addSmoothed(10, 1), 10.0); // empty window: stored unchanged
    QCOMPARE(w.addSmoothed(20, 2), 17.0);
    w.setFactor(0);
    QCOMPARE(w.lerp(0, 100000), 1.0);
    w.setFactor(2);
    QCOMPARE(w.lerp(0, 5), 5.0);

    SampleWindow empty(10, 0.5);
    QCOMPARE(empty.last(), 0.0);
    QCOMPARE(empty.averageLast(1), 0.0);
    QCOMPARE(empty.minimumLast(1), 0.0);
}

void TestTimedValues::spanReadings()
{
    SampleWindow w(60, 1);
    w.setState(-1, 0, 60);
    w.add(10, 0);
    w.add(20, 0.5);
    w.add(30, 1);
    QCOMPARE(w.averageLast(0.8), 25.0);
    QCOMPARE(w.averageLast(2), 17.5);
    QCOMPARE(w.minimumLast(0.8), 20.0);
    QCOMPARE(w.maximumLast(0.8), 30.0);
    QCOMPARE(w.minimumLast(0), 30.0); // the newest sample is always visited
}

void TestTimedValues::runningStats()
{
    RunningStats s;
    QCOMPARE(s.count, 0u);
    s.add(3);
    s.add(1);
    s.add(2);
    QCOMPARE(s.count, 3u);
    QCOMPARE(s.first, 3.0f);
    QCOMPARE(s.last, 2.0f);
    QCOMPARE(s.min, 1.0f);
    QCOMPARE(s.max, 3.0f);
    QCOMPARE(s.sum, 6.0f);

    m_float f; f.clear();
    QCOMPARE(RunningStats(f).valid, uint8_t(0));
    f.set(4.5f);
    QCOMPARE(RunningStats(f).sum, 4.5f);
    QCOMPARE(RunningStats(1.0f, false).count, 0u);
}

QTEST_GUILESS_MAIN(TestTimedValues)
#include "tst_timedvalues.moc"
