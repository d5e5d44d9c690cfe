// The plan both log downloads follow, and the steps both runs share: the unit's range with its bound, the
// local copies merged in, the size checks and the pruning, and the two
// progress rules.
#include "store/logdownloadplan.h"

#include <QtTest>

class TestLogDownloadPlan : public QObject
{
    Q_OBJECT

private slots:
    void ranges_data();
    void ranges();
    void checksAndPruning();
    void progress_data();
    void progress();
    void runSteps();
};

namespace {
// A run whose link-specific steps are the test's own calls.
class ScriptedRun : public LogDownloadRun
{
public:
    ScriptedRun() : LogDownloadRun(Timing()) {}
    int tick() override { return -1; }
    using LogDownloadRun::failListing;
    using LogDownloadRun::failSize;
    using LogDownloadRun::finish;
    using LogDownloadRun::mergeLocal;
    using LogDownloadRun::startRead;
    using LogDownloadRun::takeRange;
    using LogDownloadRun::takeSize;
};
} // namespace

void TestLogDownloadPlan::ranges_data()
{
    QTest::addColumn<quint32>("first");
    QTest::addColumn<quint32>("last");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint32>("lastIndex");
    QTest::newRow("empty: first above last") << 7u << 6u << true << 0 << 0;
    QTest::newRow("one") << 5u << 5u << true << 1 << 5;
    QTest::newRow("the bound itself") << 1u << 10000u << true << 10000 << 10000;
    QTest::newRow("one above the bound") << 0u << 10000u << false << 0 << 0;
    QTest::newRow("whole 32-bit range") << 0u << 0xFFFFFFFFu << false << 0 << 0;
    // Compared unsigned and without wrapping; above 2^31 the index reads negative.
    QTest::newRow("top of the range") << 0xFFFFFFFEu << 0xFFFFFFFFu << true << 2 << -1;
}

void TestLogDownloadPlan::ranges()
{
    QFETCH(quint32, first);
    QFETCH(quint32, last);
    QFETCH(bool, taken);
    QFETCH(int, count);
    QFETCH(qint32, lastIndex);
    LogDownloadPlan plan;
    QCOMPARE(plan.setRange(first, last), taken);
    QCOMPARE(plan.entries.size(), count);
    if (count) {
        QCOMPARE(plan.entries.first().m_index, qint32(first));
        QCOMPARE(plan.entries.last().m_index, lastIndex);
    }
}

void TestLogDownloadPlan::checksAndPruning()
{
    LogDownloadPlan plan;
    QVERIFY(plan.setRange(1, 6));
    auto local = [](quint32 zvk, quint32 q44, quint32 events) {
        DiveLogFileInfo i;
        i.zvkLog = zvk;
        i.q44Log = q44;
        i.eventCount = events;
        return i;
    };
    // Two copies of log 2: the larger count stands; log 9 is not the unit's.
    plan.mergeLocal({local(2, 0, 50), local(2, 0, 80), local(3, 0, 40), local(4, 0, 10), local(5, 0, 10),
                     local(9, 0, 99), local(0, 6, 99)},
                    false);
    QCOMPARE(plan.entries.at(1).m_local_count, 80u);
    QCOMPARE(plan.entries.at(5).m_local_count, 0u); // the Q44 number is not read in this mode

    int position = 0;
    QList<int> checked;
    for (int at; (at = plan.nextWithLocalCopy(position)) >= 0;)
        checked << plan.entries.at(at).m_index;
    QCOMPARE(checked, (QList<int>{2, 3, 4, 5}));
    QCOMPARE(position, 6);

    plan.setUnitSize(2, 80 * 8);     // as many as on disk: skipped
    plan.setUnitSize(3, 41 * 8 + 7); // one more (the low bits are dropped): read
    plan.setUnitSize(4, 0);          // no size from the unit: read
    plan.setUnitSize(77, 8);         // not in the list: nothing changes
    plan.entries[4].m_failed = true; // log 5: its size did not come
    plan.prune();
    QList<int> left;
    for (const DownloadLogEntry &e : plan.entries)
        left << e.m_index;
    QCOMPARE(left, (QList<int>{1, 3, 4, 6}));

    // Q44 mode reads the Q44 log number.
    LogDownloadPlan q44;
    QVERIFY(q44.setRange(1, 3));
    q44.mergeLocal({local(0, 3, 12)}, true);
    QCOMPARE(q44.entries.at(2).m_local_count, 12u);
}

void TestLogDownloadPlan::progress_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("can");
    QTest::addColumn<int>("bt");
    QTest::newRow("check start") << 1 << 0 << 4 << 10 << 10;
    QTest::newRow("check, half up vs truncated") << 1 << 1 << 4 << 13 << 12;
    QTest::newRow("check end") << 1 << 4 << 4 << 20 << 20;
    QTest::newRow("read 1 of 3") << 2 << 1 << 3 << 47 << 46;
    QTest::newRow("read 2 of 3") << 2 << 2 << 3 << 73 << 73;
    QTest::newRow("read, half up") << 2 << 1 << 16 << 25 << 25;
    QTest::newRow("read 1 of 32: 2.5 rounds up") << 2 << 1 << 32 << 23 << 22;
    QTest::newRow("read end") << 2 << 3 << 3 << 100 << 100;
    QTest::newRow("empty list, check") << 1 << 0 << 0 << 10 << 0;
    QTest::newRow("empty list, read") << 2 << 0 << 0 << 20 << 0;
    QTest::newRow("phase 0") << 0 << 1 << 2 << 0 << 5;
    QTest::newRow("other phase") << 3 << 1 << 2 << 0 << 0;
    QTest::newRow("past the end is clamped") << 2 << 9 << 3 << 100 << 100;
}

void TestLogDownloadPlan::progress()
{
    QFETCH(int, phase);
    QFETCH(int, position);
    QFETCH(int, count);
    QFETCH(int, can);
    QFETCH(int, bt);
    QCOMPARE(canDownloadProgress(phase, position, count), can);
    QCOMPARE(btDownloadProgress(phase, position, count), bt);
}

QTEST_GUILESS_MAIN(TestLogDownloadPlan)
// The steps both downloads take alike, with the texts a view shows.
void TestLogDownloadPlan::runSteps()
{
    {
        ScriptedRun run;
        QVERIFY(!run.takeRange(0, 0xFFFFFFFFu));
        QVERIFY(run.isDone());
        QCOMPARE(run.doneText(),
                 QStringLiteral("Dive log download refused: the unit reports logs 0 to 4294967295, more than 10000"));
    }
    {
        ScriptedRun run;
        run.failListing();
        QVERIFY(run.isDone());
        QCOMPARE(run.doneText(), QStringLiteral("Dive log download failed: the unit did not list its logs"));
    }
    ScriptedRun run;
    QVERIFY(run.takeRange(5, 7));
    QCOMPARE(run.state(), int(LogDownloadRun::Merge));
    run.mergeLocal(false);
    QCOMPARE(run.state(), int(LogDownloadRun::Check));
    QCOMPARE(run.statusText(), QStringLiteral("Update download list..."));

    // Log 5 never tells its size; log 6 does.
    QCOMPARE(run.startRead(), 5);
    QCOMPARE(run.state(), int(LogDownloadRun::ReadWait));
    QCOMPARE(run.statusText(), QStringLiteral("Divelog 1 of 3"));
    run.failSize();
    QCOMPARE(run.state(), int(LogDownloadRun::Check));
    QCOMPARE(run.failedLogs(), 1);
    QCOMPARE(run.errors(), QStringList{QStringLiteral("Log 5: the unit did not tell its size")});
    QVERIFY(run.plan().entries.at(0).m_failed);
    QCOMPARE(run.startRead(), 6);
    QCOMPARE(run.statusText(), QStringLiteral("Divelog 2 of 3"));
    run.takeSize(6, 480);
    QCOMPARE(run.state(), int(LogDownloadRun::Check));
    QCOMPARE(run.plan().entries.at(1).m_unit_count, 60u); // 8-byte entries
    QVERIFY(!run.plan().entries.at(1).m_failed);
    run.finish();
    QVERIFY(run.doneText().endsWith(QStringLiteral(", 1 log failed")));
}

#include "tst_logdownloadplan.moc"
