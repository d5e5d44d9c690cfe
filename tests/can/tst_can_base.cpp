#include "can/transport/can_base.h"

#include <QtTest>
#include <vector>

namespace {

struct Sent {
    can_msg_t frame;
    int flag;
};

class Recorder : public can_send_message
{
public:
    int send_frame(const can_msg_t *frame, int flag) override
    {
        sent.push_back({*frame, flag});
        return 1;
    }
    std::vector<Sent> sent;
};

QByteArray bytes(const can_msg_t &f)
{
    return QByteArray(reinterpret_cast<const char *>(f.data), 8);
}

} // namespace

class TestCanBase : public QObject
{
    Q_OBJECT
private slots:
    void identifierLayout_data();
    void identifierLayout();
    void ownNode();
    void fixedIdentifiers();
    void messageHelpers();
    void byteReaders();
};

void TestCanBase::identifierLayout_data()
{
    QTest::addColumn<uint>("cls");
    QTest::addColumn<uint>("prio");
    QTest::addColumn<uint>("number");
    QTest::addColumn<uint>("expected");
    QTest::newRow("message 28") << 0x400000u << 0x0C000000u << 28u << 0x0C401C00u;
    QTest::newRow("number masked to 12 bits") << 0x400000u << 0x0C000000u << 0x1ABCu << 0x0C4ABC00u;
    QTest::newRow("stray class bits dropped") << 0xFFFFFFFFu << 0u << 0u << 0x00F00000u;
    QTest::newRow("stray priority bits dropped") << 0u << 0xFFFFFFFFu << 0u << 0x1C000000u;
}

void TestCanBase::identifierLayout()
{
    QFETCH(uint, cls);
    QFETCH(uint, prio);
    QFETCH(uint, number);
    QFETCH(uint, expected);
    Recorder r; // own node 0 until set
    QCOMPARE(r.make_id(cls, prio, number), expected);
    QCOMPARE(CanId::number(expected), number & 0xFFF);
}

void TestCanBase::ownNode()
{
    Recorder r;
    QCOMPARE(r.make_transport_id(0x10) & 0xFF, 0u);
    r.set_own_address(UnitTA::Tool);
    QCOMPARE(r.make_id(CanId::ClassApplication, CanId::Priority3, 1) & 0xFF, 0xFEu);
}

void TestCanBase::fixedIdentifiers()
{
    Recorder r;
    r.set_own_address(0xFE);
    QCOMPARE(r.make_transport_id(0x12), 0x142012FEu);
    r.send_broadcast(0xFFF);
    r.send_single(0x34, 1, 2, 3, 4, 5, 6, 7, 8);
    r.send_broadcast_unflagged(0xFFF, 9);
    QCOMPARE(r.sent.size(), size_t(3));
    QCOMPARE(r.sent[0].frame.id, 0x0C4FFFFEu);
    QCOMPARE(r.sent[0].flag, 1);
    QCOMPARE(bytes(r.sent[0].frame), QByteArray(8, '\0'));
    QCOMPARE(r.sent[1].frame.id, 0x142034FEu);
    QCOMPARE(bytes(r.sent[1].frame), QByteArray::fromHex("0102030405060708"));
    QCOMPARE(r.sent[1].flag, 1);
    QCOMPARE(r.sent[2].flag, 0);
    QCOMPARE(CanId::frameClass(r.sent[1].frame.id), 2u);
    QCOMPARE(CanId::frameClass(r.sent[0].frame.id), 4u);
    QCOMPARE(CanId::priority(r.sent[1].frame.id), 5u);
}

void TestCanBase::messageHelpers()
{
    Recorder r;
    r.set_own_address(0xFE);
    r.send_message_25(0x1234, 0x56);
    r.send_identity(0x11223344, 0xAABBCCDD);
    r.send_time(0x01020304);
    r.send_dummy();
    QCOMPARE(r.sent[0].frame.id, 0x0C4019FEu);
    QCOMPARE(bytes(r.sent[0].frame), QByteArray::fromHex("3412560000000000"));
    QCOMPARE(r.sent[0].flag, 1);
    QCOMPARE(r.sent[1].frame.id, 0x0C401CFEu);
    QCOMPARE(bytes(r.sent[1].frame), QByteArray::fromHex("44332211ddccbbaa"));
    QCOMPARE(r.sent[1].flag, 0);
    QCOMPARE(r.sent[2].frame.id, 0x0C4023FEu);
    QCOMPARE(bytes(r.sent[2].frame), QByteArray::fromHex("0403020100000000"));
    QCOMPARE(r.sent[3].frame.id, 0x0C4FFFFEu);
    QCOMPARE(r.sent[3].flag, 0);
}

void TestCanBase::byteReaders()
{
    const uint8_t p[4] = {0x01, 0x02, 0x03, 0x04};
    QCOMPARE(le32_at(p), 0x04030201u);
    QCOMPARE(le16_at(p), uint16_t(0x0201));
    QCOMPARE(be32_at(p), 0x01020304u);
}

QTEST_GUILESS_MAIN(TestCanBase)
#include "tst_can_base.moc"
