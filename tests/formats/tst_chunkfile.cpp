#include "core/datetime2000.h"
#include "formats/chunkfile.h"
#include "support/formats/hvrbfixture.h"
#include "support/files.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace hvrbfixture;

namespace {

qbbchunks makeChunk(const char *tag, quint32 time, const QByteArray &data)
{
    qbbchunks c;
    c.tag = makeTag(tag);
    c.time = time;
    c.checksum = 0;
    c.data = data;
    return c;
}

} // namespace

class TestChunkFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void tagsReadAsFileBytes()
    {
        QCOMPARE(ChunkTag::EVG2, 0x32475645u);
        QCOMPARE(ChunkTag::FWI, 0x00495746u);
        qbbchunks c;
        c.tag = ChunkTag::EVG;
        QCOMPARE(c.tagText(), QString::fromLatin1("EVG\0", 4));
        c.data = "123456789";
        QCOMPARE(c.dataChecksum(), quint16(0x906E));
    }

    // What we write, an independent reader understands, and we read back the
    // same chunks with their data CRC filled in.
    void savedFileMatchesIndependentReading()
    {
        ChunkFile out;
        out.reserved = 0x55AA; // not written: saves always write 0
        out.addChunk(makeChunk("TEXT", 1000, QByteArray("hello", 5)));
        out.addChunk(makeChunk("EVG", 2000, QByteArray(40, '\x7f')));
        out.addChunk(makeChunk("FWG2", 3000, QByteArray()));
        const quint32 before = DateTime2000::nowSeconds();
        QCOMPARE(out.save(path("out.hvrb"), false), 0);
        const quint32 after = DateTime2000::nowSeconds();

        QString err;
        const QJsonObject d = dump(path("out.hvrb"), &err);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        const QJsonObject h = d.value("header").toObject();
        QCOMPARE(h.value("id").toString(), QString("HV01"));
        QCOMPARE(h.value("type").toString(), QString("hvrb"));
        QVERIFY(h.value("crc_ok").toBool());
        QCOMPARE(h.value("reserved").toInt(), 0);
        QVERIFY(quint32(h.value("time").toDouble()) >= before && quint32(h.value("time").toDouble()) <= after);
        const QJsonArray chunks = d.value("chunks").toArray();
        QCOMPARE(chunks.size(), 3);
        const char *tags[] = {"TEXT", "EVG", "FWG2"};
        const int lens[] = {5, 40, 0};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject c = chunks.at(i).toObject();
            QCOMPARE(c.value("tag").toString(), QString(tags[i]));
            QCOMPARE(c.value("len").toInt(), lens[i]);
            QCOMPARE(c.value("time").toInt(), 1000 * (i + 1));
            QVERIFY(c.value("header_crc_ok").toBool());
            QVERIFY(c.value("data_crc_ok").toBool());
        }
        QCOMPARE(d.value("trailing").toInt(), 0);
        QCOMPARE(d.value("size").toInt(), 16 * 4 + 5 + 40);

        ChunkFile in;
        QCOMPARE(in.load(path("out.hvrb")), 0);
        QCOMPARE(in.chunks.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(in.chunks.at(i).tag, out.chunks.at(i).tag);
            QCOMPARE(in.chunks.at(i).time, out.chunks.at(i).time);
            QCOMPARE(in.chunks.at(i).data, out.chunks.at(i).data);
            QCOMPARE(in.chunks.at(i).checksum, out.chunks.at(i).dataChecksum());
        }
        QCOMPARE(in.reserved, quint16(0));
    }

    void loadsIndependentlyWrittenFile()
    {
        const QJsonObject layout{
            {"path", path("py.hvrb")},
            {"header", QJsonObject{{"time", 123456}, {"reserved", 7}}},
            {"chunks", QJsonArray{QJsonObject{{"tag", "FWI"}, {"time", 11}, {"data_hex", "0102"}},
                                  QJsonObject{{"tag", "EVG4"}, {"time", 12}, {"data_hex", ""}}}}};
        QString err;
        QVERIFY2(build({layout}, &err), qPrintable(err));
        ChunkFile f;
        QCOMPARE(f.load(path("py.hvrb")), 0);
        QCOMPARE(f.time, 123456u);
        QCOMPARE(f.reserved, quint16(7));
        QCOMPARE(f.chunks.size(), 2);
        QCOMPARE(f.chunks.at(0).tag, ChunkTag::FWI);
        QCOMPARE(f.chunks.at(0).data, QByteArray("\x01\x02", 2));
        QCOMPARE(f.chunks.at(0).time, 11u);
        QCOMPARE(f.chunks.at(1).tag, ChunkTag::EVG4);
        QVERIFY(f.chunks.at(1).data.isEmpty());
    }

    void saveModes()
    {
        const QString p = path("modes.hvrb");
        QFile::remove(p);
        ChunkFile a;
        a.addChunk(makeChunk("EVG1", 1, "aaaa"));
        QCOMPARE(a.save(p, true), -11); // append needs an existing file
        QCOMPARE(a.save(p, false), 0);
        ChunkFile b;
        b.addChunk(makeChunk("EVG2", 2, "bb"));
        QCOMPARE(b.save(p, false), 0); // full mode replaces the content
        QCOMPARE(testsupport::readFile(p).size(), 16 + 16 + 2);
        ChunkFile c;
        c.addChunk(makeChunk("TEXT", 3, "ccc"));
        QCOMPARE(c.save(QStringLiteral("  ") + p + QStringLiteral(" "), true), 0);
        QCOMPARE(testsupport::readFile(p).size(), 16 + 16 + 2 + 16 + 3); // no second file header

        ChunkFile back;
        QCOMPARE(back.load(p), 0);
        QCOMPARE(back.chunks.size(), 2);
        QCOMPARE(back.chunks.at(1).data, QByteArray("ccc"));

        QCOMPARE(c.save(QStringLiteral("   "), false), -10);
        QCOMPARE(c.save(m_dir.path(), false), -12); // a folder does not open for writing
    }

    void emptyContainerIsJustTheHeader()
    {
        ChunkFile f;
        QCOMPARE(f.save(path("empty.hvrb"), false), 0);
        QCOMPARE(testsupport::readFile(path("empty.hvrb")).size(), 16);
        ChunkFile in;
        QCOMPARE(in.load(path("empty.hvrb")), 0);
        QVERIFY(in.chunks.isEmpty());
    }

    void hostileFiles_data()
    {
        QTest::addColumn<QJsonObject>("layout");
        QTest::addColumn<QByteArray>("raw"); // used instead of layout when set
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("chunkCount");
        QTest::addColumn<int>("lastChunkSize");

        const QJsonObject good1{{"tag", "EVG2"}, {"data_hex", "00112233"}};
        QTest::newRow("empty file") << QJsonObject() << QByteArray("", 0) << -1 << 0 << -1;
        QTest::newRow("short header") << QJsonObject() << QByteArray("HV01hvrb\0\0", 10) << -1 << 0 << -1;
        QTest::newRow("random bytes") << QJsonObject() << QByteArray::fromHex("8badf00ddeadbeef0123456789abcdef0011")
                                      << -2 << 0 << -1;
        QTest::newRow("wrong id") << QJsonObject{{"header", QJsonObject{{"id", "HV02"}}}} << QByteArray() << -2 << 0
                                  << -1;
        QTest::newRow("wrong type") << QJsonObject{{"header", QJsonObject{{"type", "hvrm"}}}} << QByteArray() << -3
                                    << 0 << -1;
        QTest::newRow("bad header crc") << QJsonObject{{"header", QJsonObject{{"bad_crc", true}}}} << QByteArray()
                                        << -3 << 0 << -1;
        QJsonObject badChunk{{"tag", "TEXT"}, {"data_hex", "aa"}, {"bad_header_crc", true}};
        QTest::newRow("bad chunk header crc keeps earlier chunks")
            << QJsonObject{{"chunks", QJsonArray{good1, badChunk, good1}}} << QByteArray() << 0 << 1 << 4;
        QTest::newRow("bad data crc is not checked here")
            << QJsonObject{{"chunks", QJsonArray{QJsonObject{{"tag", "EVG2"}, {"data_hex", "01"}, {"bad_data_crc", true}}}}}
            << QByteArray() << 0 << 1 << 1;
        QTest::newRow("trailing bytes ignored")
            << QJsonObject{{"chunks", QJsonArray{good1}}, {"trailer_hex", "0102030405"}} << QByteArray() << 0 << 1 << 4;
        QTest::newRow("length past the end")
            << QJsonObject{{"chunks", QJsonArray{good1, QJsonObject{{"tag", "EVG2"}, {"data_hex", "0102"}, {"declared_len", 100}}}}}
            << QByteArray() << -10 << 2 << 2;
        QTest::newRow("length 0xFFFFFFFF")
            << QJsonObject{{"chunks", QJsonArray{QJsonObject{{"tag", "EVG2"}, {"data_hex", "0102030405"}, {"declared_len", 4294967295.0}}}}}
            << QByteArray() << -10 << 1 << 5;
        QTest::newRow("length 0xFFFFFFFF, no data at all")
            << QJsonObject{{"chunks", QJsonArray{QJsonObject{{"tag", "EVG2"}, {"declared_len", 4294967295.0}}}}}
            << QByteArray() << -10 << 1 << 0;
        QTest::newRow("zero-length chunk")
            << QJsonObject{{"chunks", QJsonArray{QJsonObject{{"tag", "EVG3"}}}}} << QByteArray() << 0 << 1 << 0;
    }

    void hostileFiles()
    {
        QFETCH(QJsonObject, layout);
        QFETCH(QByteArray, raw);
        QFETCH(int, result);
        QFETCH(int, chunkCount);
        QFETCH(int, lastChunkSize);
        const QString p = path("hostile.hvrb");
        if (!raw.isNull()) {
            QVERIFY(testsupport::writeFile(p, raw));
        } else {
            layout.insert("path", p);
            QString err;
            QVERIFY2(build({layout}, &err), qPrintable(err));
        }
        ChunkFile f;
        QCOMPARE(f.load(p), result);
        QCOMPARE(f.chunks.size(), chunkCount);
        if (lastChunkSize >= 0)
            QCOMPARE(f.chunks.last().data.size(), lastChunkSize);

        // The header walk without the data agrees with load, and its spans
        // point at the very bytes load read.
        ChunkFile w;
        QVector<ChunkSpan> spans;
        QCOMPARE(w.scan(p, &spans), result);
        QCOMPARE(spans.size(), chunkCount);
        QFile file(p);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray all = file.readAll();
        for (int i = 0; i < spans.size(); ++i) {
            QCOMPARE(spans.at(i).tag, f.chunks.at(i).tag);
            QCOMPARE(spans.at(i).time, f.chunks.at(i).time);
            QCOMPARE(spans.at(i).checksum, f.chunks.at(i).checksum);
            QCOMPARE(all.mid(int(spans.at(i).offset), int(spans.at(i).size)), f.chunks.at(i).data);
        }
        if (result >= 0)
            QCOMPARE(w.time, f.time);
    }

    void openFailures()
    {
        ChunkFile f;
        QCOMPARE(f.load(QString()), -4);
        QCOMPARE(f.load(path("missing.hvrb")), -5);
        QCOMPARE(f.probe(QString(" ")), -4);
        QCOMPARE(f.probe(path("missing.hvrb")), -5);
        QVector<ChunkSpan> spans;
        QCOMPARE(f.scan(QString(), &spans), -4);
        QCOMPARE(f.scan(path("missing.hvrb"), &spans), -5);
    }

    void probeLooksAtIdAndTypeOnly()
    {
        QString err;
        QVERIFY2(build({QJsonObject{{"path", path("p1.hvrb")}, {"header", QJsonObject{{"bad_crc", true}}}},
                        QJsonObject{{"path", path("p2.hvrb")}, {"header", QJsonObject{{"type", "xxxx"}}}},
                        QJsonObject{{"path", path("p3.hvrb")}, {"header", QJsonObject{{"id", "XV01"}}}}},
                       &err),
                 qPrintable(err));
        ChunkFile f;
        QCOMPARE(f.probe(path("p1.hvrb")), 1);
        QCOMPARE(f.probe(path("p2.hvrb")), -3);
        QCOMPARE(f.probe(path("p3.hvrb")), -2);
        QVERIFY(testsupport::writeFile(path("p4.hvrb"), "HV01"));
        QCOMPARE(f.probe(path("p4.hvrb")), -1);
    }

    void loadAppendsUntilReset()
    {
        ChunkFile out;
        out.addChunk(makeChunk("EVG2", 1, "x"));
        QCOMPARE(out.save(path("twice.hvrb"), false), 0);
        ChunkFile in;
        QCOMPARE(in.load(path("twice.hvrb")), 0);
        QCOMPARE(in.load(path("twice.hvrb")), 0);
        QCOMPARE(in.chunks.size(), 2);
        in.reset();
        QCOMPARE(in.load(path("twice.hvrb")), 0);
        QCOMPARE(in.chunks.size(), 1);
    }

    void chunkByTagAndCount()
    {
        ChunkFile f;
        f.addChunk(makeChunk("EVG2", 1, "a"));
        f.addChunk(makeChunk("TEXT", 2, "t"));
        f.addChunk(makeChunk("EVG2", 3, "b"));
        QCOMPARE(f.chunkByTag(ChunkTag::EVG2, 0).data, QByteArray("a"));
        QCOMPARE(f.chunkByTag(ChunkTag::EVG2, 1).data, QByteArray("b"));
        QCOMPARE(f.chunkByTag(ChunkTag::EVG2, -1).data, QByteArray("b"));
        const qbbchunks none = f.chunkByTag(ChunkTag::EVG2, 5);
        QCOMPARE(none.tag, 0u);
        QVERIFY(none.data.isEmpty());
        QVERIFY(f.chunkByTag(ChunkTag::EVG4, -1).data.isEmpty());
        QCOMPARE(f.tagCount(ChunkTag::EVG2), 2);
        QCOMPARE(f.tagCount(ChunkTag::FWG2), 0);
    }

    void listTexts()
    {
        ChunkFile f;
        f.addChunk(makeChunk("TEXT", 1, QByteArray(48, 'x')));
        f.addChunk(makeChunk("EVG", 1, QByteArray(32, 'y')));
        f.addChunk(makeChunk("FWG2", 1, QByteArray(32, 'z'))); // does not decode
        QCOMPARE(f.chunkListText(), QString("Chunk list (3):\n0 TEXT 48\n1 EVG 32\n2 FWG2 32\n"));
        QCOMPARE(f.firmwareList(), QStringList{"i00000000,0x00000000,v0000,Unknown,2"});
    }
};

QTEST_GUILESS_MAIN(TestChunkFile)
#include "tst_chunkfile.moc"
