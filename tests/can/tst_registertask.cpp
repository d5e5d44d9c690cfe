#include "support/can/recordingcan.h"
#include "support/can/simunit.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// A chain wired to one simulated unit.
struct Bench {
    RecordingCan can;
    SimUnit unit;
    explicit Bench(uint8_t node) : unit(node)
    {
        can.forward = [this](const can_msg_t &f) { unit.receiveFrame(f); };
        QObject::connect(&unit, &SimUnit::frameOut, &can, [this](const can_msg_t &f) { can.feed(f); });
    }
    // Register requests the unit received, as "op:reg:value".
    QStringList registerRequests() const
    {
        QStringList out;
        for (const can_msg_t &f : unit.received)
            if (CanId::number(f.id) == 7 && f.data[1] == 0x06)
                out << QString::asprintf("%d:%d:%u", f.data[2], f.data[3], le32_at(f.data + 4));
        return out;
    }
};
} // namespace

class TestRegisterTask : public QObject
{
    Q_OBJECT
private slots:
    void readWireSequence()
    {
        Bench b(1);
        b.unit.registers = {{2, 0x3F000000}, {3, 0x3F99999A}};
        QSignalSpy done(&b.can, &CanRegisterTask::s_register_done);
        QSignalSpy reg(&b.can, &can_mfm_transport::s_register);
        b.can.register_read(1, {2, 3});
        QVERIFY(done.wait(5000));
        const QString bc1 = "0C4FFFFE: 00 00 00 00 00 00 00 01", bc2 = "0C4FFFFE: 00 00 00 00 00 00 00 02";
        QCOMPARE(frameTexts(b.can.sent), QStringList({
            bc1, bc2, "142008FE: 01 01 03 00 00 00 00 00",
            bc1, bc2, "142007FE: 01 06 01 02 00 00 00 00", "142007FE: 01 32 00 00 00 00 00 00",
            bc1, bc2, "142007FE: 01 06 01 03 00 00 00 00", "142007FE: 01 32 00 00 00 00 00 00",
            bc1, bc2, "142008FE: 01 01 00 00 00 00 00 00"}));
        QCOMPARE(reg.count(), 2);
        QCOMPARE(reg[0][1].value<uint16_t>(), uint16_t(2));
        QCOMPARE(reg[0][2].value<uint32_t>(), 0x3F000000u);
        QCOMPARE(reg[1][2].value<uint32_t>(), 0x3F99999Au);
        QCOMPARE(b.unit.levelHistory, QList<int>({3, 0}));
        QCOMPARE(b.can.run_command(), CMD_STOP);
        // A finished job leaves the transport idle: no late time-out, and the
        // presence ping may start the next read at once.
        QVERIFY(!b.can.run_busy());
        QVERIFY(!b.can.recTimer().isActive());
    }

    void writeJobs_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<int>("commits");
        // Written in ascending register order whatever the insertion order.
        QTest::newRow("write and commit") << int(CMD_WRITE_COMMIT) << QStringList({"0:2:7", "0:5:1", "3:0:0"}) << 1;
        QTest::newRow("write") << int(CMD_WRITE) << QStringList({"0:2:7", "0:5:1"}) << 0;
        QTest::newRow("commit") << int(CMD_COMMIT) << QStringList({"3:0:0"}) << 1;
    }

    void writeJobs()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, requests);
        QFETCH(int, commits);
        Bench b(1);
        QSignalSpy done(&b.can, &CanRegisterTask::s_register_done);
        QMap<quint32, quint32> map;
        map.insert(5, 1);
        map.insert(2, 7);
        if (kind == CMD_WRITE_COMMIT)
            b.can.register_write_commit(1, map);
        else if (kind == CMD_WRITE)
            b.can.register_write(1, map);
        else
            b.can.register_commit(1);
        QVERIFY(done.wait(5000));
        QCOMPARE(b.registerRequests(), requests);
        QCOMPARE(b.unit.commits, commits);
        QCOMPARE(b.unit.levelHistory, QList<int>({3, 0}));
        if (kind == CMD_WRITE_COMMIT) {
            const QString ack = "142007FE: 01 32 00 00 00 00 00 00";
            QCOMPARE(frameTexts(b.can.transportFrames()),
                     QStringList({"142008FE: 01 01 03 00 00 00 00 00", "142007FE: 01 06 00 02 07 00 00 00", ack,
                                  "142007FE: 01 06 00 05 01 00 00 00", ack,
                                  // the commit's echo is no register answer, so it gets no 0x32
                                  "142007FE: 01 06 03 00 00 00 00 00", "142008FE: 01 01 00 00 00 00 00 00"}));
            QCOMPARE(b.unit.registers.value(2), 7u);
            QCOMPARE(b.unit.registers.value(5), 1u);
        }
    }

    void wideRegisterIdsGoOutAsLowByte()
    {
        Bench b(1);
        b.unit.registers = {{4, 11}};
        QSignalSpy done(&b.can, &CanRegisterTask::s_register_done);
        b.can.register_read(1, {0x104});
        QVERIFY(done.wait(5000));
        QCOMPARE(b.registerRequests(), QStringList{"1:4:0"});
    }

    void newJobAbortsRunningOne()
    {
        Bench b(1);
        b.unit.registers = {{9, 99}};
        QSignalSpy done(&b.can, &CanRegisterTask::s_register_done);
        QMap<quint32, quint32> map{{1, 1}, {2, 2}, {3, 3}};
        b.can.register_write_commit(1, map);
        QCOMPARE(b.can.run_command(), CMD_WRITE_COMMIT);
        b.can.register_read(1, {9});
        QCOMPARE(b.can.run_command(), CMD_READ);
        QVERIFY(done.wait(5000));
        QCOMPARE(done.count(), 1);
        QCOMPARE(b.registerRequests(), QStringList{"1:9:0"});
        QCOMPARE(b.unit.commits, 0);
    }

    void emptyJobSendsNothing()
    {
        RecordingCan can;
        QSignalSpy done(&can, &CanRegisterTask::s_register_done);
        can.register_read(1, {});
        can.register_write_commit(1, {});
        QVERIFY(can.sent.isEmpty());
        QCOMPARE(can.run_command(), CMD_STOP);
        QCOMPARE(done.count(), 0);
    }

    void holdFreezesJobs()
    {
        RecordingCan can;
        QSignalSpy stop(&can, &CanRegisterTask::s_register_stop);
        can.run_hold(true);
        QVERIFY(can.run_held());
        QVERIFY(can.run_busy());
        can.register_read(1, {2});
        can.register_commit(1);
        QVERIFY(can.sent.isEmpty());
        can.run_hold(false);
        QCOMPARE(stop.count(), 1);
        QVERIFY(!can.run_busy());
    }

    void busyWhileTransportWaits()
    {
        RecordingCan can;
        can.register_request_read(1, 2);
        QCOMPARE(can.run_command(), CMD_STOP);
        QVERIFY(can.run_busy());
        can.feedMessage(7, 1, QByteArray("\x82\x02\x01\x00\x00\x00", 6));
        QVERIFY(!can.run_busy());
    }

    // One lost reply must not stall every later job: the reply time-out ends
    // the job through step_timeout and run_stop, and the next read runs.
    void lostReplyEndsJob()
    {
        Bench b(1);
        b.unit.registers = {{2, 5}, {3, 6}};
        b.unit.dropRegisterReplies = 1;
        QSignalSpy stop(&b.can, &CanRegisterTask::s_register_stop);
        QSignalSpy done(&b.can, &CanRegisterTask::s_register_done);
        b.can.register_read(1, {2, 3});
        QTRY_COMPARE_WITH_TIMEOUT(b.registerRequests().size(), 1, 3000);
        QVERIFY(b.can.replyTimer().isActive());
        QVERIFY(b.can.run_busy());
        b.can.get_reply_timeout(); // what the timer does when it expires
        QCOMPARE(stop.count(), 1);
        QCOMPARE(b.can.run_command(), CMD_STOP);
        QVERIFY(!b.can.run_busy());

        b.can.register_read(1, {3});
        QVERIFY(done.wait(5000));
        QCOMPARE(b.registerRequests().last(), QString("1:3:0"));
    }

    void failedStepsStopTheJob_data()
    {
        QTest::addColumn<bool>("refuseLevel");
        QTest::addColumn<bool>("shortReply");
        QTest::addColumn<int>("registerRequests");
        QTest::newRow("level refused") << true << false << 0;
        QTest::newRow("short register reply") << false << true << 1;
    }

    void failedStepsStopTheJob()
    {
        QFETCH(bool, refuseLevel);
        QFETCH(bool, shortReply);
        QFETCH(int, registerRequests);
        Bench b(1);
        b.unit.registers = {{2, 5}, {3, 6}};
        b.unit.refuseLevel = refuseLevel;
        b.unit.shortRegisterReply = shortReply;
        QSignalSpy stop(&b.can, &CanRegisterTask::s_register_stop);
        QSignalSpy reg(&b.can, &can_mfm_transport::s_register);
        b.can.register_read(1, {2, 3});
        QVERIFY(stop.wait(5000));
        QCOMPARE(b.registerRequests().size(), registerRequests);
        QCOMPARE(reg.count(), 0);
        QCOMPARE(b.can.run_command(), CMD_STOP);
    }

    // How each job ended, as whoever waits for it learns: once per job that
    // sent something, with its node, command, result and positive answers.
    void jobEnds_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("ends"); // "node:command:result:answers" of each end, in order
        const int R = CMD_READ, WC = CMD_WRITE_COMMIT;
        auto end = [](int cmd, int result, int answers) {
            return QString::asprintf("1:%d:%d:%d", cmd, result, answers);
        };
        QTest::newRow("read answered") << "read" << end(R, CanRegisterTask::JobDone, 2);
        QTest::newRow("read of registers the unit lacks") << "read unknown" << end(R, CanRegisterTask::JobRefused, 0);
        QTest::newRow("read, level refused") << "level refused" << end(R, CanRegisterTask::JobRefused, 0);
        QTest::newRow("write and commit answered") << "write" << end(WC, CanRegisterTask::JobDone, 2);
        QTest::newRow("commit refused") << "commit refused" << end(WC, CanRegisterTask::JobRefused, 2);
        QTest::newRow("commit unanswered") << "commit ignored" << end(WC, CanRegisterTask::JobNoAnswer, 2);
        QTest::newRow("write cut by a read") << "write then read"
                                             << end(WC, CanRegisterTask::JobInterrupted, 0) + " "
                                                    + end(R, CanRegisterTask::JobDone, 1);
        QTest::newRow("write frozen by the hold") << "hold" << end(WC, CanRegisterTask::JobInterrupted, 0);
        QTest::newRow("nothing to write") << "empty" << QString();
    }

    void jobEnds()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, ends);
        Bench b(1);
        b.unit.registers = {{2, 5}, {3, 6}};
        QStringList seen;
        connect(&b.can, &CanRegisterTask::s_register_job_end, &b.can,
                [&](uint8_t TA, int command, int result, int answers) {
                    // The task is idle again when its end is told.
                    QCOMPARE(b.can.run_command(), scenario == "write then read" && seen.isEmpty() ? CMD_READ
                                                                                                  : CMD_STOP);
                    seen << QString::asprintf("%d:%d:%d:%d", TA, command, result, answers);
                });
        const QMap<quint32, quint32> values{{2, 7}, {3, 8}};
        b.unit.refuseLevel = scenario == "level refused";
        b.unit.refuseCommit = scenario == "commit refused";
        b.unit.ignoreCommit = scenario == "commit ignored";
        if (scenario == "read" || scenario == "level refused")
            b.can.register_read(1, {2, 3});
        else if (scenario == "read unknown")
            b.can.register_read(1, {40, 41});
        else if (scenario == "empty")
            b.can.register_write_commit(1, {});
        else
            b.can.register_write_commit(1, values);
        if (scenario == "write then read") {
            b.can.register_read(1, {2});
        } else if (scenario == "hold") {
            b.can.run_hold(true);
            b.can.run_hold(false);
            // The frozen job's level request can never be answered now: it
            // must not keep the presence ping waiting.
            QVERIFY(!b.can.run_busy());
        } else if (scenario == "commit ignored") {
            QTRY_COMPARE_WITH_TIMEOUT(b.can.run_step(), 2, 5000);
            QVERIFY(b.can.replyTimer().isActive());
            b.can.get_reply_timeout(); // what the timer does when it expires
        }
        const QStringList want = ends.isEmpty() ? QStringList() : ends.split(' ');
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), want.size(), 5000);
        QCOMPARE(seen, want);
        QTRY_VERIFY_WITH_TIMEOUT(!b.can.run_busy(), 5000);
    }

    // A unit that demands the challenge answer before level 3 still serves the job.
    void challengeBeforeLevel3()
    {
        Bench b(0x33);
        b.unit.requireChallenge = true;
        b.unit.registers = {{2, 42}};
        QSignalSpy done(&b.can, &CanRegisterTask::s_register_done);
        b.can.register_read(0x33, {2});
        QVERIFY(done.wait(5000));
        QVERIFY(!b.unit.challengeAnswer.isEmpty());
        QCOMPARE(b.unit.levelHistory, QList<int>({3, 0}));
        QCOMPARE(b.registerRequests(), QStringList{"1:2:0"});
    }

    // The unit also speaks QCanMsg through queued connections, the way an
    // adapter on a serial line hands frames around.
    void queuedFramePath()
    {
        QCanMsg::registerMetaType();
        RecordingCan can;
        SimUnit unit(0x2C);
        unit.registers = {{10, 0xFFFFFF88}};
        can.forward = [&](const can_msg_t &f) {
            QMetaObject::invokeMethod(&unit, "receiveCanMsg", Qt::QueuedConnection, Q_ARG(QCanMsg, QCanMsg(f)));
        };
        connect(&unit, &SimUnit::canMsgOut, &can, [&](const QCanMsg &m) { can.feed(m.toCanMsg()); },
                Qt::QueuedConnection);
        QSignalSpy done(&can, &CanRegisterTask::s_register_done);
        can.readRegisterQ44Main();
        QVERIFY(done.wait(10000));
        QCOMPARE(can.m_reg_q44main.m_timezone.get(), 0xFFFFFF88u);
        QVERIFY(can.m_reg_q44main.m_parsed);
    }
};

QTEST_GUILESS_MAIN(TestRegisterTask)
#include "tst_registertask.moc"
