#include "core/crypttext.h"
#include "core/cryptkeys.h"
#include "cryptoracle.h"
#include "support/files.h"
#include "support/testpaths.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray reference(bool encrypt, const QByteArray &data)
{
    return oracle::aes128Cbc(encrypt, CryptKeys::textDefaultKey(), CryptKeys::codecIv(), data);
}

} // namespace

class TestCryptText : public QObject
{
    Q_OBJECT
private slots:
    void acceptanceFile();
    void byteAndTextForms_data();
    void byteAndTextForms();
    void decodeTolerance();
    void textCutsFill_data();
    void textCutsFill();
    void printableText_data();
    void printableText();
    void keysAndCompression();
    void fileErrors();
    void saveReportsShortWrite();
};

void TestCryptText::acceptanceFile()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".halvoryn/rb")));
    const QString path = home.filePath(QStringLiteral(".halvoryn/rb/dorvanik.data"));

    CryptText out;
    out.setText(QStringLiteral("Dorvanik_v1.44"));
    QCOMPARE(out.saveFile(path), 0);
    const QByteArray onDisk = testsupport::readFile(path, "<unreadable>");
    QCOMPARE(onDisk.size(), 26);
    QVERIFY(onDisk.endsWith("\r\n"));
    QCOMPARE(reference(false, QByteArray::fromBase64(onDisk.left(24))),
             QByteArray("Dorvanik_v1.44") + QByteArray(2, '\0'));

    CryptText in;
    QCOMPARE(in.loadFile(path), 0);
    QCOMPARE(in.size(), 16);
    QCOMPARE(in.text(), QStringLiteral("Dorvanik_v1.44"));
    // The start-up check compares up to the first zero byte.
    QCOMPARE(QByteArray(in.data().constData()), QByteArray("Dorvanik_v1.44"));

    // Declining overwrites the file, so the agreement is asked again.
    out.setText(QStringLiteral("0123456789"));
    QCOMPARE(out.saveFile(path), 0);
    QCOMPARE(in.loadFile(path), 0);
    QCOMPARE(in.text(), QStringLiteral("0123456789"));

    QCOMPARE(in.loadFile(home.filePath(QStringLiteral("missing.data"))), -1);
    QVERIFY(in.data().isEmpty());
}

void TestCryptText::byteAndTextForms_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QList<int>>("lineLengths");
    QTest::newRow("empty") << 0 << 0 << QList<int>{};
    QTest::newRow("1") << 1 << 16 << QList<int>{24};
    QTest::newRow("16") << 16 << 16 << QList<int>{24};
    QTest::newRow("17") << 17 << 32 << QList<int>{44};
    QTest::newRow("64") << 64 << 64 << QList<int>{88};
    QTest::newRow("65") << 65 << 80 << QList<int>{88, 24};
    QTest::newRow("300") << 300 << 304 << QList<int>{88, 88, 88, 88, 64};
}

void TestCryptText::byteAndTextForms()
{
    QFETCH(int, n);
    QFETCH(int, bytes);
    QFETCH(QList<int>, lineLengths);
    QByteArray d(n, '\0');
    for (int i = 0; i < n; ++i)
        d[i] = char(0x20 + (i * 7) % 95);
    QByteArray filled = d + QByteArray(bytes - n, '\0');

    CryptText ct;
    ct.setData(d);
    const QByteArray form = ct.encodeBinary();
    QCOMPARE(form.size(), bytes);
    if (n)
        QCOMPARE(form, reference(true, filled));

    const QString text = ct.encodeText();
    QStringList lines = text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.takeLast(), QString()); // every line ends in CR LF
    QList<int> got;
    for (const QString &l : lines)
        got << l.size();
    QCOMPARE(got, lineLengths);

    // Decoding keeps the zero fill.
    CryptText back;
    back.decode(text);
    QCOMPARE(back.data(), filled);
    back.decodeBinary(form);
    QCOMPARE(back.data(), filled);
}

void TestCryptText::decodeTolerance()
{
    CryptText ct;
    ct.setData(QByteArray(100, 'q'));
    const QString text = ct.encodeText();
    const QByteArray filled = QByteArray(100, 'q') + QByteArray(12, '\0');

    CryptText back;
    back.decode(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QCOMPARE(back.data(), filled);
    back.decode(QStringLiteral("\r\n\r\n") + text + QStringLiteral("\r\n\r\n"));
    QCOMPARE(back.data(), filled);
    back.decode(QString(text).insert(10, QStringLiteral("*")));
    QCOMPARE(back.data(), filled); // non-Base64 characters are skipped

    back.decode(QString());
    QVERIFY(back.data().isEmpty());
    back.decodeBinary(ct.encodeBinary().left(15));
    QVERIFY(back.data().isEmpty());

    // A short final run yields only its own bytes.
    back.decodeBinary(ct.encodeBinary().left(100));
    QCOMPARE(back.size(), 100);
    QCOMPARE(back.data().left(96), filled.left(96));

    // The web-service reply as it comes off the wire: one long line, no line end.
    QString oneLine = text;
    oneLine.remove(QStringLiteral("\r\n"));
    back.decode(oneLine);
    QVERIFY(back.data().startsWith(QByteArray(64, 'q')));
}

void TestCryptText::textCutsFill_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero fill") << QByteArray("Dorvanik_v1.44\0\0", 16) << QStringLiteral("Dorvanik_v1.44");
    QTest::newRow("CR LF and zeros") << QByteArray("OK\r\n\0\0\0", 7) << QStringLiteral("OK");
    QTest::newRow("trailing spaces stay") << QByteArray("a b  \0", 6) << QStringLiteral("a b  ");
    QTest::newRow("inner zero stays") << QByteArray("a\0b\0", 4) << QString::fromLatin1("a\0b", 3);
    QTest::newRow("nothing printable") << QByteArray("\0\r\n\x01\x7f", 5) << QString();
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("high bytes are not printable") << QByteArray("ok\xff\xfe", 4) << QStringLiteral("ok");
}

void TestCryptText::textCutsFill()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    CryptText ct;
    ct.setData(data);
    QCOMPARE(ct.text(), text);
}

void TestCryptText::printableText_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");
    QTest::newRow("tab ab 01 c space") << QByteArray("\tab\x01" "c ") << QStringLiteral("ab c");
    QTest::newRow("inner white space kept") << QByteArray("x\r\ny\tz\0\0", 8) << QStringLiteral("x\r\ny\tz");
    QTest::newRow("controls only") << QByteArray("\x01\x02\0", 3) << QString();
    QTest::newRow("high byte becomes space") << QByteArray("a\x80" "b") << QStringLiteral("a b");
}

void TestCryptText::printableText()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    CryptText ct;
    ct.setData(data);
    QCOMPARE(ct.printableText(), text);
}

void TestCryptText::keysAndCompression()
{
    CryptText a;
    a.setText(QStringLiteral("reply"));
    a.appendText(QStringLiteral(" text"));
    a.appendData(QByteArray("!"));
    QCOMPARE(a.data(), QByteArray("reply text!"));

    // Own key: the default key cannot read it back to the same bytes.
    const QByteArray other = CryptKeys::imageKey();
    CryptText own(other);
    own.setData(a.data());
    const QByteArray form = own.encodeBinary();
    QCOMPARE(form, oracle::aes128Cbc(true, other, CryptKeys::codecIv(), a.data() + QByteArray(5, '\0')));
    CryptText reader;
    reader.decodeBinary(form);
    QVERIFY(reader.text() != QStringLiteral("reply text!"));
    reader.setKey(other);
    reader.decodeBinary(form);
    QCOMPARE(reader.text(), QStringLiteral("reply text!"));

    const QByteArray big = QByteArray(5000, 'z') + "end";
    CryptText c;
    c.setData(big);
    const QString packedText = c.encodeTextCompressed();
    QVERIFY(packedText.size() < 400);
    CryptText back;
    back.decodeCompressed(packedText);
    QCOMPARE(back.data(), big);
    back.decodeBinaryCompressed(c.encodeBinaryCompressed());
    QCOMPARE(back.data(), big);
    back.decodeBinaryCompressed(QByteArray(8, 'x'));
    QVERIFY(back.data().isEmpty());

    // A hostile size header in the packed data is refused before inflating.
    QByteArray hostile = qCompress(QByteArray("x"));
    hostile[0] = char(0x7F);
    CryptText h;
    h.setData(hostile);
    back.decodeBinaryCompressed(h.encodeBinary());
    QVERIFY(back.data().isEmpty());
}

void TestCryptText::fileErrors()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    CryptText ct;
    ct.setData(QByteArray("raw\0bytes\r\n", 11));
    QCOMPARE(ct.savePlainFile(plain), 0);
    QCOMPARE(testsupport::readFile(plain, "<unreadable>"), QByteArray("raw\0bytes\r\n", 11));
    CryptText back;
    QCOMPARE(back.loadPlainFile(plain), 0);
    QCOMPARE(back.data(), ct.data());
    QCOMPARE(back.loadPlainFile(dir.filePath(QStringLiteral("none"))), -1);
    QVERIFY(back.data().isEmpty());

    QCOMPARE(ct.saveFile(dir.path()), -1);
    QCOMPARE(ct.savePlainFile(dir.path()), -1);
    QCOMPARE(ct.saveFile(dir.filePath(QStringLiteral("no/dir/file"))), -1);
    QCOMPARE(back.loadFile(dir.path()), -1);
    QVERIFY(back.data().isEmpty());
}

void TestCryptText::saveReportsShortWrite()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("dorvanik.data"));
    CryptText accepted;
    accepted.setText(QStringLiteral("Dorvanik_v1.44"));
    QCOMPARE(accepted.saveFile(path), 0);
    const QByteArray before = testsupport::readFile(path, "<unreadable>");

    CryptText big;
    big.setData(QByteArray(20000, 'w'));
    int rcText = 0, rcPlain = 0;
    QVERIFY(testsupport::withFileSizeLimit(4096, [&] {
        rcText = big.saveFile(path);
        rcPlain = big.savePlainFile(path);
    }));

    QCOMPARE(rcText, -1);
    QCOMPARE(rcPlain, -1);
    // The accepted state survives the failed write.
    QCOMPARE(testsupport::readFile(path, "<unreadable>"), before);
    CryptText in;
    QCOMPARE(in.loadFile(path), 0);
    QCOMPARE(in.text(), QStringLiteral("Dorvanik_v1.44"));
}

QTEST_GUILESS_MAIN(TestCryptText)
#include "tst_crypttext.moc"
