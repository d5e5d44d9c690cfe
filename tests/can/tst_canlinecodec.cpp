#include "can/adapters/canlinecodec.h"
#include "core/crc.h"
#include "support/testpaths.h"

#include <QRandomGenerator>
#include <QtTest>

class TestCanLineCodec : public QObject
{
    Q_OBJECT
private slots:
    void exampleLine();
    void decodes_data();
    void decodes();
    void rejects_data();
    void rejects();
    void randomFramesAgainstCrcmod();
};

namespace {
QCanMsg exampleFrame()
{
    return QCanMsg(0, 0x14200701, 1, 2, 3, 4, 5, 6, 7, 8);
}
const QByteArray kExampleHex = "14200701010203040506070809";
} // namespace

void TestCanLineCodec::exampleLine()
{
    CanLineCodec codec;
    QCOMPARE(codec.canFrameToLine(exampleFrame()), QByteArray("T" + kExampleHex + "\n"));
    // The tool writes lower case and carries no extra word.
    QCanMsg withExtra(0xDEADBEEF, 0x1ABCDEF0, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0xFF);
    const QByteArray line = codec.canFrameToLine(withExtra);
    QCOMPARE(line.mid(1, 12), QByteArray("1abcdef0aabb"));
    QCOMPARE(line, line.toLower().replace('t', 'T'));
    const QByteArray bytes = codec.frameToBytes(withExtra);
    QCOMPARE(bytes.size(), 13);
    QCOMPARE(uint8_t(bytes.at(12)), crc8(0, bytes.left(12)));
}

void TestCanLineCodec::decodes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << QByteArray("t" + kExampleHex + "\n");
    QTest::newRow("no line end") << QByteArray("t" + kExampleHex);
    QTest::newRow("CR LF") << QByteArray("t" + kExampleHex + "\r\n");
    QTest::newRow("upper case") << QByteArray("t" + kExampleHex.toUpper() + "\n");
    QTest::newRow("separators skipped") << QByteArray("t14 20 07 01:0102030405060708-09\n");
}

void TestCanLineCodec::decodes()
{
    QFETCH(QByteArray, line);
    CanLineCodec codec;
    const QCanMsg got = codec.canFrameFromLine(line);
    QVERIFY(got == exampleFrame());
}

void TestCanLineCodec::rejects_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("own direction T") << QByteArray("T" + kExampleHex + "\n");
    QTest::newRow("no lead letter") << QByteArray(kExampleHex + "\n");
    QTest::newRow("12 bytes") << QByteArray("t142007010102030405060708\n");
    QTest::newRow("14 bytes") << QByteArray("t" + kExampleHex + "00\n");
    QTest::newRow("odd digit count") << QByteArray("t" + kExampleHex + "0\n");
    QTest::newRow("crc off by one") << QByteArray("t14200701010203040506070808\n");
    QTest::newRow("data byte damaged") << QByteArray("t14200701010203040506070909\n");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("lead letter only") << QByteArray("t\n");
    QTest::newRow("very long") << QByteArray("t" + QByteArray(100000, 'a') + "\n");
}

void TestCanLineCodec::rejects()
{
    QFETCH(QByteArray, line);
    CanLineCodec codec;
    const QCanMsg got = codec.canFrameFromLine(line);
    QVERIFY(got == QCanMsg());
    QCOMPARE(got.id, 0u);
}

void TestCanLineCodec::randomFramesAgainstCrcmod()
{
    // Published check values first: they hold whatever Python offers.
    QCOMPARE(crc8(0, QByteArray("123456789")), uint8_t(0xF4));
    QCOMPARE(crc8(0, QByteArray("abc")), uint8_t(0x5F));

    QRandomGenerator rng(20261212);
    CanLineCodec codec;
    QList<QCanMsg> frames;
    QByteArray input;
    for (int i = 0; i < 500; ++i) {
        uint8_t d[8];
        for (auto &b : d)
            b = uint8_t(rng.bounded(256));
        frames.append(QCanMsg(0, rng.generate() & 0x1FFFFFFF, d));
        input += "00 " + frames.last().toBytesBE().toHex() + '\n';
    }

    QByteArray out, err;
    const int rc = testsupport::runPython(QStringLiteral("crc8_oracle.py"), {}, &out, &err, input);
    QCOMPARE(rc, 0);
    const QList<QByteArray> crcs = out.trimmed().split('\n');
    QCOMPARE(crcs.size(), frames.size());

    for (int i = 0; i < frames.size(); ++i) {
        const QByteArray line = codec.canFrameToLine(frames[i]);
        QCOMPARE(line.mid(25, 2), crcs[i].trimmed());
        // What the tool writes, the tool reads back once the lead letter turns.
        QByteArray received = line;
        received[0] = 't';
        QVERIFY(codec.canFrameFromLine(received) == frames[i]);
    }
}

QTEST_GUILESS_MAIN(TestCanLineCodec)
#include "tst_canlinecodec.moc"
