#include "support/can/recordingcan.h"

#include <QSignalSpy>
#include <QtTest>

// Segmented transport, both sides, driven through their tick and time-out
// slots so nothing waits on the wall clock.
class TestMfmTransport : public QObject
{
    Q_OBJECT

    static QByteArray pattern(int n)
    {
        QByteArray b(n, '\0');
        for (int i = 0; i < n; ++i)
            b[i] = char((i * 7 + 3) & 0xFF);
        return b;
    }

    static constexpr uint8_t kUnit = 0x2B;
    static uint32_t unitId(uint32_t service) { return 0x14200000u | service << 8 | kUnit; }

    // Runs one whole message through the send side: the unit answers the
    // first frame with 0x30 and the last frame with 0x32. Returns the frames.
    static QList<can_msg_t> sendWhole(RecordingCan &can, const QByteArray &data)
    {
        const int start = can.sent.size();
        can.mfm_tx_start(can.make_transport_id(6), kUnit, reinterpret_cast<const uint8_t *>(data.constData()),
                         uint16_t(data.size()));
        can.mfm_tx_tick();
        if (can.txState() == can_mfm_send_transport::TX_WAIT_FIRST_FC) {
            can.feed(canFrame(unitId(6), {0xFE, 0x30}));
            for (int guard = 0; guard < 2000 && can.txState() != can_mfm_send_transport::TX_WAIT_FINAL_FC; ++guard)
                can.mfm_tx_tick();
        }
        can.feed(canFrame(unitId(6), {0xFE, 0x32}));
        can.mfm_tx_tick(); // 4 -> 5
        can.mfm_tx_tick(); // 5 -> 6, reported
        return can.sent.mid(start);
    }

private slots:
    void sendSizes_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("first");
        QTest::newRow("empty") << 0 << 1 << "142006FE: 2B 00 00 00 00 00 00 00";
        QTest::newRow("six") << 6 << 1 << "142006FE: 2B 06 03 0A 11 18 1F 26";
        QTest::newRow("seven") << 7 << 2 << "142006FE: 2B 10 07 03 0A 11 18 1F";
        QTest::newRow("max") << 4095 << 1 + 682 << "142006FE: 2B 1F FF 03 0A 11 18 1F";
    }

    void sendSizes()
    {
        QFETCH(int, length);
        QFETCH(int, frames);
        QFETCH(QString, first);
        RecordingCan can;
        can.detachServices();
        QSignalSpy done(&can, &can_mfm_send_transport::s_mfm_tx_done);
        const QByteArray data = pattern(length);
        const QList<can_msg_t> out = sendWhole(can, data);
        QCOMPARE(out.size(), frames);
        QCOMPARE(frameText(out.first()), first);

        // Reassemble what a receiver would see and check the sequence nibbles.
        QByteArray got;
        if (length <= 6) {
            got = QByteArray(reinterpret_cast<const char *>(out[0].data + 2), out[0].data[1] & 0x0F);
        } else {
            got = QByteArray(reinterpret_cast<const char *>(out[0].data + 3), 5);
            for (int i = 1; i < out.size(); ++i) {
                QCOMPARE(int(out[i].data[1]), 0x20 | (i & 0x0F));
                got.append(reinterpret_cast<const char *>(out[i].data + 2), std::min(6, length - got.size()));
            }
            // The last consecutive frame is zero beyond the message.
            const int tail = (length - 5) % 6;
            if (tail)
                for (int i = 2 + tail; i < 8; ++i)
                    QCOMPARE(int(out.last().data[i]), 0);
        }
        QCOMPARE(got, data);
        QCOMPARE(done.count(), 1);
        QCOMPARE(can.mfm_tx_success(), 1);
        QVERIFY(can.flags.count(1) == can.flags.size());
    }

    void sequenceWraps()
    {
        RecordingCan can;
        can.detachServices();
        const QList<can_msg_t> out = sendWhole(can, pattern(5 + 6 * 17));
        QCOMPARE(out.size(), 18);
        QCOMPARE(int(out[15].data[1]), 0x2F);
        QCOMPARE(int(out[16].data[1]), 0x20); // the 16th consecutive frame
        QCOMPARE(int(out[17].data[1]), 0x21);
    }

    void startGuards()
    {
        RecordingCan can;
        can.detachServices();
        uint8_t b[1] = {0};
        QCOMPARE(can.mfm_tx_start(0, kUnit, b, 4096), -3);
        QCOMPARE(can.mfm_tx_finished(), -1);
        QCOMPARE(can.mfm_tx_start(0, kUnit, b, 1), 1);
        QCOMPARE(can.txTickTimer().remainingTime() > 50, true); // first frame after 100 ms
        QCOMPARE(can.txSendTimer().interval(), 30000);
        QCOMPARE(can.mfm_tx_start(0, kUnit, b, 1), -2);
        QCOMPARE(can.mfm_tx_start(0, 0x2C, b, 1), -1);
        QVERIFY(can.sent.isEmpty());
    }

    void flowControlOutcomes_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<quint32>("fcId");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("success");
        QTest::addColumn<int>("frames");
        // 0x32 to the first frame ends the transfer at once, successfully.
        QTest::newRow("accept first") << 20 << unitId(6) << 0x32 << 4 << 1 << 1;
        QTest::newRow("refuse first") << 20 << unitId(6) << 0x31 << 3 << 0 << 1;
        QTest::newRow("odd parameter") << 20 << unitId(6) << 0x35 << 5 << 0 << 1;
        QTest::newRow("other service") << 20 << unitId(7) << 0x30 << 8 << 0 << 1;
        QTest::newRow("refuse single") << 3 << unitId(6) << 0x31 << 3 << 0 << 1;
        QTest::newRow("accept single") << 3 << unitId(6) << 0x32 << 4 << 1 << 1;
    }

    void flowControlOutcomes()
    {
        QFETCH(int, length);
        QFETCH(quint32, fcId);
        QFETCH(int, code);
        QFETCH(int, result);
        QFETCH(int, success);
        QFETCH(int, frames);
        RecordingCan can;
        can.detachServices();
        QSignalSpy done(&can, &can_mfm_send_transport::s_mfm_tx_done);
        const QByteArray data = pattern(length);
        can.mfm_tx_start(can.make_transport_id(6), kUnit, reinterpret_cast<const uint8_t *>(data.constData()),
                         uint16_t(length));
        can.mfm_tx_tick();
        const can_msg_t fc = canFrame(fcId, {0xFE, uint8_t(code)});
        QCOMPARE(can.mfm_tx_flow_control(&fc), 1);
        for (int i = 0; i < 4; ++i)
            can.mfm_tx_tick();
        QCOMPARE(done.count(), 1);
        QCOMPARE(can.mfm_tx_result(), result);
        QCOMPARE(can.mfm_tx_success(), success);
        QCOMPARE(can.sent.size(), frames);
    }

    void flowControlNotOurs()
    {
        RecordingCan can;
        can.detachServices();
        uint8_t b[10] = {};
        can.mfm_tx_start(can.make_transport_id(6), kUnit, b, 10);
        can.mfm_tx_tick();
        const can_msg_t fromOther = canFrame(0x14200600 | 0x2C, {0xFE, 0x30});
        const can_msg_t toOther = canFrame(unitId(6), {0x01, 0x30});
        const can_msg_t notFc = canFrame(unitId(6), {0xFE, 0x21});
        QCOMPARE(can.mfm_tx_flow_control(&fromOther), 0);
        QCOMPARE(can.mfm_tx_flow_control(&toOther), 0);
        QCOMPARE(can.mfm_tx_flow_control(&notFc), 0);
        QCOMPARE(can.mfm_tx_flow_control(nullptr), 0);
        can.mfm_tx_tick();
        QCOMPARE(can.txState(), int(can_mfm_send_transport::TX_WAIT_FIRST_FC));
    }

    void sendTimeout()
    {
        RecordingCan can;
        can.detachServices();
        QSignalSpy timeout(&can, &can_mfm_send_transport::s_mfm_tx_timeout);
        uint8_t b[10] = {};
        can.mfm_tx_start(can.make_transport_id(8), kUnit, b, 10);
        can.mfm_tx_tick();
        can.mfm_tx_timeout();
        QCOMPARE(timeout.count(), 1);
        QCOMPARE(can.mfm_tx_finished(), -1);

        // After a reported transfer the deadline passes silently.
        sendWhole(can, pattern(3));
        can.mfm_tx_timeout();
        QCOMPARE(timeout.count(), 1);
        QCOMPARE(can.mfm_tx_success(), 1);
    }

    void receiveSingleFrames_data()
    {
        QTest::addColumn<int>("announced");
        QTest::addColumn<int>("stored");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("six") << 6 << 6;
        QTest::newRow("claims nine") << 9 << 6;
    }

    void receiveSingleFrames()
    {
        QFETCH(int, announced);
        QFETCH(int, stored);
        RecordingCan can;
        can.detachServices();
        QSignalSpy done(&can, &can_mfm_rec_transport::s_mfm_rec_done);
        QCOMPARE(can.mfm_rec_arm(), 1);
        QCOMPARE(can.mfm_rec_arm(), -1);
        const can_msg_t f = canFrame(unitId(7), {0xFE, uint8_t(announced), 1, 2, 3, 4, 5, 6});
        QCOMPARE(can.mfm_rec_frame(&f), 1);
        QCOMPARE(done.count(), 1);
        uint32_t id = 0;
        uint8_t buf[16] = {};
        QCOMPARE(int(can.mfm_rec_get(&id, buf, sizeof buf)), stored);
        QCOMPARE(id, unitId(7));
        if (stored)
            QCOMPARE(int(buf[stored - 1]), stored);
        QVERIFY(!can.recTimer().isActive());
    }

    void receiveSegmented()
    {
        RecordingCan can;
        can.detachServices();
        QSignalSpy done(&can, &can_mfm_rec_transport::s_mfm_rec_done);
        can.mfm_rec_arm();
        // 17 bytes: first frame with 5, then 6 and 6.
        const can_msg_t ff = canFrame(unitId(1), {0xFE, 0x10, 17, 0, 1, 2, 3, 4});
        QCOMPARE(can.mfm_rec_frame(&ff), 0);
        QCOMPARE(frameTexts(can.sent), QStringList{"142001FE: 2B 30 00 00 00 00 00 00"});
        QCOMPARE(can.flags, QList<int>{1});
        QCOMPARE(can.recTimer().interval(), 30000);
        QVERIFY(can.recTimer().isActive());

        const can_msg_t wrongSeq = canFrame(unitId(1), {0xFE, 0x22, 9, 9, 9, 9, 9, 9});
        QCOMPARE(can.mfm_rec_frame(&wrongSeq), 0);
        const can_msg_t otherService = canFrame(unitId(7), {0xFE, 0x21, 9, 9, 9, 9, 9, 9});
        QCOMPARE(can.mfm_rec_frame(&otherService), 0);
        const can_msg_t cf1 = canFrame(unitId(1), {0xFE, 0x21, 5, 6, 7, 8, 9, 10});
        QCOMPARE(can.mfm_rec_frame(&cf1), 0);
        uint32_t id = 0;
        uint8_t buf[32] = {};
        QCOMPARE(int(can.mfm_rec_get(&id, buf, sizeof buf)), 0); // not complete yet
        const can_msg_t cf2 = canFrame(unitId(1), {0xFE, 0x22, 11, 12, 13, 14, 15, 16});
        QCOMPARE(can.mfm_rec_frame(&cf2), 1);
        QCOMPARE(done.count(), 1);
        QCOMPARE(int(can.mfm_rec_get(&id, buf, sizeof buf)), 17);
        for (int i = 0; i < 17; ++i)
            QCOMPARE(int(buf[i]), i);
        // A smaller buffer receives only what fits.
        QCOMPARE(int(can.mfm_rec_get(&id, buf, 4)), 4);
        // A stray frame after completion repeats the completion.
        QCOMPARE(can.mfm_rec_frame(&wrongSeq), 1);
        QCOMPARE(done.count(), 2);
    }

    void receiveRefusals()
    {
        RecordingCan can;
        can.detachServices();
        const can_msg_t f = canFrame(unitId(7), {0xFE, 0x01, 1});
        QCOMPARE(can.mfm_rec_frame(&f), -2); // not armed
        can.mfm_rec_arm();
        QCOMPARE(can.mfm_rec_frame(nullptr), -2);
        const can_msg_t other = canFrame(unitId(7), {0x01, 0x01, 1});
        QCOMPARE(can.mfm_rec_frame(&other), -1);
        QVERIFY(!can.recTimer().isActive()); // only frames for us start the clock
        uint32_t id = 5;
        uint8_t buf[4];
        QCOMPARE(int(can.mfm_rec_get(nullptr, buf, 4)), -1);
        QCOMPARE(int(can.mfm_rec_get(&id, nullptr, 4)), -1);
        QCOMPARE(id, 0u);
        QCOMPARE(int(can.mfm_rec_get(&id, buf, 0)), -1);
        can.mfm_rec_reset();
        QCOMPARE(can.mfm_rec_state(), 5);
        QCOMPARE(can.mfm_rec_complete(), -1);
    }

    void flowControlToArmedReceiverTimesOut()
    {
        RecordingCan can;
        can.detachServices();
        QSignalSpy timeout(&can, &can_mfm_rec_transport::s_mfm_rec_timeout);
        can.mfm_rec_arm();
        const can_msg_t fc = canFrame(unitId(8), {0xFE, 0x32});
        QCOMPARE(can.mfm_rec_frame(&fc), 0);
        QCOMPARE(can.mfm_rec_state(), 4);
        QVERIFY(can.recTimer().isActive());
        QCOMPARE(can.recTimer().interval(), 30000);
        can.mfm_rec_timeout();
        QCOMPARE(timeout.count(), 1);
        QCOMPARE(can.mfm_rec_state(), 5);

        // A complete message never times out.
        can.mfm_rec_arm();
        const can_msg_t sf = canFrame(unitId(7), {0xFE, 0x01, 1});
        can.mfm_rec_frame(&sf);
        can.mfm_rec_timeout();
        QCOMPARE(timeout.count(), 1);
        QCOMPARE(can.mfm_rec_complete(), 1);
    }

    void firstFrameRestartsMessage()
    {
        RecordingCan can;
        can.detachServices();
        can.mfm_rec_arm();
        const can_msg_t ff1 = canFrame(unitId(1), {0xFE, 0x10, 20, 1, 1, 1, 1, 1});
        can.mfm_rec_frame(&ff1);
        const can_msg_t ff2 = canFrame(unitId(1), {0xFE, 0x10, 4, 7, 8, 9, 10, 0});
        QCOMPARE(can.mfm_rec_frame(&ff2), 1); // five bytes or fewer complete at once
        uint32_t id;
        uint8_t buf[8];
        QCOMPARE(int(can.mfm_rec_get(&id, buf, 8)), 4);
        QCOMPARE(int(buf[0]), 7);
    }
};

QTEST_GUILESS_MAIN(TestMfmTransport)
#include "tst_mfmtransport.moc"
