#include "core/bytebuffer.h"
#include "core/byteorder.h"
#include "core/qcanmsg.h"
#include "core/streamstore.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstring>

class TestByteBufferQCanMsg : public QObject
{
    Q_OBJECT
signals:
    void frame(QCanMsg msg);

private slots:
    void littleEndianRoundTrip();
    void shortAndHostileReads();
    void fieldsAtAnyOffset();
    void hexAsQtReadsIt_data();
    void hexAsQtReadsIt();
    void canMsgByteForms_data();
    void canMsgByteForms();
    void canMsgConversions();
    void canMsgTravelsQueued();
    void streamedBytesAreTheCopiedBytes();
};

void TestByteBufferQCanMsg::hexAsQtReadsIt_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("every digit, both cases") << QByteArray("0123456789abcdefABCDEF00");
    QTest::newRow("odd length") << QByteArray("abc");
    QTest::newRow("a stray letter") << QByteArray("12g4");
    QTest::newRow("a space inside") << QByteArray("12 34");
    QTest::newRow("a line break") << QByteArray("12\n3");
    QTest::newRow("bytes past ASCII") << QByteArray("\xC3\xA9" "00");
    QTest::newRow("digits next to the ranges") << QByteArray("/:@G`g");
    QByteArray block;
    for (int i = 0; i < 1024; ++i)
        block += QByteArray::number((i * 7919) & 0xFF, 16).rightJustified(2, '0');
    QTest::newRow("a 1 KiB block") << block;
    QTest::newRow("the block with one stray byte") << QByteArray(block).replace(700, 1, "x");
}

void TestByteBufferQCanMsg::hexAsQtReadsIt()
{
    // Whatever the text, the bytes Qt's own decoder gives.
    QFETCH(QByteArray, hex);
    QCOMPARE(hexToBytes(hex), QByteArray::fromHex(hex));
}

void TestByteBufferQCanMsg::littleEndianRoundTrip()
{
    ByteBuffer b;
    b.putU8(0xAB);
    b.putU16(0x1234);
    b.putU32(0xDEADBEEF);
    b.putU64(0x0102030405060708ull);
    QCOMPARE(b.bytes.toHex(), QByteArray("ab3412efbeadde0807060504030201"));
    int i = 0;
    QCOMPARE(b.getU8(i), uint8_t(0xAB));
    QCOMPARE(b.getU16(i), uint16_t(0x1234));
    QCOMPARE(b.getU32(i), 0xDEADBEEFu);
    QCOMPARE(b.getU64(i), 0x0102030405060708ull);
    QVERIFY(b.atEnd(i));
    QCOMPARE(b.remaining(i), 0);
}

void TestByteBufferQCanMsg::fieldsAtAnyOffset()
{
    // Fields sit wherever a record puts them, most of them off any alignment,
    // in buffers of signed chars as well as bytes; bytes above 0x7F must not
    // smear their sign into the higher bits.
    const QByteArray bytes = QByteArray::fromHex("00f1e2d3c4b5a69788");
    const char *c = bytes.constData() + 1;
    const auto *u = reinterpret_cast<const uchar *>(c);
    QCOMPARE(byteorder::le16(c), uint16_t(0xe2f1));
    QCOMPARE(byteorder::le32(u), 0xc4d3e2f1u);
    QCOMPARE(byteorder::le64(c), 0x8897a6b5c4d3e2f1ull);
    QCOMPARE(byteorder::be16(u), uint16_t(0xf1e2));
    QCOMPARE(byteorder::be32(c), 0xf1e2d3c4u);
    QCOMPARE(byteorder::leAt<uint8_t>(c), uint8_t(0xf1));

    char out[11] = {};
    byteorder::putLe16(out + 1, 0xe2f1);
    byteorder::putLe32(out + 3, 0xc4d3e2f1u);
    byteorder::putBe16(out + 7, 0xa697);
    QCOMPARE(QByteArray(out, 9).toHex(), QByteArray("00f1e2f1e2d3c4a697"));
    byteorder::putBe32(out + 1, 0x01020304u);
    byteorder::putLe64(out + 2, 0x1122334455667788ull);
    QCOMPARE(QByteArray(out, 11).toHex(), QByteArray("0001887766554433221100"));
}

void TestByteBufferQCanMsg::shortAndHostileReads()
{
    ByteBuffer four(QByteArray::fromHex("01020304"));
    int i = 0;
    QCOMPARE(four.getU32(i), 0x04030201u);
    QCOMPARE(i, 4);
    QCOMPARE(four.getU8(i), uint8_t(0));
    QCOMPARE(i, 4);

    ByteBuffer three(QByteArray::fromHex("010203"));
    i = 0;
    QCOMPARE(three.getU32(i), 0u);
    QCOMPARE(i, 0);
    QCOMPARE(three.remaining(i), 3);

    // A negative or huge index never reads: it would be outside the buffer.
    for (int bad : {-1, -4, INT_MIN, INT_MAX - 1, 3}) {
        int j = bad;
        QCOMPARE(three.getU16(j), uint16_t(0));
        QCOMPARE(j, bad);
    }
}

void TestByteBufferQCanMsg::canMsgByteForms_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<uint>("id");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("BE 5 bytes") << QByteArray::fromHex("00012345aa") << true << 0x12345u
                                << QByteArray::fromHex("aa00000000000000");
    QTest::newRow("LE 3 bytes") << QByteArray::fromHex("010203") << false << 0u << QByteArray(8, '\0');
    QTest::newRow("LE 14 bytes") << QByteArray::fromHex("452301000102030405060708ffff") << false
                                 << 0x12345u << QByteArray::fromHex("0102030405060708");
    QTest::newRow("BE all 32 bits kept") << QByteArray::fromHex("ffffffff11") << true << 0xFFFFFFFFu
                                         << QByteArray::fromHex("1100000000000000");
}

void TestByteBufferQCanMsg::canMsgByteForms()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, bigEndian);
    QFETCH(uint, id);
    QFETCH(QByteArray, data);
    const QCanMsg m = bigEndian ? QCanMsg::fromBytesBE(input) : QCanMsg::fromBytesLE(input);
    QCOMPARE(m.id, id);
    QCOMPARE(m.dataBytes(), data);
    QCOMPARE(m.extra, 0u);
}

void TestByteBufferQCanMsg::canMsgConversions()
{
    QCanMsg m(7, 0x12345, 1, 2, 3, 4, 5, 6, 7, 8);
    QVERIFY(m.toBytesLE().startsWith(QByteArray::fromHex("45230100")));
    QVERIFY(m.toBytesBE().startsWith(QByteArray::fromHex("00012345")));
    QCOMPARE(m.toBytesLE().mid(4), QByteArray::fromHex("0102030405060708"));
    QCOMPARE(QCanMsg::fromBytesLE(m.toBytesLE()).toCanMsg().id, 0x12345u);
    QCOMPARE(m.idBytesBE(), QByteArray::fromHex("00012345"));

    can_msg_t plain;
    QCOMPARE(m.toCanMsg(plain), 7u); // extra word is returned, not carried
    QCOMPARE(plain.data[7], uint8_t(8));
    QCanMsg back(plain);
    QCOMPARE(back.extra, 0u);
    QCOMPARE(back.id, m.id);
    QVERIFY(QCanMsg(7, plain) == m);
    QVERIFY(QCanMsg(7, 0x12345, plain.data) == m);

    QByteArray s;
    QDataStream out(&s, QIODevice::WriteOnly);
    out << m;
    QCOMPARE(s.toHex(), QByteArray("00000007000123450102030405060708"));
    QDataStream in(s);
    QCanMsg r;
    in >> r;
    QVERIFY(r == m);

    QCanMsg &self = m;
    m = self;
    QCOMPARE(m.id, 0x12345u);
}

void TestByteBufferQCanMsg::canMsgTravelsQueued()
{
    QCanMsg::registerMetaType();
    QCOMPARE(QMetaType::type("QCanMsg"), qMetaTypeId<QCanMsg>());
    QCanMsg received;
    connect(this, &TestByteBufferQCanMsg::frame, this, [&received](QCanMsg m) { received = m; },
            Qt::QueuedConnection);
    emit frame(QCanMsg(0, 0x1FFFFFFF, 9, 8, 7, 6, 5, 4, 3, 2));
    QTRY_COMPARE(received.id, 0x1FFFFFFFu);
    QCOMPARE(received.data[0], uint8_t(9));
}

void TestByteBufferQCanMsg::streamedBytesAreTheCopiedBytes()
{
    // Every start within a line and every length up to several lines: the
    // stores step up from 8 to 16 to 64 bytes and back down, and each step
    // must write its bytes once, in place, and nothing around them.
    alignas(64) unsigned char source[1200];
    for (size_t i = 0; i < sizeof source; ++i)
        source[i] = static_cast<unsigned char>(i * 7 + 1);
    alignas(64) unsigned char target[1400];
    for (size_t offset = 0; offset < 64; offset += 8) {
        for (size_t bytes = 0; bytes <= 1040; bytes += 8) {
            for (size_t from : {size_t(0), size_t(8)}) {
                std::memset(target, 0xEE, sizeof target);
                streamStore(target + 64 + offset, source + from, bytes);
                streamFence();
                const QByteArray got(reinterpret_cast<const char *>(target), int(sizeof target));
                QByteArray expected(int(sizeof target), '\xEE');
                expected.replace(int(64 + offset), int(bytes),
                                 QByteArray(reinterpret_cast<const char *>(source + from), int(bytes)));
                QVERIFY2(got == expected,
                         qPrintable(QStringLiteral("offset %1, %2 bytes from %3").arg(offset).arg(bytes).arg(from)));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestByteBufferQCanMsg)
#include "tst_bytebuffer_qcanmsg.moc"
