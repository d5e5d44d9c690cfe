#include "core/aes.h"
#include "core/cryptkeys.h"
#include "formats/eventrecord.h"
#include "support/formats/hvrbfixture.h"

#include <QBuffer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace hvrbfixture;

namespace {

// Sample entries per kind: [a, b, c] is (time, code, value) or (seconds, code, value).
QJsonArray sampleRows(int kind)
{
    switch (kind) {
    case 0:
    case 3:
        return entries({{0, 0x100, 1}, {-5, -2, -70000}, {2147483647, 32767, -2147483647 - 1}, {1000, 0x8000 - 65536, 10}});
    case 1:
        return entries({{65535, 255, 0}, {3, 7, 200}, {0, 0, 1}});
    default:
        return entries({{65500, 0x100, 0xDEADBEEF}, {2, 0xFFFF, 0}, {0, 0, 0}, {7, 6, 0x3F800000}, {9, 0x8000, 1}});
    }
}

template <typename List>
void fill(List &l, const QJsonArray &rows)
{
    for (const QJsonValue &r : rows) {
        const QJsonArray a = r.toArray();
        l.append(qint64(a.at(0).toDouble()), qint64(a.at(1).toDouble()), qint64(a.at(2).toDouble()));
    }
}

template <typename List>
void checkKind(int kind)
{
    const QJsonArray rows = sampleRows(kind);
    List mine;
    fill(mine, rows);
    const QByteArray ours = mine.encrypt();
    const QByteArray theirs = hex("evg", QJsonObject{{"kind", kind}, {"entries", rows}});
    QVERIFY(!theirs.isEmpty());
    QCOMPARE(ours.toHex(), theirs.toHex()); // CBC from a fixed IV is deterministic

    List back;
    QCOMPARE(back.decrypt(theirs), 0);
    QCOMPARE(back.entries, mine.entries);
    QCOMPARE(back.tag, List::kindTag());

    const qbbchunks c = mine.toChunk();
    QCOMPARE(c.tag, List::kindTag());
    QCOMPARE(c.checksum, quint16(0));
    QCOMPARE(c.data, ours);
    QCOMPARE(List(c).entries, mine.entries);
}

QByteArray firstPlainBlock(int kind, const QByteArray &data)
{
    return aesCbcDecrypt(CryptKeys::eventGroupKey(kind), CryptKeys::eventGroupIv(), data.left(16));
}

} // namespace

class TestEventGroups : public QObject
{
    Q_OBJECT

private slots:
    void eventRecordValidity_data()
    {
        QTest::addColumn<int>("time");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("all zero") << 0 << 0 << 0 << false;
        QTest::newRow("all ones") << -1 << -1 << -1 << false;
        QTest::newRow("value set") << 0 << 0 << 1 << true;
        QTest::newRow("mixed ones") << -1 << 0 << -1 << true;
    }
    void eventRecordValidity()
    {
        QFETCH(int, time);
        QFETCH(int, code);
        QFETCH(int, value);
        QFETCH(bool, valid);
        QCOMPARE(EventRecord(time, qint16(code), value).isValid(), valid);
    }

    void eventRecordStreamAndFloat()
    {
        QCOMPARE(EventRecord(1, 2, 1.0f).value, qint32(0x3F800000));
        QByteArray bytes;
        {
            QDataStream s(&bytes, QIODevice::WriteOnly);
            s << EventRecord(0x01020304, qint16(0x0506), qint32(0x0708090A));
        }
        QCOMPARE(bytes.toHex(), QByteArray("0102030405060708090a"));
        QDataStream in(bytes);
        EventRecord e;
        in >> e;
        QCOMPARE(e, EventRecord(0x01020304, qint16(0x0506), qint32(0x0708090A)));

        // The stream's 32-bit time is signed.
        QDataStream neg(QByteArray::fromHex("fffffffe00060000000a"));
        neg >> e;
        QCOMPARE(e.time, qint64(-2));
    }

    // Our chunk data equals an independent encoding of the same entries, and
    // we decode that encoding back to the same entries.
    void everyKindMatchesIndependentEncoding()
    {
        checkKind<EvgList0>(0);
        checkKind<EvgList1>(1);
        checkKind<EvgList2>(2);
        checkKind<EvgList3>(3);
        checkKind<EvgList4>(4);
    }

    void chunkSizes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size");
        QTest::newRow("EVG2 empty") << 2 << 0 << 16;
        QTest::newRow("EVG2 one") << 2 << 1 << 16;
        QTest::newRow("EVG2 two") << 2 << 2 << 32;
        QTest::newRow("EVG4 one") << 4 << 1 << 16;
        QTest::newRow("EVG4 two") << 4 << 2 << 32;
        QTest::newRow("EVG3 one") << 3 << 1 << 16;
        QTest::newRow("EVG3 two") << 3 << 2 << 32;
    }
    void chunkSizes()
    {
        QFETCH(int, kind);
        QFETCH(int, count);
        QFETCH(int, size);
        QByteArray data;
        if (kind == 2) {
            EvgList2 l;
            for (int i = 0; i < count; ++i)
                l.append(quint16(i + 1), quint16(6), quint32(i));
            data = l.encrypt();
            QCOMPARE(EvgList2(l.toChunk()).count(), count);
        } else if (kind == 3) {
            EvgList3 l;
            for (int i = 0; i < count; ++i)
                l.append(i + 1, qint16(6), i);
            data = l.encrypt();
        } else {
            EvgList4 l;
            for (int i = 0; i < count; ++i)
                l.append(quint16(i + 1), quint16(6), quint32(i));
            data = l.encrypt();
            const QByteArray first = firstPlainBlock(4, data);
            QCOMPARE(first.left(4), QByteArray(4, '\0'));
            QCOMPARE(quint8(first.at(4)), quint8(count * 8));
        }
        QCOMPARE(data.size(), size);
    }

    void shortAndOverlongData()
    {
        EvgList2 l;
        l.append(1, 2, 3);
        QCOMPARE(l.decrypt(QByteArray(15, 'x')), -1);
        QVERIFY(l.isEmpty());

        // A length field larger than the data: only the first block's bytes.
        const QJsonArray two = entries({{1, 6, 7}, {2, 6, 8}});
        EvgList2 l2;
        QCOMPARE(l2.decrypt(hex("evg", QJsonObject{{"kind", 2}, {"entries", two}, {"length", 100000}}).left(16)), 0);
        QCOMPARE(l2.count(), 1); // 12 plain bytes: one entry, 4 left over
        QCOMPARE(l2.entries.at(0), EvgEntry(1, 6, 7));
        EvgList4 l4;
        QCOMPARE(l4.decrypt(hex("evg", QJsonObject{{"kind", 4}, {"entries", two}, {"length", 4294967295.0}}).left(16)), 0);
        QCOMPARE(l4.count(), 1);

        // A short last piece counts with its own bytes only.
        EvgList3 l3;
        const QByteArray three = hex("evg", QJsonObject{{"kind", 3}, {"entries", entries({{1, 2, 3}, {4, 5, 6}})}});
        QCOMPARE(l3.decrypt(three.left(20)), 0);
        QCOMPARE(l3.count(), 1);
    }

    void parseRests()
    {
        EvgList2 l2;
        QCOMPARE(l2.parse(QByteArray::fromHex("01000600070000000102030405")), 0);
        QCOMPARE(l2.entries, (QVector<EvgEntry>{EvgEntry(1, 6, 7)}));

        EvgList1 l1;
        l1.parse(QByteArray::fromHex("0102030405"));
        QCOMPARE(l1.entries, (QVector<EvgByteEntry>{EvgByteEntry(0x0102, 3, 4), EvgByteEntry(0, 0, 0)}));

        EvgList0 l0; // a cut record keeps the fields it holds whole
        l0.parse(QByteArray::fromHex("00000001000a0000000b" "0000000200"));
        QCOMPARE(l0.entries, (QVector<EventRecord>{EventRecord(1, 10, 11), EventRecord(2, 0, 0)}));

        EvgList3 l3;
        l3.parse(QByteArray::fromHex("010000000200030000000102"));
        QCOMPARE(l3.entries, (QVector<EventRecord>{EventRecord(1, 2, 3)}));
    }

    void find()
    {
        EvgList2 l;
        l.append(1, 5, 1);
        l.append(2, 0xFFFF, 2);
        l.append(3, 5, 3);
        EvgEntry out;
        QCOMPARE(l.find(0, 5, &out), 0);
        QCOMPARE(l.find(1, 5, &out), 2);
        QCOMPARE(out.value, 3u);
        QCOMPARE(l.find(0, 0xFFFF, &out), 1);
        QCOMPARE(l.find(0, 9, &out), -1);
        QCOMPARE(l.find(3, 5, &out), -2);
        QCOMPARE(l.find(0, 5, nullptr), -3);
        QCOMPARE(l.find(-1, 5, &out), 0); // a negative start scans from the first entry
        QCOMPARE(EvgList4().find(0, 5, &out), -2);
        EvgList3 l3;
        l3.append(1, qint16(-1), 7);
        EventRecord r;
        QCOMPARE(l3.find(0, 0xFFFF, &r), 0);
    }

    void canAndBluetoothLogBlocks()
    {
        const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const quint8 *k = reinterpret_cast<const quint8 *>(key.constData());
        const QJsonArray rows = entries({{10, 0x100, 1}, {11, 6, 2}, {12, 7, 3}});

        EvgList2 l;
        const QByteArray can = hex("canlog", QJsonObject{{"entries", rows}}, key);
        QCOMPARE(l.decryptCanLog(can, 12 + 24, k), 0);
        QCOMPARE(l.entries, (QVector<EvgEntry>{EvgEntry(10, 0x100, 1), EvgEntry(11, 6, 2), EvgEntry(12, 7, 3)}));

        QCOMPARE(l.decryptCanLog(can, 12 + 25, k), -4);
        QVERIFY(l.isEmpty());
        l.append(1, 1, 1);
        QCOMPARE(l.decryptCanLog(hex("canlog", QJsonObject{{"entries", rows}, {"version", 10}}, key), 36, k), -3);
        QVERIFY(l.isEmpty());
        QCOMPARE(l.decryptCanLog(hex("canlog", QJsonObject{{"entries", rows}, {"version", 9}}, key), 36, k), 0);
        // A size that would wrap to the expected one in 32 bits is refused.
        QCOMPARE(l.decryptCanLog(hex("canlog", QJsonObject{{"entries", rows}, {"size", 4294967288.0}}, key), 4, k), -4);
        QCOMPARE(l.decryptCanLog(can.left(15), 36, k), -1);

        const QByteArray bt = hex("btlog", QJsonObject{{"entries", rows}}, key);
        QCOMPARE(l.decryptBtLog(bt, k), 0);
        QCOMPARE(l.count(), 3);
        QCOMPARE(l.decryptBtLog(hex("btlog", QJsonObject{{"entries", rows}, {"length", 4294967295.0}}, key), k), 0);
        QCOMPARE(l.count(), 3); // bounded by the data, not by the hostile length
        QCOMPARE(l.decryptBtLog(bt.left(8), k), -1);
    }

    void fileForms()
    {
        QTemporaryDir dir;
        EvgList2 l;
        l.append(1, 2, 3);
        l.append(4, 5, 6);
        QCOMPARE(l.savePlainFile(dir.filePath("plain.bin")), 0);
        EvgList2 back;
        QCOMPARE(back.loadPlainFile(dir.filePath("plain.bin")), 0);
        QCOMPARE(back.entries, l.entries);
        QCOMPARE(back.loadPlainFile(dir.filePath("missing")), -1);
        QCOMPARE(back.entries, l.entries);
        QCOMPARE(l.savePlainFile(dir.path()), -1);

        QString err;
        QVERIFY2(build({QJsonObject{{"path", dir.filePath("stream.bin")},
                                    {"form", "stream"},
                                    {"records", entries({{1, 0x100, 5}, {0, 0, 0}, {-1, -1, -1}, {2, 3, 4}})},
                                    {"tail_hex", "00000009"}}},
                       &err),
                 qPrintable(err));
        EvgList3 s;
        s.append(100, 1, 1);
        QCOMPARE(s.loadEventStream(dir.filePath("stream.bin")), 0);
        QCOMPARE(s.entries, (QVector<EventRecord>{EventRecord(100, 1, 1), EventRecord(1, 0x100, 5),
                                                  EventRecord(2, 3, 4), EventRecord(9, 0, 0)}));
        QCOMPARE(s.loadEventStream(dir.filePath("missing")), -1);
    }
};

QTEST_GUILESS_MAIN(TestEventGroups)
#include "tst_eventgroups.moc"
