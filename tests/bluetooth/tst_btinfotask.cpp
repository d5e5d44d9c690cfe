// The unit polling task: against the simulated unit through the real port
// thread on a pseudo-terminal (version, challenge, page cycle, register read
// and write, clear tissue, service date, watchdog), and on its own for the
// challenge answer, the cycle pause and the bound on its line queue.
#include "bluetooth/btinfotask.h"
#include "bluetooth/tserialport.h"
#include "core/datetime2000.h"
#include "support/bluetooth/kavripty.h"
#include "support/can/serialsim.h"
#include "support/testpaths.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int Wait = 30000; // generous: CI machines are shared

BtInfoTaskTimings fastTask()
{
    BtInfoTaskTimings t;
    // Long enough that a loaded machine never trips it while the unit answers.
    t.watchdogMs = 3000;
    t.slowPeriodMs = 500;
    t.spacingMs = 5;
    t.slowSpacingMs = 40;
    t.answerPauseMs = 2;
    t.stepPauseMs = 2;
    t.acceptedPauseMs = 10;
    t.cyclePeriodMs = 250;
    t.minCyclePauseMs = 50;
    t.longCyclePauseMs = 100;
    return t;
}

// The glue the Bluetooth link object provides: received lines split at ';'
// go to the task, the first one starts it; the task's lines go through this
// (GUI) thread into the port's write queue; a closing port stops it.
class Link : public QObject
{
public:
    explicit Link(const BtInfoTaskTimings &t) : task(t)
    {
        connect(&port, &TSerialPort::sigRecEvent, this, &Link::onLine);
        connect(&task, &BtInfoTask::writeData, this, [this](const QByteArray &b) { port.writeToPortQueue(b); });
        connect(&port, &TSerialPort::sigPortStatusChanged, this, [this](int s) {
            if (s >= 4 && s <= 6) {
                task.stopPolling();
                started = false;
            }
        });
        // The task's signals, counted in this thread (they come queued).
        connect(&task, &BtInfoTask::eventUpdateAll, this, [this] { ++updates; });
        connect(&task, &BtInfoTask::sig_userListUpdated, this, [this] { ++listed; });
        connect(&task, &BtInfoTask::sig_bootloader2_mode, this, [this] { ++bootloader2; });
        connect(&task, &BtInfoTask::serviceDate, this, [this](const QString &d) { dates.append(d); });
    }
    ~Link() override
    {
        task.stopPolling();
        task.wait();
        port.requestStop();
        port.wait();
    }

    void onLine(QByteArray line)
    {
        for (const QByteArray &part : line.replace(';', '\n').split('\n')) {
            if (!started) {
                started = true;
                task.startPolling();
            }
            if (part.trimmed().startsWith('t'))
                task.setSlowModePing();
            else
                task.readData(part.trimmed());
        }
    }

    TSerialPort port;
    BtInfoTask task;
    bool started = false;
    int updates = 0;
    int listed = 0;
    int bootloader2 = 0;
    QStringList dates;
};

// The lines of one polling cycle: from one "p1" up to the next.
QList<QByteArray> oneCycle(const QList<QByteArray> &lines, int cycle)
{
    int seen = 0;
    QList<QByteArray> out;
    for (const QByteArray &l : lines) {
        if (l == "p1" && seen++ == cycle + 1)
            break;
        if (seen == cycle + 1)
            out.append(l);
    }
    return out;
}

QList<QByteArray> readLinesInFieldOrder()
{
    QList<QByteArray> out;
    for (unsigned f = 0; f < UnitSettingsRecord::FieldCount; ++f)
        out.append(QString::asprintf("R%02X?", UnitSettingsRecord::registerOfField(f)).toLatin1());
    return out;
}
} // namespace

class TestBtInfoTask : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void challengeAnswerMatchesPython();
    void cyclePauseRule();
    void handshakeAndPageCycle_data();
    void handshakeAndPageCycle();
    void fullReadFillsRecordAndSetsUserList();
    void writeGoesOutThenStoreThenReRead();
    void writeWithoutValidFieldOnlyReReads();
    void clearTissueAndServiceDate();
    void refusedOrBootloaderUnitIsNotPolled_data();
    void refusedOrBootloaderUnitIsNotPolled();
    void silentUnitWatchdogRestartsAndDropsPendingWrite();
    void slowModeSpacing();
    void realWatchdogInterval();
    void versionAndChallengeSteps();
    void lineQueueIsBoundedAndStopIsPrompt();
    void registerCommitOverCan();

private:
    void connectLink(Link &link);

    KavriPtyRig m_rig;
};

void TestBtInfoTask::init()
{
    QVERIFY(m_rig.start());
}

void TestBtInfoTask::cleanup()
{
    m_rig.stop();
}

void TestBtInfoTask::connectLink(Link &link)
{
    link.port.setPort(m_rig.pty->adapterPath());
    // The unit answers the port's keep-alive; that first line starts the task.
    QTRY_VERIFY_WITH_TIMEOUT(link.started, Wait);
}

void TestBtInfoTask::challengeAnswerMatchesPython()
{
    const struct {
        QByteArray text;
        uint32_t challenge;
    } cases[] = {{"1A2B3C4D", 0x1A2B3C4D}, {"ffffffff", 0xFFFFFFFF}, {" 00000001 ", 1},
                 {"0", 0},               {"not hex", 0},          {"123456789", 0}};
    for (const auto &c : cases) {
        QByteArray out;
        const QString script = QString("import hashlib,struct;"
                                       "print('c'+hashlib.sha256(bytes.fromhex('7e3a915c')+struct.pack('<I',%1)).hexdigest())")
                                   .arg(c.challenge);
        QCOMPARE(testsupport::runProcess(testsupport::python(), {"-c", script}, &out), 0);
        QCOMPARE(BtInfoTask::challengeAnswer(c.text), out.trimmed() + "\n");
    }
}

void TestBtInfoTask::cyclePauseRule()
{
    const BtInfoTaskTimings t; // the real rule: cycles about every second
    const struct {
        qint64 elapsed;
        int pause;
    } cases[] = {{0, 1000}, {400, 600}, {699, 301}, {700, 300}, {800, 300},
                 {999, 300}, {1000, 500}, {1200, 500}};
    for (const auto &c : cases)
        QCOMPARE(BtInfoTask::cyclePause(c.elapsed, t), c.pause);
}

void TestBtInfoTask::handshakeAndPageCycle_data()
{
    QTest::addColumn<bool>("batching");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("line by line") << false << 0;
    QTest::newRow("batched with ;") << true << 0;
    QTest::newRow("slow replies") << false << 15;
}

void TestBtInfoTask::handshakeAndPageCycle()
{
    QFETCH(bool, batching);
    QFETCH(int, delayMs);
    m_rig.sim->setBatching(batching);
    m_rig.sim->setReplyDelayMs(delayMs);
    Link link(fastTask());
    connectLink(link);

    QTRY_VERIFY_WITH_TIMEOUT(m_rig.sim->countReceived("p1") >= 4, Wait);
    const QList<QByteArray> got = m_rig.sim->received();
    // The task begins with "v", challenges once, and is accepted.
    const int c3 = got.indexOf("C3");
    QVERIFY(c3 > 0);
    for (int i = 0; i < c3; ++i)
        QCOMPARE(got[i], QByteArray("v"));
    QCOMPARE(m_rig.sim->countReceivedPrefix("c"), 1);
    QCOMPARE(got.at(c3 + 1), m_rig.sim->expectedAnswer());
    QCOMPARE(m_rig.sim->acceptedAnswers(), 1);

    const QList<QByteArray> pages = {"p1", "p2", "p3", "p4", "p5", "pv0", "pv1", "pv2",
                                     "pv3", "pv4", "pv5", "pv6", "pv7", "pv8"};
    // First cycle: pages, then the full read, then the service date query.
    QCOMPARE(oneCycle(got, 0), pages + readLinesInFieldOrder() + QList<QByteArray>{"R71?"});
    // Later cycles: pages only, the service date being known.
    for (int cycle = 1; cycle <= 2; ++cycle)
        QCOMPARE(oneCycle(got, cycle), pages);
    QCOMPARE(link.dates.size(), 1);
    QVERIFY(link.task.getServiceDate().valid);
    QVERIFY(link.updates >= 3);
    QVERIFY(link.task.isUserListValid());
    QCOMPARE(link.port.droppedLines(), quint64(0));
}

void TestBtInfoTask::fullReadFillsRecordAndSetsUserList()
{
    for (unsigned f = 0; f < UnitSettingsRecord::FieldCount; ++f)
        m_rig.sim->setRegister(UnitSettingsRecord::registerOfField(f), 0x100u + f);
    m_rig.sim->setRegister(0x06, 0x3F7D70A4u); // 0.99
    m_rig.sim->setRegister(0x11, 1);
    Link link(fastTask());
    QVERIFY(!link.task.isUserListValid());
    connectLink(link);
    QTRY_VERIFY_WITH_TIMEOUT(link.task.isUserListValid(), Wait);
    QTRY_COMPARE_WITH_TIMEOUT(link.listed, 1, Wait);

    UnitSettingsRecord r;
    link.task.getUserSettings(r);
    QCOMPARE(r.m_o2_fraction.value, 0.99f);
    QCOMPARE(r.m_deco_enabled.value, 1u);
    for (unsigned f = 0; f < UnitSettingsRecord::FieldCount; ++f) {
        const unsigned reg = unsigned(UnitSettingsRecord::registerOfField(f));
        QVERIFY(r.isValid(reg));
        QCOMPARE(r.rawValue(reg), m_rig.sim->registerValue(int(reg)));
    }

    // A new request reads everything again and clears the flag meanwhile.
    link.task.requestReadAll();
    QVERIFY(!link.task.isUserListValid());
    QTRY_COMPARE_WITH_TIMEOUT(link.listed, 2, Wait);
    QVERIFY(link.task.isUserListValid());
    QCOMPARE(m_rig.sim->countReceived("R13?"), 2);
}

void TestBtInfoTask::writeGoesOutThenStoreThenReRead()
{
    Link link(fastTask());
    connectLink(link);
    QTRY_COMPARE_WITH_TIMEOUT(link.listed, 1, Wait);
    QCOMPARE(link.task.lastWriteStatus(), BtInfoTask::WriteNone);

    UnitSettingsRecord w;
    w.m_o2_fraction.set(0.99f);      // field 2, register 0x06
    w.m_o2_max_pressure.set(200.0f); // field 0, register 0x00
    w.m_deco_enabled.set(1);         // field 14, register 0x11
    m_rig.sim->clearReceived();
    link.task.setUserSettings(w);
    QVERIFY(!link.task.lastWriteCompleted());
    QTRY_COMPARE_WITH_TIMEOUT(link.listed, 2, Wait);
    QVERIFY(link.task.lastWriteCompleted());

    QList<QByteArray> got = m_rig.sim->received();
    got.erase(std::remove_if(got.begin(), got.end(),
                             [](const QByteArray &l) { return l.startsWith('p') || l == "v" || l == "R71?"; }),
              got.end());
    // Written in field order, each after the previous answer; then the store
    // and a full read.
    const QList<QByteArray> expected = QList<QByteArray>{"R00=43480000", "R06=3F7D70A4", "R11=00000001", "RS"}
                                       + readLinesInFieldOrder();
    QCOMPARE(got.mid(0, expected.size()), expected);
    QCOMPARE(m_rig.sim->storeCount(), 1);
    UnitSettingsRecord r;
    link.task.getUserSettings(r);
    QCOMPARE(r.m_o2_fraction.value, 0.99f);
    QCOMPARE(r.m_o2_max_pressure.value, 200.0f);
    QCOMPARE(r.m_deco_enabled.value, 1u);
}

void TestBtInfoTask::writeWithoutValidFieldOnlyReReads()
{
    Link link(fastTask());
    connectLink(link);
    QTRY_COMPARE_WITH_TIMEOUT(link.listed, 1, Wait);
    link.task.setUserSettings(UnitSettingsRecord());
    QTRY_COMPARE_WITH_TIMEOUT(link.listed, 2, Wait);
    QVERIFY(link.task.lastWriteCompleted());
    QCOMPARE(m_rig.sim->storeCount(), 0);
    QCOMPARE(m_rig.sim->countReceivedPrefix("R00="), 0);
}

void TestBtInfoTask::clearTissueAndServiceDate()
{
    Link link(fastTask());
    connectLink(link);
    QTRY_COMPARE_WITH_TIMEOUT(link.dates.size(), 1, Wait);
    QCOMPARE(link.task.getServiceDate().get(), 0u); // the unit's register was empty

    m_rig.sim->clearReceived();
    const uint32_t before = uint32_t(QDateTime::currentSecsSinceEpoch() - 946684800);
    link.task.sendClearTissue();
    link.task.sendSetServiceDate();
    QTRY_COMPARE_WITH_TIMEOUT(link.dates.size(), 2, Wait);
    const uint32_t after = uint32_t(QDateTime::currentSecsSinceEpoch() - 946684800);

    QList<QByteArray> got = m_rig.sim->received();
    got.erase(std::remove_if(got.begin(), got.end(), [](const QByteArray &l) { return !l.startsWith('R'); }),
              got.end());
    // The unit's answers to the two writes reach the date query first, so it
    // may have to ask once more in the next cycle.
    QVERIFY(got.size() >= 4);
    for (int i = 4; i < got.size(); ++i)
        QCOMPARE(got[i], QByteArray("R71?"));
    QCOMPARE(got[0], QByteArray("R99=00000001"));
    QVERIFY(got[1].startsWith("R71=") && got[1].size() == 12);
    bool ok = false;
    const uint32_t written = got[1].mid(4).toUInt(&ok, 16);
    QVERIFY(ok && written >= before && written <= after);
    QCOMPARE(got[1].mid(4), got[1].mid(4).toUpper());
    QCOMPARE(got[2], QByteArray("RS"));
    QCOMPARE(got[3], QByteArray("R71?"));
    QCOMPARE(m_rig.sim->registerValue(0x99), 1u);
    QCOMPARE(link.task.getServiceDate().get(), written);
    QCOMPARE(link.dates.last(), DateTime2000(written).toLocalText());
}

void TestBtInfoTask::refusedOrBootloaderUnitIsNotPolled_data()
{
    QTest::addColumn<bool>("bootloader");
    QTest::newRow("refused challenge") << false;
    QTest::newRow("second-stage bootloader") << true;
}

void TestBtInfoTask::refusedOrBootloaderUnitIsNotPolled()
{
    QFETCH(bool, bootloader);
    m_rig.sim->setRefuseChallenge(true);
    m_rig.sim->setBootloader2(bootloader);
    Link link(fastTask());
    connectLink(link);
    if (bootloader) {
        // No challenge; the watchdog asks for the version again and again.
        QTRY_VERIFY_WITH_TIMEOUT(link.bootloader2 >= 2, Wait);
        QCOMPARE(m_rig.sim->countReceived("C3"), 0);
    } else {
        // Refused: each watchdog restart challenges again.
        QTRY_VERIFY_WITH_TIMEOUT(m_rig.sim->refusedAnswers() >= 2, Wait);
        QCOMPARE(link.bootloader2, 0);
    }
    QCOMPARE(m_rig.sim->countReceivedPrefix("p"), 0);
    QVERIFY(!link.task.isUserListValid());
}

void TestBtInfoTask::silentUnitWatchdogRestartsAndDropsPendingWrite()
{
    Link link(fastTask());
    connectLink(link);
    QTRY_COMPARE_WITH_TIMEOUT(link.listed, 1, Wait);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.sim->countReceived("p1") >= 2, Wait);

    m_rig.sim->setSilent(true);
    UnitSettingsRecord w;
    w.m_o2_volume.set(3.0f);
    link.task.setUserSettings(w);
    QCOMPARE(link.task.lastWriteStatus(), BtInfoTask::WritePending);
    // Waiting for an answer that never comes: the watchdog restarts the
    // sequence with "v", dropping the write.
    QTRY_COMPARE_WITH_TIMEOUT(link.task.lastWriteStatus(), BtInfoTask::WriteDropped, Wait);
    QVERIFY(!link.task.isUserListValid());

    const int accepted = m_rig.sim->acceptedAnswers();
    m_rig.sim->clearReceived();
    m_rig.sim->setSilent(false);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.sim->acceptedAnswers() > accepted, Wait); // a new handshake
    QTRY_COMPARE_WITH_TIMEOUT(link.listed, 2, Wait);                   // and a full read
    QCOMPARE(m_rig.sim->countReceivedPrefix("R0A="), 0);                        // the dropped write stays dropped
    QCOMPARE(link.task.lastWriteStatus(), BtInfoTask::WriteDropped);
}

namespace {
// Gaps from each "p5" to the "pv0" after it, as the unit saw them.
QList<qint64> pageGroupGaps(const KavriSim &sim)
{
    const QList<QByteArray> lines = sim.received();
    const QList<qint64> ms = sim.receivedMs();
    QList<qint64> gaps;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i] != "p5")
            continue;
        const int next = lines.indexOf("pv0", i);
        if (next > 0)
            gaps.append(ms[next] - ms[i]);
    }
    return gaps;
}
} // namespace

void TestBtInfoTask::slowModeSpacing()
{
    BtInfoTaskTimings t = fastTask();
    t.slowSpacingMs = 400;
    t.slowPeriodMs = 1500;
    t.watchdogMs = 5000;
    Link link(t);
    connectLink(link);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.sim->countReceived("p1") >= 2, Wait);
    // A tunnelled CAN line slows the spacing after the first page group.
    m_rig.sim->clearReceived();
    link.task.setSlowModePing();
    QTRY_VERIFY_WITH_TIMEOUT(!pageGroupGaps(*m_rig.sim).isEmpty(), Wait);
    QVERIFY2(pageGroupGaps(*m_rig.sim).first() >= t.slowSpacingMs, QByteArray::number(pageGroupGaps(*m_rig.sim).first()));
    // Without further CAN lines the period ends and the spacing is back.
    QTRY_VERIFY_WITH_TIMEOUT(pageGroupGaps(*m_rig.sim).last() < t.slowSpacingMs / 2, Wait);
}

void TestBtInfoTask::realWatchdogInterval()
{
    // The unit's own intervals: a refused challenge is retried 10 s later.
    m_rig.sim->setRefuseChallenge(true);
    Link link{BtInfoTaskTimings()};
    QCOMPARE(link.task.timings().watchdogMs, 10000);
    QElapsedTimer clock;
    QList<qint64> challenges;
    QObject ctx; // ends the connection with this function
    connect(m_rig.sim, &KavriSim::lineFromTool, &ctx, [&](const QByteArray &l) {
        if (l == "C3")
            challenges.append(clock.elapsed());
    });
    clock.start();
    connectLink(link);
    QTRY_VERIFY_WITH_TIMEOUT(challenges.size() >= 2, 40000);
    QVERIFY2(challenges[1] - challenges[0] >= 10000 - 50, QByteArray::number(challenges[1] - challenges[0]));
    QVERIFY(challenges[1] - challenges[0] < 20000);
}

void TestBtInfoTask::versionAndChallengeSteps()
{
    // The task alone, fed line by line: what each step sends.
    BtInfoTaskTimings t = fastTask();
    t.watchdogMs = 60000;
    t.acceptedPauseMs = 300;
    QList<QByteArray> sent;
    QElapsedTimer clock;
    QList<qint64> sentMs;
    QObject ctx; // outlives the task, dies before the lists
    BtInfoTask task(t);
    connect(&task, &BtInfoTask::writeData, &ctx, [&](const QByteArray &l) {
        sent.append(l);
        sentMs.append(clock.elapsed());
    });
    auto feed = [&](const QByteArray &line, int expectSent) {
        task.readData(line);
        QTRY_COMPARE_WITH_TIMEOUT(task.queuedLines(), 0, Wait);
        // Whatever the step sends arrives through this thread's event loop.
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), expectSent, Wait);
    };
    clock.start();
    task.startPolling();
    QTRY_COMPARE_WITH_TIMEOUT(sent, QList<QByteArray>{"v\n"}, Wait);
    feed("ONLINE", 2); // the unit announcing itself is asked for its version
    QCOMPARE(sent[1], QByteArray("v\n"));
    feed("SYS:0300,3200,0", 2); // not awaited: ignored
    feed("VER:KAVRI_ZVK_v1.05", 3);
    QCOMPARE(sent[2], QByteArray("C3\n"));
    for (int i = 0; i < 6; ++i)
        feed("VER:KAVRI_ZVK_v1.05", 3); // six more change nothing
    feed("VER:KAVRI_ZVK_v1.05", 4);     // the seventh asks again
    QCOMPARE(sent[3], QByteArray("v\n"));
    feed("VER:KAVRI_ZVK_v1.05", 5);
    QCOMPARE(sent[4], QByteArray("C3\n"));
    feed("C: 1A2B3C4D ", 6);
    QCOMPARE(sent[5], BtInfoTask::challengeAnswer("1A2B3C4D"));
    feed("c:0", 6);   // refused: nothing more
    feed("c:abc", 6); // not a number: refused as well
    const qint64 accepted = clock.elapsed();
    feed("c:1", 7); // accepted: page 1 after the pause
    QCOMPARE(sent[6], QByteArray("p1\n"));
    QVERIFY(sentMs[6] - accepted >= t.acceptedPauseMs);
    task.stopPolling();
    QVERIFY(task.wait(Wait));
}

void TestBtInfoTask::lineQueueIsBoundedAndStopIsPrompt()
{
    BtInfoTaskTimings t = fastTask();
    t.watchdogMs = 60000;
    t.acceptedPauseMs = 30000; // holds the task in one long pause
    QList<QByteArray> sent;
    QObject ctx; // outlives the task, dies before the list
    BtInfoTask task(t);
    connect(&task, &BtInfoTask::writeData, &ctx, [&](const QByteArray &l) { sent.append(l); });

    task.readData("dropped: not running");
    task.startPolling();
    QTRY_COMPARE_WITH_TIMEOUT(sent, QList<QByteArray>{"v\n"}, Wait);
    task.readData("VER:KAVRI_ZVK_v1.05");
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 2, Wait);
    QCOMPARE(sent[1], QByteArray("C3\n"));
    task.readData("C:00000001");
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 3, Wait);
    task.readData("c:1");
    QTRY_COMPARE_WITH_TIMEOUT(task.queuedLines(), 0, Wait);

    // The task sleeps; a flood of lines keeps only the newest.
    const int flood = 3 * BtInfoTask::MaxQueuedLines;
    for (int i = 0; i < flood; ++i)
        task.readData("SYS:0300,3200," + QByteArray::number(i));
    QCOMPARE(task.queuedLines(), BtInfoTask::MaxQueuedLines);
    QCOMPARE(task.droppedLines(), quint64(flood - BtInfoTask::MaxQueuedLines));

    // A stop does not wait for the pause to run out.
    QElapsedTimer stopping;
    stopping.start();
    task.stopPolling();
    QVERIFY(task.wait(Wait));
    QVERIFY(stopping.elapsed() < t.acceptedPauseMs);
    QCOMPARE(sent.size(), 3); // nothing after the accepted challenge
}

void TestBtInfoTask::registerCommitOverCan()
{
    QList<QByteArray> sent;
    QObject ctx;
    BtInfoTask task;
    connect(&task, &BtInfoTask::writeData, &ctx, [&](const QByteArray &l) { sent.append(l); });
    task.sendRegisterCommitOverCan(0x11);
    QCOMPARE(sent.size(), 1);
    const QByteArray image = "0c2007f0" "1106030000000000";
    QByteArray crc;
    QCOMPARE(testsupport::runPython("crc8_oracle.py", {}, &crc, nullptr, "00 " + image + "\n"), 0);
    QCOMPARE(sent[0], "T" + image + crc.trimmed() + "\n");
}

QTEST_GUILESS_MAIN(TestBtInfoTask)
#include "tst_btinfotask.moc"
