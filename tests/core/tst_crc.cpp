#include "core/crc.h"
#include "support/testpaths.h"

#include <QRandomGenerator>
#include <QtTest>

class TestCrc : public QObject
{
    Q_OBJECT
private slots:
    void crc16IsX25();
    void crc16MatchesQtChecksum();
    void crc8CheckValues_data();
    void crc8CheckValues();
    void crc8ContinuesAcrossPieces();
    void crc8MatchesCrcmod();
    void crc8ByteIsTableEntry();
};

void TestCrc::crc16IsX25()
{
    // Published check value of CRC-16/X-25; stored low byte first as 6E 90.
    const QByteArray check("123456789");
    const quint16 crc = qChecksum(check.constData(), uint(check.size()));
    QCOMPARE(crc, quint16(0x906E));
    QCOMPARE(uchar(crc & 0xFF), uchar(0x6E));
    QCOMPARE(uchar(crc >> 8), uchar(0x90));
    QCOMPARE(qChecksum(check.constData(), uint(check.size()), Qt::ChecksumIso3309), quint16(0x906E));
    QCOMPARE(crc16X25(check.constData(), size_t(check.size())), quint16(0x906E));
    QCOMPARE(crc16X25(nullptr, 0), quint16(0x0000));
}

void TestCrc::crc16MatchesQtChecksum()
{
    // Every length around the eight-byte steps, from every alignment, and a
    // large block: the same value as Qt's own nibble-table code.
    QByteArray data(1 << 20, Qt::Uninitialized);
    QRandomGenerator rng(20261213);
    for (char &c : data)
        c = char(rng.bounded(256));
    for (int offset = 0; offset < 8; ++offset)
        for (int len = 0; len <= 67; ++len) {
            const char *p = data.constData() + offset;
            QVERIFY2(crc16X25(p, size_t(len)) == qChecksum(p, uint(len)),
                     qPrintable(QStringLiteral("offset %1 length %2").arg(offset).arg(len)));
        }
    const QByteArray ones(1000, char(0xFF)), zeros(1000, '\0');
    for (const QByteArray &d : {data, ones, zeros})
        QCOMPARE(crc16X25(d.constData(), size_t(d.size())), qChecksum(d.constData(), uint(d.size())));
}

void TestCrc::crc8CheckValues_data()
{
    QTest::addColumn<int>("init");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    QTest::newRow("check 123456789") << 0 << QByteArray("123456789") << 0xF4;
    QTest::newRow("abc") << 0 << QByteArray("abc") << 0x5F;
    QTest::newRow("empty from 0") << 0 << QByteArray() << 0x00;
    QTest::newRow("empty keeps init") << 0xA5 << QByteArray() << 0xA5;
    QTest::newRow("single zero byte") << 0 << QByteArray(1, '\0') << 0x00;
    QTest::newRow("single 0xFF") << 0 << QByteArray(1, char(0xFF)) << 0xF3;
}

void TestCrc::crc8CheckValues()
{
    QFETCH(int, init);
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(int(crc8(uint8_t(init), data.constData(), unsigned(data.size()))), crc);
    QCOMPARE(int(crc8(uint8_t(init), data)), crc);
}

void TestCrc::crc8ContinuesAcrossPieces()
{
    const QByteArray data("The quick brown fox jumps over the lazy dog");
    const uint8_t whole = crc8(0, data);
    for (int cut = 0; cut <= data.size(); ++cut) {
        const uint8_t first = crc8(0, data.left(cut));
        QCOMPARE(crc8(first, data.mid(cut)), whole);
    }
    QCOMPARE(crc8(0x33, nullptr, 0), uint8_t(0x33));
}

void TestCrc::crc8MatchesCrcmod()
{
    QRandomGenerator rng(0xC8C8);
    QVector<QPair<int, QByteArray>> cases;
    QByteArray input;
    for (int i = 0; i < 200; ++i) {
        const int init = i < 100 ? 0 : int(rng.bounded(256));
        QByteArray data(int(rng.bounded(300)), '\0');
        for (char &c : data)
            c = char(rng.bounded(256));
        cases.append({init, data});
        input += QByteArray::number(init, 16) + ' ' + data.toHex() + '\n';
    }
    QByteArray out, err;
    QCOMPARE(testsupport::runPython(QStringLiteral("crc8_oracle.py"), {}, &out, &err, input), 0);
    const QList<QByteArray> expected = out.trimmed().split('\n');
    QCOMPARE(expected.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const int got = crc8(uint8_t(cases[i].first), cases[i].second);
        QVERIFY2(got == expected[i].trimmed().toInt(nullptr, 16),
                 qPrintable(QStringLiteral("case %1: %2 vs %3").arg(i).arg(got, 2, 16).arg(QString(expected[i]))));
    }
}

void TestCrc::crc8ByteIsTableEntry()
{
    for (int b = 0; b < 256; ++b) {
        const uint8_t byte = uint8_t(b);
        // Bit-by-bit from the definition, independent of the table.
        unsigned crc = byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) : (crc << 1);
        QCOMPARE(crc8Byte(byte), uint8_t(crc & 0xFF));
        QCOMPARE(crc8(0, &byte, 1), uint8_t(crc & 0xFF));
    }
}

QTEST_GUILESS_MAIN(TestCrc)
#include "tst_crc.moc"
