#include "core/cryptblock.h"
#include "core/cryptkeys.h"
#include "cryptoracle.h"
#include "support/testpaths.h"
#include "support/bytes.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {


QByteArray withCrc(const QByteArray &d)
{
    const quint16 crc = qChecksum(d.constData(), uint(d.size()));
    return d + char(crc & 0xFF) + char(crc >> 8);
}

QByteArray zeroFill(QByteArray b)
{
    b.append(QByteArray((16 - b.size() % 16) % 16, '\0'));
    return b;
}

// A byte form built from chosen plain bytes with the reference cipher.
QByteArray encipher(const QByteArray &plain, const QByteArray &key = CryptKeys::blockDefaultKey())
{
    return oracle::aes128Cbc(true, key, CryptKeys::codecIv(), zeroFill(plain));
}

QByteArray decipher(const QByteArray &bytes, const QByteArray &key = CryptKeys::blockDefaultKey())
{
    return oracle::aes128Cbc(false, key, CryptKeys::codecIv(), bytes);
}


QStringList linesOf(const QString &text)
{
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestCryptBlock : public QObject
{
    Q_OBJECT
private slots:
    void byteFormLayout_data();
    void byteFormLayout();
    void textFormLines_data();
    void textFormLines();
    void base64Lines_data();
    void base64Lines();
    void decodeFailures_data();
    void decodeFailures();
    void headerLongerThanInputStaysInside();
    void ownKeyAndLayoutSwitches();
    void compressedRoundTrip();
    void compressedHostileLengthHeader();
    void fileRoundTripAndErrors();
    void saveReportsShortWrite();
    void blockListMessage();
    void blockListParseEdges();
};

void TestCryptBlock::byteFormLayout_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("bytes");
    QTest::newRow("empty: one block with length 0") << 0 << 16;
    QTest::newRow("1") << 1 << 16;
    QTest::newRow("10: trailer fits the first block") << 10 << 16;
    QTest::newRow("11") << 11 << 32;
    QTest::newRow("12") << 12 << 32;
    QTest::newRow("26") << 26 << 32;
    QTest::newRow("27") << 27 << 48;
    QTest::newRow("1000") << 1000 << 1008;
}

void TestCryptBlock::byteFormLayout()
{
    QFETCH(int, n);
    QFETCH(int, bytes);
    const QByteArray d = testsupport::countingBytes(n);
    CryptBlock block;
    block.setData(d);
    const QByteArray form = block.encodeBinary();
    QCOMPARE(form.size(), bytes);

    // Checked against the reference cipher: header, data, CRC low byte first, zero fill.
    const QByteArray t = n ? withCrc(d) : QByteArray();
    QCOMPARE(decipher(form), zeroFill(testsupport::le32Bytes(quint32(t.size())) + t));

    CryptBlock back;
    back.decode(form);
    QCOMPARE(back.data(), d);
    QCOMPARE(back.size(), n);
    // The chaining restarts from the IV for every message.
    QCOMPARE(block.encodeBinary(), form);
}

void TestCryptBlock::textFormLines_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<int>>("lineLengths");
    QTest::newRow("16-byte form") << 5 << QList<int>{24};
    QTest::newRow("80-byte form") << 70 << QList<int>{88, 24};
    QTest::newRow("96-byte form") << 86 << QList<int>{88, 44};
    QTest::newRow("128-byte form") << 120 << QList<int>{88, 88};
}

void TestCryptBlock::textFormLines()
{
    QFETCH(int, n);
    QFETCH(QList<int>, lineLengths);
    CryptBlock block;
    block.setData(testsupport::countingBytes(n));
    const QString text = block.encodeText();
    QVERIFY(text.endsWith(QLatin1String("\r\n")));
    const QStringList lines = linesOf(text);
    QList<int> got;
    QByteArray bytes;
    for (const QString &l : lines) {
        got << l.size();
        bytes += QByteArray::fromBase64(l.toLatin1()); // each line padded on its own
    }
    QCOMPARE(got, lineLengths);
    QCOMPARE(bytes, block.encodeBinary());

    CryptBlock back;
    back.decodeText(text);
    QCOMPARE(back.data(), testsupport::countingBytes(n));
    // Bare LF line ends and a missing last line end read the same.
    back.decodeText(lines.join(QLatin1Char('\n')));
    QCOMPARE(back.data(), testsupport::countingBytes(n));
}

void TestCryptBlock::base64Lines_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("lineWidth");
    for (int n : {0, 1, 2, 3, 47, 48, 49, 63, 64, 65, 127, 128, 129, 192, 3 * 1024 * 1024 + 5})
        QTest::addRow("%d bytes, 64 a line", n) << n << 64;
    QTest::newRow("48 a line, whole triples") << 4801 << 48;
    QTest::newRow("1 a line") << 5 << 1;
    QTest::newRow("no width: 64") << 130 << 0;
}

// The lines are what OpenSSL's encoder and Qt's make of each run on its own,
// byte for byte, appended behind what the buffer held.
void TestCryptBlock::base64Lines()
{
    QFETCH(int, n);
    QFETCH(int, lineWidth);
    QRandomGenerator rng{quint32(n)};
    const QByteArray data = oracle::randomBytes(rng, n);
    const int width = lineWidth > 0 ? lineWidth : 64;
    const QByteArray expected = oracle::base64Lines(data, width);
    QByteArray perLine;
    for (int pos = 0; pos < n; pos += width)
        perLine += data.mid(pos, width).toBase64() + "\r\n";
    QCOMPARE(perLine, expected);

    QByteArray out("kept");
    cryptcodec::appendBase64Lines(out, data.constData(), data.size(), lineWidth);
    QVERIFY(out == "kept" + expected);
    QCOMPARE(cryptcodec::base64LinesSize(n, lineWidth), qsizetype(expected.size()));
    QVERIFY(cryptcodec::encodeBase64Lines(data, lineWidth) == QString::fromLatin1(expected));
    QCOMPARE(cryptcodec::decodeBase64Lines(QString::fromLatin1(expected), 0), data);
}

void TestCryptBlock::decodeFailures_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    CryptBlock good;
    good.setData("payload bytes");
    const QByteArray form = good.encodeBinary();

    QTest::newRow("15 bytes") << form.left(15) << QByteArray();
    QTest::newRow("nothing") << QByteArray() << QByteArray();
    QTest::newRow("length bit 31") << encipher(testsupport::le32Bytes(0x80000000u | 15) + withCrc("payload bytes")) << QByteArray();
    QTest::newRow("crc mismatch") << encipher(testsupport::le32Bytes(15) + "payload bytes" + char(0) + char(0)) << QByteArray();
    QTest::newRow("two bytes only") << encipher(testsupport::le32Bytes(2) + withCrc(QByteArray())) << QByteArray();
    QTest::newRow("three bytes is enough") << encipher(testsupport::le32Bytes(3) + withCrc("x")) << QByteArray("x");
    QTest::newRow("cipher byte flipped") << QByteArray(form).replace(20, 1, "\x5a") << QByteArray();
    QTest::newRow("cut inside the second block") << form.left(20) << QByteArray();
    QTest::newRow("empty data") << encipher(testsupport::le32Bytes(0)) << QByteArray();
    QTest::newRow("trailing blocks dropped") << form + encipher(QByteArray(32, 'z')) << QByteArray("payload bytes");
}

void TestCryptBlock::decodeFailures()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    CryptBlock block;
    block.setData("stale data that must go");
    block.decode(input);
    QCOMPARE(block.data(), expected);
}

void TestCryptBlock::headerLongerThanInputStaysInside()
{
    // 12 data bytes + CRC fill the first block exactly; the header claims far more.
    const QByteArray d("ten bytes!");
    const QByteArray oneBlock = encipher(testsupport::le32Bytes(100000) + withCrc(d));
    QCOMPARE(oneBlock.size(), 16);
    CryptBlock block;
    block.decode(oneBlock);
    QCOMPARE(block.data(), d);

    // With zero fill after the trailer the collected bytes no longer end in the CRC.
    block.decode(encipher(testsupport::le32Bytes(100000) + withCrc("abc")));
    QVERIFY(block.data().isEmpty());

    // A short final run adds only its own deciphered bytes, never reads past the input.
    const QByteArray d2 = testsupport::countingBytes(14);
    const QByteArray full = encipher(testsupport::le32Bytes(16) + withCrc(d2));
    QCOMPARE(full.size(), 32);
    block.decode(full.left(17));
    QVERIFY(block.data().isEmpty());
    block.decode(full.left(31));
    QVERIFY(block.data().isEmpty());
}

void TestCryptBlock::ownKeyAndLayoutSwitches()
{
    const QByteArray d = testsupport::countingBytes(40);
    CryptBlock chunk;
    chunk.setKey(CryptKeys::textChunkKey());
    chunk.setData(d);
    const QByteArray form = chunk.encodeBinary();
    QCOMPARE(decipher(form, CryptKeys::textChunkKey()), zeroFill(testsupport::le32Bytes(42) + withCrc(d)));

    CryptBlock wrongKey;
    wrongKey.decode(form);
    QVERIFY(wrongKey.data().isEmpty());
    CryptBlock rightKey(CryptKeys::textChunkKey());
    rightKey.decode(form);
    QCOMPARE(rightKey.data(), d);

    // Without length header the blocks end after the last data byte; 14 + 2 is one block.
    CryptBlock noHeader(CryptKeys::blockDefaultKey(), 64, true, false);
    noHeader.setData(testsupport::countingBytes(14));
    QCOMPARE(decipher(noHeader.encodeBinary()), withCrc(testsupport::countingBytes(14)));
    CryptBlock back(CryptKeys::blockDefaultKey(), 64, true, false);
    back.decode(noHeader.encodeBinary());
    QCOMPARE(back.data(), testsupport::countingBytes(14));

    CryptBlock bare(CryptKeys::blockDefaultKey(), 64, false, false);
    bare.setData(testsupport::countingBytes(20));
    QCOMPARE(decipher(bare.encodeBinary()), zeroFill(testsupport::countingBytes(20)));
    bare.setData(QByteArray());
    QVERIFY(bare.encodeBinary().isEmpty());
}

void TestCryptBlock::compressedRoundTrip()
{
    const QByteArray d = QByteArray(3000, 'A') + testsupport::countingBytes(300);
    CryptBlock block;
    block.setData(d);
    const QByteArray form = block.encodeBinaryCompressed();
    QVERIFY(form.size() < d.size() / 2);
    // The compressed form carries qCompress of data + trailer behind the header.
    const QByteArray packed = qCompress(withCrc(d));
    QCOMPARE(decipher(form), zeroFill(testsupport::le32Bytes(quint32(packed.size())) + packed));

    CryptBlock back;
    back.decodeCompressed(form);
    QCOMPARE(back.data(), d);
    back.decodeTextCompressed(block.encodeTextCompressed());
    QCOMPARE(back.data(), d);
    back.decode(form); // not inflated: the trailer check fails
    QVERIFY(back.data().isEmpty());

    CryptBlock empty;
    back.setData("x");
    back.decodeCompressed(empty.encodeBinaryCompressed());
    QVERIFY(back.data().isEmpty());
}

void TestCryptBlock::compressedHostileLengthHeader()
{
    // qCompress's 4-byte size header claims ~2 GB for a few bytes of stream.
    QByteArray packed = qCompress(withCrc("tiny"));
    packed[0] = char(0x7F);
    packed[1] = char(0xFF);
    QVERIFY(cryptcodec::boundedUncompress(packed).isEmpty());
    CryptBlock block;
    block.decodeCompressed(encipher(testsupport::le32Bytes(quint32(packed.size())) + packed));
    QVERIFY(block.data().isEmpty());

    // The bound still admits the densest genuine streams.
    const QByteArray zeros(2 * 1024 * 1024, '\0');
    QCOMPARE(cryptcodec::boundedUncompress(qCompress(zeros, 9)), zeros);
    QVERIFY(cryptcodec::boundedUncompress(QByteArray(4, '\0')).isEmpty());
    QVERIFY(cryptcodec::boundedUncompress(QByteArray("\x00\x00", 2)).isEmpty());
}

void TestCryptBlock::fileRoundTripAndErrors()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("plain.bin"));
    const QByteArray d = testsupport::countingBytes(500) + QByteArray(3, '\0');

    CryptBlock block;
    block.setData(d);
    QCOMPARE(block.saveFile(path), 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), d); // unenciphered
    f.close();

    block.setData("short");
    QCOMPARE(block.saveFile(path), 0); // replaces, does not append
    CryptBlock back;
    QCOMPARE(back.loadFile(path), 0);
    QCOMPARE(back.data(), QByteArray("short"));

    QCOMPARE(back.loadFile(dir.filePath(QStringLiteral("missing"))), -1);
    QVERIFY(back.data().isEmpty());
    // A folder cannot be written as a file, nor can a file in a missing folder.
    QCOMPARE(block.saveFile(dir.path()), -1);
    QCOMPARE(block.saveFile(dir.filePath(QStringLiteral("no/such/dir/x"))), -1);
}

void TestCryptBlock::saveReportsShortWrite()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("keep.bin"));
    CryptBlock old;
    old.setData("the previous content");
    QCOMPARE(old.saveFile(path), 0);

    // A file-size limit makes the disk refuse the tail of the write.
    CryptBlock big;
    big.setData(testsupport::countingBytes(64 * 1024));
    int rc = 0;
    QVERIFY(testsupport::withFileSizeLimit(4096, [&] { rc = big.saveFile(path); }));
    QCOMPARE(rc, -1);
    CryptBlock back;
    QCOMPARE(back.loadFile(path), 0);
    QCOMPARE(back.data(), QByteArray("the previous content"));
}

void TestCryptBlock::blockListMessage()
{
    CryptBlockList list;
    list.addBlock("a");
    list.addBlock(QByteArray());
    list.addBlock("b");
    const QString msg = list.encoded();

    CryptBlock a, b;
    a.setData("a");
    b.setData("b");
    const QString lineA = linesOf(a.encodeText()).value(0);
    const QString lineB = linesOf(b.encodeText()).value(0);
    QCOMPARE(lineA.size(), 24);
    QCOMPARE(msg, lineA + "\r\n\r\n\r\n" + lineB + "\r\n\r\n");

    CryptBlockList parsed;
    parsed.parse(msg);
    QCOMPARE(parsed.size(), 2);
    QCOMPARE(parsed.at(0).data(), QByteArray("a"));
    QCOMPARE(parsed.at(1).data(), QByteArray("b"));

    // A file name and a multi-line content, as the upload bodies carry them.
    CryptBlockList upload;
    upload.addBlock(QStringLiteral("dive_ä.hvrb").toUtf8());
    upload.addBlock(testsupport::countingBytes(700));
    CryptBlockList back;
    back.parse(upload.encoded());
    QCOMPARE(back.size(), 2);
    QCOMPARE(QString::fromUtf8(back.at(0).data()), QStringLiteral("dive_ä.hvrb"));
    QCOMPARE(back.at(1).data(), testsupport::countingBytes(700));
}

void TestCryptBlock::blockListParseEdges()
{
    CryptBlockList list;
    list.addBlock("keep");
    list.parse(QString());
    QCOMPARE(list.size(), 1);

    // A damaged item still takes its place, with empty data.
    CryptBlock good;
    good.setData("good");
    list.parse(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA==\r\n\r\n") + good.encodeText());
    QCOMPARE(list.size(), 2);
    QVERIFY(list.at(0).data().isEmpty());
    QCOMPARE(list.at(1).data(), QByteArray("good"));

    // A line beyond 256 characters is several lines, not an item break.
    CryptBlock wide(CryptKeys::blockDefaultKey(), 300);
    wide.setData(testsupport::countingBytes(290));
    const QString text = wide.encodeText();
    QCOMPARE(linesOf(text).value(0).size(), 400);
    list.parse(text + "\n" + good.encodeText());
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).data(), testsupport::countingBytes(290));
    QCOMPARE(list.at(1).data(), QByteArray("good"));
}

QTEST_GUILESS_MAIN(TestCryptBlock)
#include "tst_cryptblock.moc"
