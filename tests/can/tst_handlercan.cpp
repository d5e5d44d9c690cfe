#include "can/messages/canmessagecodec.h"
#include "can/handlercan.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// The handler layer with a recording transmit path in place of the adapters.
class TestHandler : public HandlerCan
{
public:
    int send_frame(const can_msg_t *frame, int flag) override
    {
        sent.append(*frame);
        flags.append(flag);
        return 1;
    }
    QList<can_msg_t> sent;
    QList<int> flags;
};

QCanMsg frameOf(uint32_t id, const QByteArray &hex = QByteArray())
{
    uint8_t d[8] = {};
    const QByteArray b = QByteArray::fromHex(hex);
    for (int i = 0; i < b.size() && i < 8; ++i)
        d[i] = uint8_t(b[i]);
    return QCanMsg(0, id, d);
}

QByteArray dataOf(const can_msg_t &f)
{
    return QByteArray(reinterpret_cast<const char *>(f.data), 8).toHex();
}
} // namespace

class TestHandlerCan : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void routesByClass_data();
    void routesByClass();
    void transportFramesUnlessHeld();
    void challengeAnswer_data();
    void challengeAnswer();
    void dialogsSeeStoredMessages();
};

void TestHandlerCan::construction()
{
    TestHandler can;
    QCOMPARE(int(can.get_own_address()), 0xFE);
    QVERIFY(!can.isKavriPresent());
    QVERIFY(can.storedMessage(21) && can.storedMessage(0x720));
    QVERIFY(can.getFirmwareMatchList().isEmpty());
    QVERIFY(can.sent.isEmpty());
}

void TestHandlerCan::routesByClass_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("stored");
    QTest::newRow("class 4 priority 3") << 0x0C401C01u << true << true;
    QTest::newRow("class 4 priority 6") << 0x18401C01u << true << true;
    QTest::newRow("class 4 priority 0") << 0x00401C01u << true << true;
    QTest::newRow("class 4 unknown number") << 0x0C400801u << true << false;
    QTest::newRow("class 4 unknown node") << 0x0C401C37u << true << false;
    QTest::newRow("class 2") << 0x14201C01u << false << false;
    QTest::newRow("class 0") << 0x0C001C01u << false << false;
    QTest::newRow("class 3") << 0x0C301C01u << false << false;
    QTest::newRow("class 5") << 0x0C501C01u << false << false;
    QTest::newRow("class 12") << 0x0CC01C01u << false << false;
}

void TestHandlerCan::routesByClass()
{
    QFETCH(uint, id);
    QFETCH(bool, result);
    QFETCH(bool, stored);
    TestHandler can;
    QCOMPARE(can.handleFrame(frameOf(id, "0100000132010000")), result);
    QCOMPARE(can.isKavriPresent(), stored);
    if (stored) {
        m_ulong ident, ver;
        QVERIFY(CanMessageStore::getIdVersion(can.identityEntry(CanMessageStore::GroupKavri, 0),
                                              &ident, &ver));
        QCOMPARE(ident.value, 0x01000001u);
        QCOMPARE(ver.value, 0x132u);
    }

    // The slot itself takes nothing but class 4 either.
    TestHandler direct;
    direct.handleApplicationFrame(frameOf(id, "01").toCanMsg());
    QCOMPARE(direct.isKavriPresent(), stored);
    QVERIFY(can.sent.isEmpty() && direct.sent.isEmpty());
}

void TestHandlerCan::transportFramesUnlessHeld()
{
    // A single frame for our node (0xFE) reaches the armed receive side ...
    const QCanMsg single = frameOf(0x14200701, "fe0105");
    TestHandler can;
    QSignalSpy done(&can, &can_mfm_rec_transport::s_mfm_rec_done);
    can.mfm_rec_arm();
    QVERIFY(!can.handleFrame(single));
    QCOMPARE(done.count(), 1);

    // ... but not while the register task lends the link to someone else.
    TestHandler held;
    QSignalSpy heldDone(&held, &can_mfm_rec_transport::s_mfm_rec_done);
    held.mfm_rec_arm();
    held.run_hold(true);
    QVERIFY(!held.handleFrame(single));
    // A first frame would make the receive side answer with a flow control.
    QVERIFY(!held.handleFrame(frameOf(0x14200701, "fe1011000102030405")));
    QCOMPARE(heldDone.count(), 0);
    QVERIFY(held.sent.isEmpty());
    QCOMPARE(held.mfm_rec_state(), int(can_mfm_rec_transport::REC_IDLE));

    held.run_hold(false);
    held.mfm_rec_arm(); // releasing the hold stops the task, which may disarm
    QVERIFY(!held.handleFrame(single));
    QCOMPARE(heldDone.count(), 1);
}

void TestHandlerCan::challengeAnswer_data()
{
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<QByteArray>("answer"); // empty: no answer
    QTest::newRow("value 0") << QByteArray("0100000000000000") << QByteArray("0200219e5d3b0000");
    QTest::newRow("value 0x12345678")
        << QByteArray("0100785634120000") << QByteArray("020059c869290000");
    QTest::newRow("trailing bytes ignored")
        << QByteArray("01000000000077ff") << QByteArray("0200219e5d3b0000");
    QTest::newRow("command 2") << QByteArray("0200785634120000") << QByteArray();
    QTest::newRow("command 0x0101") << QByteArray("0101785634120000") << QByteArray();
}

void TestHandlerCan::challengeAnswer()
{
    QFETCH(QByteArray, challenge);
    QFETCH(QByteArray, answer);
    TestHandler can;
    CanMessage *entry = can.storedMessage(0x72F);
    QVERIFY(entry);
    int sentWhenStored = -1;
    connect(entry, &CanMessage::sig_update_msg, this, [&] { sentWhenStored = can.sent.size(); });

    QVERIFY(can.handleFrame(frameOf(0x0C472F2C, challenge)));
    QVERIFY(entry->isValid());
    QCOMPARE(QByteArray(entry->dataBytes().toHex()), challenge);
    if (answer.isEmpty()) {
        QVERIFY(can.sent.isEmpty());
        return;
    }
    QCOMPARE(can.sent.size(), 1);
    // Priority 3, class 4, message 0x72E; the transmit path adds the own node.
    QCOMPARE(can.sent[0].id, 0x0C472E00u);
    QCOMPARE(dataOf(can.sent[0]), answer);
    QCOMPARE(can.flags, QList<int>{0});
    QCOMPARE(sentWhenStored, 1); // answered before the challenge was stored
}

void TestHandlerCan::dialogsSeeStoredMessages()
{
    TestHandler can;
    QSignalSpy keys(can.storedMessage(0x720), &CanMessage::sig_update_msg);
    QSignalSpy factory(can.storedMessage(21), &CanMessage::sig_update_msg);
    can.handleFrame(frameOf(0x0C47202B, "1000200030"));
    can.handleFrame(frameOf(0x0C401501, "0100020003000400"));
    can.handleFrame(frameOf(0x0C401501, "0100020003000400"));
    QCOMPARE(keys.count(), 1);
    QCOMPARE(factory.count(), 2);
    capp_720_t k;
    capp_unpack_720(reinterpret_cast<const uint8_t *>(can.storedMessage(0x720)->dataBytes().constData()), &k);
    QCOMPARE(int(k.f1), 0x20);
}

QTEST_GUILESS_MAIN(TestHandlerCan)
#include "tst_handlercan.moc"
