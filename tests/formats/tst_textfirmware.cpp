#include "core/bytebuffer.h"
#include "core/cryptkeys.h"
#include "formats/chunkfile.h"
#include "formats/firmwareimage.h"
#include "formats/textchunk.h"
#include "support/formats/hvrbfixture.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

using namespace hvrbfixture;

namespace {

QJsonObject sampleImage()
{
    return QJsonObject{{"fw_version", 0x00010207},  {"fw_build_time", 1234567890}, {"unit_TA", 1},
                       {"unit_slave_TA", 0},        {"unit_keynum", 3},            {"unit_cpu", 0x0C},
                       {"unit_pcb", 0x0600},        {"flash_address", 0x0800C000}, {"flash_size", 0x1001},
                       {"flash_blocksize", 0x800}, {"erase_hex", "ffff"},          {"fw_hex", "0102030405060708090a0b"}};
}

// Loads the chunks of a container written by the fixture.
QVector<qbbchunks> fixtureChunks(const QTemporaryDir &dir, const QJsonArray &chunks)
{
    const QString p = dir.filePath("fixture.hvrb");
    QString err;
    if (!build({QJsonObject{{"path", p}, {"chunks", chunks}}}, &err))
        qWarning("%s", qPrintable(err));
    ChunkFile f;
    f.load(p);
    return f.chunks;
}

QString captured(void (FirmwareImage::*print)(FILE *) const, const FirmwareImage &img)
{
    FILE *f = std::tmpfile();
    (img.*print)(f);
    std::rewind(f);
    char buf[2048] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    return QString::fromUtf8(buf, int(n));
}

} // namespace

class TestTextFirmware : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void textChunkRoundTripsThroughIndependentReader()
    {
        TextChunk t;
        t.setText(QStringLiteral("SN: %1\n").arg(QStringLiteral("0000ABCD")));
        t.appendText(QStringLiteral("Log: 3\n"));
        const qbbchunks c = t.toChunk();
        QCOMPARE(c.tag, ChunkTag::TEXT);
        QCOMPARE(c.checksum, c.dataChecksum());
        QCOMPARE(c.data.size(), 32); // 20 text bytes + CRC behind the length word

        ChunkFile f;
        f.addChunk(c);
        QCOMPARE(f.save(m_dir.filePath("text.hvrb"), false), 0);
        const QJsonObject d = dump(m_dir.filePath("text.hvrb"));
        QCOMPARE(d.value("chunks").toArray().at(0).toObject().value("text").toString(),
                 QString("SN: 0000ABCD\nLog: 3\n"));

        const TextChunk back(c);
        QCOMPARE(back.tag, ChunkTag::TEXT);
        QCOMPARE(back.text(), QString("SN: 0000ABCD\nLog: 3\n"));
    }

    void textChunksFromIndependentWriter()
    {
        const QVector<qbbchunks> chunks =
            fixtureChunks(m_dir, {QJsonObject{{"tag", "FWI"}, {"text", "package v2"}},
                                  QJsonObject{{"tag", "TEXT"}, {"text", "ab"}, {"bad_data_crc", true}},
                                  QJsonObject{{"tag", "TEXT"}, {"image", sampleImage()}}});
        QCOMPARE(chunks.size(), 3);
        const TextChunk fwi(chunks.at(0));
        QCOMPARE(fwi.tag, ChunkTag::FWI);
        QCOMPARE(fwi.text(), QString("package v2"));
        QVERIFY(TextChunk(chunks.at(1)).text().isEmpty()); // stored CRC does not match
        QVERIFY(TextChunk(chunks.at(2)).text().isEmpty()); // made with another key

        qbbchunks damaged = TextChunk(fwi).toChunk();
        damaged.data[5] = char(damaged.data.at(5) ^ 1);
        QVERIFY(TextChunk(damaged).text().isEmpty());
    }

    void textStopsAtNul()
    {
        TextChunk t;
        t.setText(QString::fromLatin1("ab\0cd", 5));
        QCOMPARE(t.text(), QString("ab"));
        t.setText("x");
        t.appendText("y");
        QCOMPARE(TextChunk(t.toChunk()).text(), QString("xy"));
        QCOMPARE(t.saveFile(m_dir.filePath("t.txt")), 0);
        TextChunk u;
        QCOMPARE(u.loadFile(m_dir.filePath("t.txt")), 0);
        QCOMPARE(u.plainBytes(), QByteArray("xy"));
        QCOMPARE(u.loadFile(m_dir.filePath("nope")), -1);
        QVERIFY(u.text().isEmpty());
    }

    void imageFromIndependentWriter()
    {
        const QVector<qbbchunks> chunks = fixtureChunks(m_dir, {QJsonObject{{"tag", "FWG2"}, {"image", sampleImage()}}});
        QCOMPARE(chunks.size(), 1);
        const FirmwareImage img(chunks.at(0));
        QCOMPARE(img.m_tag, ChunkTag::FWG2);
        QCOMPARE(img.m_fw_version, 0x00010207u);
        QCOMPARE(img.m_fw_build_time, 1234567890u);
        QCOMPARE(img.m_unit_TA, quint16(1));
        QCOMPARE(img.m_unit_keynum, quint16(3));
        QCOMPARE(img.m_unit_cpu, quint16(0x0C));
        QCOMPARE(img.m_unit_pcb, quint16(0x0600));
        QCOMPARE(img.m_flash_address, 0x0800C000u);
        QCOMPARE(img.m_flash_size, 0x1001u);
        QCOMPARE(img.m_flash_blocksize, 0x800u);
        QCOMPARE(img.m_erase_image, QByteArray::fromHex("ffff"));
        QCOMPARE(img.m_firmware_image, QByteArray::fromHex("0102030405060708090a0b"));
        QVERIFY(img.hasData());
        QCOMPARE(img.identityText(), QString("i010C0600"));
        QCOMPARE(img.identity(), 0x010C0600u);
        QCOMPARE(img.eraseSize(), 0x1800u);

        // And what we encode, the independent reader decodes to the same fields.
        ChunkFile f;
        f.addChunk(img.toChunk());
        QCOMPARE(f.save(m_dir.filePath("img.hvrb"), false), 0);
        const QJsonObject theirs =
            dump(m_dir.filePath("img.hvrb")).value("chunks").toArray().at(0).toObject().value("image").toObject();
        const QJsonObject expected = sampleImage();
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(theirs.value(it.key()), it.value());
    }

    void identityAndNames_data()
    {
        QTest::addColumn<int>("ta");
        QTest::addColumn<int>("slave");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("name");
        QTest::newRow("backpack") << 1 << 0 << "i010C0001" << "Backpack";
        QTest::newRow("slave replaces") << 43 << 45 << "i2D0C0001" << "Q44-PMIC#1";
        QTest::newRow("unknown 0") << 0 << 0 << "i000C0001" << "Unknown ";
        QTest::newRow("unknown 9") << 9 << 0 << "i090C0001" << "Unknown ";
        QTest::newRow("unknown 25") << 25 << 0 << "i190C0001" << "Unknown ";
        QTest::newRow("unknown 56") << 56 << 0 << "i380C0001" << "Unknown ";
        QTest::newRow("unknown 65535") << 65535 << 0 << "iFFFF0C0001" << "Unknown ";
        QTest::newRow("plix") << 2 << 0 << "i020C0001" << "PLIX    ";
        QTest::newRow("disp-at") << 3 << 0 << "i030C0001" << "Disp-AT ";
        QTest::newRow("battery") << 4 << 0 << "i040C0001" << "Battery ";
        QTest::newRow("daxo") << 8 << 0 << "i080C0001" << "DAXO    ";
        QTest::newRow("disp-stm") << 10 << 0 << "i0A0C0001" << "Disp-STM";
        QTest::newRow("r310") << 13 << 0 << "i0D0C0001" << "R310";
        QTest::newRow("r311") << 14 << 0 << "i0E0C0001" << "R311";
        QTest::newRow("snib") << 17 << 0 << "i110C0001" << "SNIB    ";
        QTest::newRow("snib1") << 18 << 0 << "i120C0001" << "SNIB#1  ";
        QTest::newRow("snib7") << 24 << 0 << "i180C0001" << "SNIB#7  ";
        QTest::newRow("tornib") << 33 << 0 << "i210C0001" << "TORNIB  ";
        QTest::newRow("tornib1") << 34 << 0 << "i220C0001" << "TORNIB#1";
        QTest::newRow("tornib7") << 40 << 0 << "i280C0001" << "TORNIB#7";
        QTest::newRow("q61 pmic") << 41 << 0 << "i290C0001" << "Q61-PMIC";
        QTest::newRow("q61 main") << 42 << 0 << "i2A0C0001" << "Q61-MAIN";
        QTest::newRow("q44 pmic") << 43 << 0 << "i2B0C0001" << "Q44-PMIC";
        QTest::newRow("q44 main") << 44 << 0 << "i2C0C0001" << "Q44-MAIN";
        QTest::newRow("q44 main1") << 46 << 0 << "i2E0C0001" << "Q44-MAIN#1";
        QTest::newRow("q44 pmic2") << 47 << 0 << "i2F0C0001" << "Q44-PMIC#2";
        QTest::newRow("q44 main2") << 48 << 0 << "i300C0001" << "Q44-MAIN#2";
        QTest::newRow("q44 pmic3") << 49 << 0 << "i310C0001" << "Q44-PMIC#3";
        QTest::newRow("q44 main3") << 50 << 0 << "i320C0001" << "Q44-MAIN#3";
        QTest::newRow("zvk2") << 51 << 0 << "i330C0001" << "ZVK2";
        QTest::newRow("zvk2 1") << 52 << 0 << "i340C0001" << "ZVK2#1";
        QTest::newRow("zvk2 3") << 54 << 0 << "i360C0001" << "ZVK2#3";
        QTest::newRow("feno") << 55 << 0 << "i370C0001" << "FENO";
    }
    void identityAndNames()
    {
        QFETCH(int, ta);
        QFETCH(int, slave);
        QFETCH(QString, identity);
        QFETCH(QString, name);
        FirmwareImage img;
        img.m_unit_TA = quint16(ta);
        img.m_unit_slave_TA = quint16(slave);
        img.m_unit_cpu = 0x0C;
        img.m_unit_pcb = 1;
        QCOMPARE(img.identityText(), identity);
        QCOMPARE(img.unitName(), name);
        QCOMPARE(img.identity() >> 24, quint32(slave ? slave : ta) & 0xFF);
    }

    void plainForm()
    {
        FirmwareImage empty;
        QCOMPARE(empty.serialize().size(), FirmwareImage::FixedSize);
        QCOMPARE(empty.serialize(), QByteArray(38, '\0'));

        FirmwareImage img;
        img.m_fw_version = 0x0102;
        img.m_unit_slave_TA = 45;
        img.m_flash_blocksize = 0;
        img.m_flash_size = 0x1001;
        img.m_firmware_image = "firmware";
        QCOMPARE(img.eraseSize(), 0x1001u);
        FirmwareImage back;
        back.parse(img.serialize());
        QCOMPARE(back.serialize(), img.serialize());

        back.parse(img.serialize().left(38 + 3)); // cut inside the image bytes
        QCOMPARE(back.m_firmware_image, QByteArray("fir"));
        QCOMPARE(back.m_unit_slave_TA, quint16(45));

        // Cut inside a number: it and every later field read as 0, none of
        // them from the bytes of the cut field.
        img.m_fw_build_time = 0x11223344;
        back.parse(img.serialize().left(6));
        QCOMPARE(back.m_fw_version, 0x0102u);
        QCOMPARE(back.m_fw_build_time, 0u);
        QCOMPARE(back.m_unit_TA, quint16(0));
        QCOMPARE(back.m_unit_slave_TA, quint16(0));
        back.parse(img.serialize().left(32)); // inside the erase count
        QCOMPARE(back.m_flash_size, 0x1001u);
        QVERIFY(!back.hasData());
    }

    // Counts come from the file: they may claim more than there is, or
    // enough to overflow an int index; neither may read outside the bytes.
    void hostileCounts_data()
    {
        QTest::addColumn<quint32>("eraseCount");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QByteArray>("erase");
        QTest::addColumn<QByteArray>("firmware");
        const QByteArray fwPart = QByteArray::fromHex("03000000aabbcc");
        QTest::newRow("erase count past end") << 0xFFFFFFFFu << fwPart << fwPart << QByteArray();
        QTest::newRow("erase count near INT_MAX") << 0x7FFFFFF0u << fwPart << fwPart << QByteArray();
        QTest::newRow("firmware count past end")
            << 2u << QByteArray::fromHex("1122" "ffffff7f" "dd") << QByteArray::fromHex("1122") << QByteArray::fromHex("dd");
        QTest::newRow("exact") << 1u << QByteArray::fromHex("ee" "02000000" "1234") << QByteArray::fromHex("ee")
                               << QByteArray::fromHex("1234");
    }
    void hostileCounts()
    {
        QFETCH(quint32, eraseCount);
        QFETCH(QByteArray, tail);
        QFETCH(QByteArray, erase);
        QFETCH(QByteArray, firmware);
        ByteBuffer b;
        b.bytes = QByteArray(30, '\x01');
        b.putU32(eraseCount);
        b.bytes += tail;
        FirmwareImage img;
        img.parse(b.bytes);
        QCOMPARE(img.m_erase_image, erase);
        QCOMPARE(img.m_firmware_image, firmware);
        QCOMPARE(img.m_flash_blocksize, 0x01010101u);
    }

    void undecodableChunkReadsAsZero()
    {
        qbbchunks c;
        c.tag = ChunkTag::FWG2;
        c.data = QByteArray(48, '\x5a');
        FirmwareImage img;
        img.m_fw_version = 7;
        img.fromChunk(c);
        QVERIFY(!img.hasData());
        QCOMPARE(img.m_fw_version, 0u);
        QCOMPARE(img.identityText(), QString("i00000000"));
        QCOMPARE(img.unitName(), QString("Unknown "));

        // A text chunk is enciphered under another key.
        TextChunk t;
        t.setText("not an image");
        QVERIFY(!FirmwareImage(t.toChunk()).hasData());
    }

    void printing()
    {
        FirmwareImage img;
        img.m_unit_TA = 2;
        img.m_unit_cpu = 0x0B;
        img.m_unit_pcb = 0x0400;
        img.m_fw_version = 0x0105;
        img.m_flash_address = 0x08004000;
        img.m_flash_size = 4096;
        img.m_firmware_image = "abc";
        QCOMPARE(captured(&FirmwareImage::printSummary, img),
                 QString("\ti020B0400\tv0105\tPLIX    \t0x08004000 (4096)"));
        const QString debug = captured(&FirmwareImage::debugPrint, img);
        QVERIFY(debug.startsWith("Debug print\nm_fw_version \t0x105\n"));
        QVERIFY(debug.endsWith("m_erase_image \t0\nm_firmware_image \t3\n"));

        QCOMPARE(img.savePlainFile(m_dir.filePath("img.bin")), 0);
        FirmwareImage back;
        QCOMPARE(back.loadPlainFile(m_dir.filePath("img.bin")), 0);
        QCOMPARE(back.serialize(), img.serialize());
        QCOMPARE(back.loadPlainFile(m_dir.filePath("none.bin")), -1);
        QVERIFY(!back.hasData());
    }
};

QTEST_GUILESS_MAIN(TestTextFirmware)
#include "tst_textfirmware.moc"
