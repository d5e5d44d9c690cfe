// Chunk framing held to its bounds to the byte, as it is taken apart: the
// same verdict whatever pieces the bytes come in. (Answers over a real
// connection, sane and hostile, are HttpExchange's tests.)
#include "web/chunkedbody.h"

#include <QtTest>

namespace {

struct Taken {
    QByteArray body;
    bool ended = false;
    QString error;
};

// The wire handed over in pieces of piece bytes, as the library hands a
// body over, each piece taken apart to its end.
Taken takeApart(const QByteArray &wire, int piece)
{
    ChunkedBody chunks;
    Taken t;
    for (int at = 0; at < wire.size(); at += piece) {
        const char *data = wire.constData() + at;
        const qint64 size = qMin(piece, wire.size() - at);
        for (qint64 used = 0; used < size;) {
            const ChunkedBody::Result r = chunks.next(data + used, size - used);
            switch (r.step) {
            case ChunkedBody::Step::Malformed:
                t.error = chunks.error();
                return t;
            case ChunkedBody::Step::End:
                t.ended = true;
                return t;
            case ChunkedBody::Step::Data:
                t.body.append(data + used, int(r.bytes));
                chunks.takeData(r.bytes);
                break;
            case ChunkedBody::Step::Framing:
                break;
            }
            used += r.bytes;
        }
    }
    return t;
}

} // namespace

class TestChunkedbody : public QObject
{
    Q_OBJECT

private slots:
    void boundsToTheByte_data();
    void boundsToTheByte();
};

void TestChunkedbody::boundsToTheByte_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("body"); // when taken whole
    QTest::addColumn<QString>("error");   // else
    // Extensions count from the size's last digit to the line end, blanks
    // and the last chunk's included: 4 x 4096 bytes here.
    const QByteArray ext = ";" + QByteArray(4094, 'e');
    const QByteArray fourExt = ("1" + ext + " \r\nx\r\n").repeated(4);
    QTest::newRow("extensions of 16384 bytes") << fourExt + "0\r\n\r\n" << QByteArray("xxxx") << QString();
    QTest::newRow("extensions of 16385 bytes")
        << fourExt + "0 \r\n\r\n" << QByteArray() << QStringLiteral("carry more than 16384 bytes of extensions");
    // The library takes any number of CRs after a chunk: with the sizes and
    // the other line ends, 65536 + 8 bytes to a body of one.
    const QByteArray crs = "1\r\nx" + QByteArray(65535, '\r');
    QTest::newRow("sizes and line ends of 65536 + 8 to a byte") << crs + "\n0\r\n\r\n" << QByteArray("x") << QString();
    QTest::newRow("sizes and line ends of 65536 + 9 to a byte")
        << crs + "\r\n0\r\n\r\n" << QByteArray()
        << QStringLiteral("carry more than 8 bytes of sizes and line ends to each byte of their body");
}

void TestChunkedbody::boundsToTheByte()
{
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    for (const int piece : {int(wire.size()), 8192, 7, 1}) {
        const Taken t = takeApart(wire, piece);
        QCOMPARE(t.error, error);
        QCOMPARE(t.ended, error.isEmpty());
        if (t.ended)
            QCOMPARE(t.body, body);
    }
}

QTEST_GUILESS_MAIN(TestChunkedbody)
#include "tst_chunkedbody.moc"
