#include "support/can/recordingcan.h"
#include "support/can/simunit.h"
#include "support/bytes.h"

#include <QSignalSpy>
#include <QtTest>

#include <openssl/sha.h>

namespace {
constexpr uint8_t kUnit = 0x2B;


QByteArray words(std::initializer_list<uint32_t> ws)
{
    QByteArray b;
    for (uint32_t w : ws)
        b += testsupport::le32Bytes(w);
    return b;
}

QByteArray bytes(std::initializer_list<uint8_t> bs)
{
    QByteArray b;
    for (uint8_t x : bs)
        b.append(char(x));
    return b;
}

// Index-list reply: kind 1, marker 7, sequence, L, E, W1, W2, first, last.
QByteArray listReply(uint8_t seq, uint32_t L, uint32_t W1, uint32_t W2)
{
    return bytes({1, 7, seq}) + words({L, 0, W1, W2, 4, 9});
}

QByteArray chunk(uint8_t kind, uint8_t seq, uint32_t L, const QByteArray &data)
{
    return bytes({kind, 7, seq}) + testsupport::le32Bytes(L) + data;
}

// A chain wired to a simulated unit in both directions.
struct Bench {
    RecordingCan can;
    SimUnit unit{kUnit};
    Bench()
    {
        can.forward = [this](const can_msg_t &f) { unit.receiveFrame(f); };
        QObject::connect(&unit, &SimUnit::frameOut, &can, [this](const can_msg_t &f) { can.feed(f); });
    }
};
} // namespace

class TestMfmServices : public QObject
{
    Q_OBJECT
private slots:
    void requestPrologue()
    {
        RecordingCan can;
        can.register_request_read(kUnit, 0x11);
        QCOMPARE(frameTexts(can.sent), QStringList({"0C4FFFFE: 00 00 00 00 00 00 00 01",
                                                    "0C4FFFFE: 00 00 00 00 00 00 00 02",
                                                    "142007FE: 2B 06 01 11 00 00 00 00"}));
        QCOMPARE(can.flags, QList<int>({1, 1, 1}));
        QVERIFY(can.mfm_pending());
        QVERIFY(!can.mfm_idle());
        QCOMPARE(can.mfm_rec_state(), 1);

        can.sent.clear();
        can.register_request_write(kUnit, 0x05, 0xA1B2C3D4);
        can.register_request_commit(kUnit);
        can.register_request(kUnit, 0x01, 0xFF, 0x07, 0);
        QCOMPARE(frameTexts(can.transportFrames()), QStringList({"142007FE: 2B 06 00 05 D4 C3 B2 A1",
                                                                 "142007FE: 2B 06 03 00 00 00 00 00",
                                                                 "142007FE: 2B 06 FD 07 00 00 00 00"}));
    }

    void registerReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("registers");
        QTest::addColumn<int>("nacks");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("timeouts");
        QTest::newRow("positive") << bytes({0x82, 0x11, 0x78, 0x56, 0x34, 0x12}) << "142007FE: 2B 32 00 00 00 00 00 00"
                                  << 1 << 0 << 1 << 0;
        QTest::newRow("negative") << bytes({0xC2, 0x11, 0, 0, 0, 0}) << "142007FE: 2B 32 00 00 00 00 00 00" << 0 << 1
                                  << 1 << 0;
        QTest::newRow("not an answer") << bytes({0x01, 0x11, 0, 0, 0, 0}) << "" << 0 << 0 << 1 << 0;
        // Too short to hold a value: refused, never read past its end.
        QTest::newRow("short") << bytes({0x82, 0x11, 0x78}) << "142007FE: 2B 31 00 00 00 00 00 00" << 0 << 0 << 0
                               << 1;
    }

    void registerReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, answer);
        QFETCH(int, registers);
        QFETCH(int, nacks);
        QFETCH(int, next);
        QFETCH(int, timeouts);
        RecordingCan can;
        QSignalSpy reg(&can, &can_mfm_transport::s_register);
        QSignalSpy nack(&can, &can_mfm_transport::s_register_nack);
        QSignalSpy stepNext(&can, &can_mfm_transport::step_next);
        QSignalSpy stepTimeout(&can, &can_mfm_transport::step_timeout);
        can.register_request_read(kUnit, 0x11);
        can.sent.clear();
        can.feedMessage(7, kUnit, reply);
        QCOMPARE(frameTexts(can.sent).join('|'), answer);
        QCOMPARE(reg.count(), registers);
        if (registers) {
            QCOMPARE(reg[0][0].value<uint8_t>(), kUnit);
            QCOMPARE(reg[0][1].value<uint16_t>(), uint16_t(0x11));
            QCOMPARE(reg[0][2].value<uint32_t>(), 0x12345678u);
        }
        QCOMPARE(nack.count(), nacks);
        QCOMPARE(stepNext.count(), next);
        QCOMPARE(stepTimeout.count(), timeouts);
        QVERIFY(!can.mfm_pending());
        QVERIFY(!can.replyTimer().isActive());
    }

    void replyFromOtherNodeIsDropped()
    {
        RecordingCan can;
        QSignalSpy reg(&can, &can_mfm_transport::s_register);
        can.register_request_read(kUnit, 2);
        can.sent.clear();
        can.feedMessage(7, 0x2D, bytes({0x82, 2, 1, 0, 0, 0}));
        QVERIFY(can.sent.isEmpty());
        QCOMPARE(reg.count(), 0);
        QVERIFY(can.mfm_pending());
        QVERIFY(can.replyTimer().isActive());
    }

    // A request whose reply never comes is given up after the reply time-out,
    // through the same path as every failed step.
    void lostReplyTimesOut()
    {
        RecordingCan can;
        QSignalSpy stepTimeout(&can, &can_mfm_transport::step_timeout);
        can.register_request_read(kUnit, 2);
        QVERIFY(can.replyTimer().isActive());
        QCOMPARE(can.replyTimer().interval(), can_mfm_transport::REPLY_TIMEOUT_MS);
        QVERIFY(can_mfm_transport::REPLY_TIMEOUT_MS >= 1000);
        QVERIFY(can_mfm_transport::REPLY_TIMEOUT_MS < MFM_TRANSFER_TIMEOUT_MS);
        QVERIFY(!can.mfm_idle());
        can.get_reply_timeout();
        QCOMPARE(stepTimeout.count(), 1);
        QVERIFY(!can.mfm_pending());
        QVERIFY(can.mfm_idle());

        // The mode switches, whose unit may reboot without a word, are guarded too.
        can.enterBootloader(kUnit);
        QVERIFY(can.replyTimer().isActive());
    }

    void optionService()
    {
        RecordingCan can;
        QSignalSpy option(&can, &can_mfm_transport::s_option);
        can.option_request_write(kUnit, 3, 0x1234);
        QCOMPARE(frameText(can.sent.last()), QString("14201CFE: 2B 06 00 03 34 12 00 00"));
        can.feedMessage(28, kUnit, bytes({0x82, 3, 0x34, 0x12, 0, 0}));
        uint32_t value = 0;
        QCOMPARE(int(can.option_result(&value)), 0x80);
        QCOMPARE(value, 0x1234u);
        QCOMPARE(option.count(), 1);

        // A unit's own option request is answered with 0x22 and reported all the same.
        can.option_request_read(kUnit, 4);
        can.sent.clear();
        can.feedMessage(28, kUnit, bytes({0x01, 4, 9, 0, 0, 0}));
        QCOMPARE(frameTexts(can.sent), QStringList{"14201CFE: 2B 06 22 00 00 00 00 00"});
        QCOMPARE(option.count(), 2);
        QCOMPARE(option[1][1].value<uchar>(), uchar(1));
        QCOMPARE(option[1][4].value<uint>(), 9u);
    }

    void versionReplies()
    {
        RecordingCan can;
        QSignalSpy valid(&can, &can_mfm_transport::s_getVersionValid);
        can.getVersion(kUnit);
        QCOMPARE(frameText(can.sent.last()), QString("142000FE: 2B 00 00 00 00 00 00 00"));
        can.sent.clear();
        can.feedMessage(1, kUnit, words({0x0101, 0x2A2B2C2D, 3, 0x0205}));
        QCOMPARE(frameTexts(can.sent), QStringList({"142001FE: 2B 30 00 00 00 00 00 00",
                                                    "142001FE: 2B 32 00 00 00 00 00 00"}));
        QCOMPARE(valid.count(), 1);
        QVERIFY(can.m_version.valid);
        QCOMPARE(can.m_version.BL, 0x0101u);
        QCOMPARE(can.m_version.DATE, 0x2A2B2C2Du);
        QCOMPARE(can.m_version.PCB, 3u);
        QCOMPARE(can.m_version.FW, 0x0205u);

        // A reply shorter than its layout is refused and leaves the record invalid.
        can.getVersionExtended(kUnit);
        can.sent.clear();
        can.feedMessage(22, kUnit, words({1, 2, 3, 4}));
        QCOMPARE(frameText(can.sent.last()), QString("142016FE: 2B 31 00 00 00 00 00 00"));
        QVERIFY(!can.m_version_ext.valid);
        can.getVersionExtended(kUnit);
        can.feedMessage(22, kUnit, words({1, 2, 3, 4, 5, 6, 7, 8}));
        QVERIFY(can.m_version_ext.valid);
        QCOMPARE(can.m_version_ext.FW, 5u);
        QCOMPARE(can.m_version_ext.D3, 8u);
    }

    // Replies shorter than their layout are refused on their own service;
    // nothing is read past their end and nothing is reported.
    void shortRepliesRefused_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("version") << 1 << QByteArray(15, '\x01');
        QTest::newRow("extended version") << 22 << QByteArray(31, '\x01');
        QTest::newRow("option") << 28 << bytes({0x82, 3, 1, 2, 3});
        QTest::newRow("challenge") << 9 << bytes({1, 2, 3});
    }

    void shortRepliesRefused()
    {
        QFETCH(int, service);
        QFETCH(QByteArray, reply);
        RecordingCan can;
        QSignalSpy version(&can, &can_mfm_transport::s_getVersionValid);
        QSignalSpy versionExt(&can, &can_mfm_transport::s_getVersionExtendedValid);
        QSignalSpy option(&can, &can_mfm_transport::s_option);
        can.getVersion(kUnit);
        can.sent.clear();
        can.feedMessage(uint32_t(service), kUnit, reply);
        // A segmented reply gets its 0x30 first; the refusal is the last word.
        QCOMPARE(frameText(can.sent.last()), QString::asprintf("1420%02XFE: 2B 31 00 00 00 00 00 00", service));
        QCOMPARE(version.count() + versionExt.count() + option.count(), 0);
        QVERIFY(!can.m_version.valid && !can.m_version_ext.valid);
        QCOMPARE(can.mfm_tx_finished(), -1); // no challenge answer under way
        QVERIFY(!can.mfm_pending());
    }

    // A listener may start the next request as soon as it hears of a reply;
    // that request must stay pending and guarded.
    void listenerStartsNextRequest_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("version") << 1 << words({1, 2, 3, 4});
        QTest::newRow("log list") << 6 << listReply(0, 20, 0, 8);
        QTest::newRow("log content") << 6 << chunk(7, 0, 3, "abc");
    }

    void listenerStartsNextRequest()
    {
        QFETCH(int, service);
        QFETCH(QByteArray, reply);
        RecordingCan can;
        const auto next = [&] { can.register_request_read(kUnit, 2); };
        connect(&can, &can_mfm_transport::s_getVersionValid, &can, next);
        connect(&can, &can_mfm_transport::s_logfile_list, &can, next);
        connect(&can, &can_mfm_transport::s_logfile_valid, &can, next);
        if (service == 1)
            can.getVersion(kUnit);
        else
            can.logfile_request(kUnit, reply.at(0) == 1 ? 0 : 4, 1);
        can.sent.clear();
        can.feedMessage(uint32_t(service), kUnit, reply);
        QCOMPARE(frameText(can.sent.last()), QString("142007FE: 2B 06 01 02 00 00 00 00"));
        QVERIFY(can.mfm_pending());
        QVERIFY(can.replyTimer().isActive());
    }

    // A transfer that runs out of time ends the step like a refused one.
    void transferTimeoutsEndTheStep_data()
    {
        QTest::addColumn<bool>("sendSide");
        QTest::newRow("no flow control") << true;
        QTest::newRow("reply left incomplete") << false;
    }

    void transferTimeoutsEndTheStep()
    {
        QFETCH(bool, sendSide);
        RecordingCan can;
        QSignalSpy stepTimeout(&can, &can_mfm_transport::step_timeout);
        QSignalSpy stepNext(&can, &can_mfm_transport::step_next);
        can.level_request(kUnit, 3);
        if (sendSide) {
            can.mfm_tx_tick();
            QVERIFY(can.txSendTimer().isActive());
            can.mfm_tx_timeout();
        } else {
            can.feed(canFrame(0x14200700u | kUnit, {0xFE, 0x10, 20, 0x82, 2, 0, 0, 0}));
            QVERIFY(can.recTimer().isActive());
            can.mfm_rec_timeout();
        }
        QCOMPARE(stepTimeout.count(), 1);
        QCOMPARE(stepNext.count(), 0);
        QVERIFY(!can.mfm_pending());
        QVERIFY(can.mfm_idle());
        QVERIFY(!can.txSendTimer().isActive() && !can.recTimer().isActive());
    }

    void modeSwitchReplies_data()
    {
        QTest::addColumn<int>("request");
        QTest::newRow("bootloader") << 2;
        QTest::newRow("application") << 4;
        QTest::newRow("bluetooth bootloader") << 24;
    }

    void modeSwitchReplies()
    {
        QFETCH(int, request);
        Bench b;
        QSignalSpy boot(&b.can, &can_mfm_transport::s_enterBootloader);
        QSignalSpy app(&b.can, &can_mfm_transport::s_enterApplication);
        QSignalSpy bt(&b.can, &can_mfm_transport::s_enterBluetoothBootloader);
        if (request == 2)
            b.can.enterBootloader(kUnit);
        else if (request == 4)
            b.can.enterApplication(kUnit);
        else
            b.can.enterBluetoothBootloader(kUnit);
        QCOMPARE(frameText(b.can.sent.last()), QString::asprintf("1420%02XFE: 2B 00 00 00 00 00 00 00", request));
        QSignalSpy &spy = request == 2 ? boot : (request == 4 ? app : bt);
        QVERIFY(spy.wait(2000));
        QCOMPARE(boot.count() + app.count() + bt.count(), 1);
        QVERIFY(!b.can.mfm_pending());
    }

    // The answer to a challenge is SHA-256 over the key and the challenge,
    // both little-endian, sent as a 32-byte segmented message on service 10.
    void challengeAnswer()
    {
        RecordingCan can;
        can.detachServices();
        connect(&can, &can_mfm_rec_transport::s_mfm_rec_done, &can, &can_mfm_transport::get_mfm_rec_done);
        const uint32_t challenge = 0x89ABCDEF;
        can.level_request(kUnit, 3);
        can.sent.clear();
        can.feedMessage(9, kUnit, testsupport::le32Bytes(challenge));
        QVERIFY(can.sent.isEmpty()); // the answer leaves on the send side's first tick
        can.mfm_tx_tick();
        can.feed(canFrame(0x14200A00u | kUnit, {0xFE, 0x30}));
        for (int i = 0; i < 8; ++i)
            can.mfm_tx_tick();
        const QList<can_msg_t> out = can.sent;
        QCOMPARE(out.size(), 6);
        QByteArray got(reinterpret_cast<const char *>(out[0].data + 3), 5);
        QCOMPARE(int(out[0].data[1]), 0x10);
        QCOMPARE(int(out[0].data[2]), 32);
        const int sizes[] = {6, 6, 6, 6, 3};
        for (int i = 1; i < 6; ++i) {
            QCOMPARE(out[i].id, 0x14200AFEu);
            QCOMPARE(int(out[i].data[1]), 0x20 | i);
            got.append(reinterpret_cast<const char *>(out[i].data + 2), sizes[i - 1]);
        }
        const QByteArray input = testsupport::le32Bytes(0x5e1b0d97) + testsupport::le32Bytes(challenge);
        unsigned char ref[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char *>(input.constData()), size_t(input.size()), ref);
        QCOMPARE(got.toHex(), QByteArray(reinterpret_cast<const char *>(ref), 32).toHex());
        QCOMPARE(SimUnit::expectedChallengeAnswer(challenge).toHex(), got.toHex());
    }

    void logListAndSize()
    {
        Bench b;
        b.can.run_hold(true); // the log download owns the link
        b.unit.logFirst = 3;
        b.unit.logLast = 17;
        b.unit.logs.insert(5, QByteArray(4321, 'x'));
        QSignalSpy list(&b.can, &can_mfm_transport::s_logfile_list);
        QSignalSpy size(&b.can, &can_mfm_transport::s_logfile_size_valid);
        QCOMPARE(b.can.logfile_list(kUnit), 1);
        QVERIFY(list.wait(3000));
        QVERIFY(b.can.m_log_list.valid);
        QCOMPARE(b.can.m_log_list.first, 3u);
        QCOMPARE(b.can.m_log_list.last, 17u);
        // Request: command 0, argument 1.
        QCOMPARE(frameText(b.unit.received.first()), QString("142006FE: 2B 10 0F 01 06 00 08 00"));

        b.can.logfile_size(kUnit, 5);
        QVERIFY(size.wait(3000));
        QCOMPARE(b.can.m_log_size.index, 5u);
        QCOMPARE(b.can.m_log_size.size, 4321u);
        QVERIFY(!b.can.m_log_list.valid); // every request clears the records
    }

    void logContent()
    {
        Bench b;
        b.can.run_hold(true);
        QByteArray content;
        for (int i = 0; i < 2500; ++i)
            content.append(char(i * 13));
        b.unit.logs.insert(2, content);
        QSignalSpy valid(&b.can, &can_mfm_transport::s_logfile_valid);
        b.can.logfile_read(kUnit, 2);
        QVERIFY(valid.wait(5000));
        QCOMPARE(b.can.m_log_content.bytes, content);
        QCOMPARE(b.can.m_log_content.argument, 2u);
        QCOMPARE(b.can.m_log_chunk.received, 2500u);
        QVERIFY(!b.can.mfm_pending());
        int accepted = 0;
        for (const auto &a : b.unit.finalAnswers)
            accepted += (a.first == 6 && a.second == 0x32);
        QCOMPARE(accepted, 3); // one per chunk
    }

    // With the link not lent out, the idle register task hears every step of
    // the log transfer; it must let a transfer it did not start run to its
    // end, and a register job afterwards must still run and end cleanly.
    void logContentUnheld_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("chunkSize");
        QTest::newRow("64 KiB") << 64 * 1024 << 4000;
        QTest::newRow("256 KiB, sequence wraps") << 256 * 1024 << 1000;
    }

    void logContentUnheld()
    {
        QFETCH(int, size);
        QFETCH(int, chunkSize);
        Bench b;
        QByteArray content(size, '\0');
        for (int i = 0; i < size; ++i)
            content[i] = char((i * 131) ^ (i >> 9));
        b.unit.logs.insert(1, content);
        b.unit.logLast = 1;
        b.unit.chunkSize = chunkSize;
        // Frames take a moment on a real line, so the transfer outlasts the
        // report of the delivered request.
        b.unit.replyDelayMs = 2;
        b.unit.registers = {{4, 0x1234}};
        QSignalSpy valid(&b.can, &can_mfm_transport::s_logfile_valid);
        QCOMPARE(b.can.logfile_read(kUnit, 1), 1);
        QTRY_VERIFY_WITH_TIMEOUT(valid.count() == 1, 20000);
        QCOMPARE(b.can.m_log_content.bytes.size(), content.size());
        QVERIFY(b.can.m_log_content.bytes == content);
        QVERIFY(!b.can.mfm_pending());

        QSignalSpy done(&b.can, &CanRegisterTask::s_register_done);
        QSignalSpy reg(&b.can, &can_mfm_transport::s_register);
        b.can.register_read(kUnit, {4});
        QTRY_VERIFY_WITH_TIMEOUT(done.count() == 1, 5000);
        QCOMPARE(reg.count(), 1);
        QCOMPARE(reg[0][2].value<uint32_t>(), 0x1234u);
        QCOMPARE(b.can.run_command(), CMD_STOP);
        QVERIFY(!b.can.run_busy());
    }

    // A unit announcing a length no log reaches fails the transfer at once.
    void logContentBounded()
    {
        Bench b;
        b.can.run_hold(true);
        b.unit.logs.insert(1, QByteArray(100, 'a'));
        b.unit.logLengthOverride = can_mfm_transport::LOG_CONTENT_LIMIT + 1;
        QSignalSpy valid(&b.can, &can_mfm_transport::s_logfile_valid);
        b.can.logfile_read(kUnit, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!b.unit.finalAnswers.isEmpty() && b.unit.finalAnswers.last().second == 0x31, 3000);
        QCOMPARE(valid.count(), 0);
        QVERIFY(!b.can.m_log_content.valid);
        QVERIFY(b.can.m_log_content.bytes.isEmpty());
        QVERIFY(!b.can.mfm_pending());
    }

    void logRepliesRefused_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("bad marker") << (bytes({1, 6, 0}) + words({20, 0, 0, 8, 1, 2}));
        QTest::newRow("too short for a header") << bytes({7, 7, 0, 5});
        QTest::newRow("command reply without words") << (bytes({1, 7, 0}) + testsupport::le32Bytes(20) + bytes({0, 0}));
        QTest::newRow("list cut short") << (bytes({1, 7, 0}) + words({20, 0, 0, 8}));
        QTest::newRow("list with wrong W2") << listReply(0, 20, 0, 9);
        QTest::newRow("list with wrong L") << listReply(0, 21, 0, 8);
        QTest::newRow("list with sequence 1") << listReply(1, 20, 0, 8);
        QTest::newRow("unknown command echo") << (bytes({1, 7, 0}) + words({20, 9, 0, 8, 1, 2}));
        QTest::newRow("unknown kind") << chunk(3, 0, 10, "abc");
        QTest::newRow("first chunk not 0") << chunk(7, 1, 10, "abcde");
    }

    void logRepliesRefused()
    {
        QFETCH(QByteArray, reply);
        RecordingCan can;
        QSignalSpy list(&can, &can_mfm_transport::s_logfile_list);
        QSignalSpy valid(&can, &can_mfm_transport::s_logfile_valid);
        can.logfile_request(kUnit, 0, 1);
        can.sent.clear();
        can.feedMessage(6, kUnit, reply);
        QCOMPARE(frameText(can.sent.last()), QString("142006FE: 2B 31 00 00 00 00 00 00"));
        QCOMPARE(list.count() + valid.count(), 0);
        QVERIFY(!can.m_log_list.valid);
        QVERIFY(can.m_log_content.bytes.isEmpty());
    }

    void logChunkSequence()
    {
        RecordingCan can;
        QSignalSpy valid(&can, &can_mfm_transport::s_logfile_valid);
        can.logfile_read(kUnit, 3);
        can.sent.clear();
        can.feedMessage(6, kUnit, chunk(7, 0, 12, "abcde"));
        QCOMPARE(frameText(can.sent.last()), QString("142006FE: 2B 32 00 00 00 00 00 00"));
        QCOMPARE(can.mfm_rec_state(), 1); // re-armed for the next chunk
        // A repeated sequence number is refused and not appended.
        can.feedMessage(6, kUnit, chunk(7, 0, 12, "XXXXX"));
        QCOMPARE(frameText(can.sent.last()), QString("142006FE: 2B 31 00 00 00 00 00 00"));
        // Another kind with the right sequence is refused too.
        can.feedMessage(6, kUnit, chunk(1, 1, 12, bytes({4, 0, 0, 0})));
        QCOMPARE(frameText(can.sent.last()), QString("142006FE: 2B 31 00 00 00 00 00 00"));
        // A chunk of nothing but its header adds nothing.
        can.feedMessage(6, kUnit, chunk(7, 2, 12, QByteArray()));
        QCOMPARE(frameText(can.sent.last()), QString("142006FE: 2B 32 00 00 00 00 00 00"));
        QCOMPARE(can.m_log_chunk.received, 5u);
        can.feedMessage(6, kUnit, chunk(7, 3, 12, "fghijkl"));
        QCOMPARE(frameText(can.sent.last()), QString("142006FE: 2B 32 00 00 00 00 00 00"));
        QCOMPARE(valid.count(), 1);
        QCOMPARE(can.m_log_content.bytes, QByteArray("abcdefghijkl"));
        QCOMPARE(can.m_log_chunk.received, 12u);
    }

    void emptyOrForeignMessagesAreIgnored()
    {
        RecordingCan can;
        can.register_request_read(kUnit, 1);
        can.sent.clear();
        can.feedMessage(7, kUnit, QByteArray());
        QVERIFY(can.sent.isEmpty());
        QVERIFY(can.mfm_pending());
    }
};

QTEST_GUILESS_MAIN(TestMfmServices)
#include "tst_mfmservices.moc"
