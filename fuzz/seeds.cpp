// Writes a small starting corpus for the file fuzzers: valid containers of
// every event-group kind, a firmware package, a text log, raw records and an
// event stream. Random bytes seldom pass a container's header checks, so the
// fuzzers reach the chunk and event code far sooner from these. The fuzzers
// of what units and servers send get a folder each, named after the target
// without its "fuzz_" (<folder>/btredbox for fuzz_btredbox, ...), holding
// whole exchanges as the peers really send them.
//   fuzz_seed_writer <folder>
#include "core/aes.h"
#include "core/cryptblock.h"
#include "core/cryptkeys.h"
#include "core/crc.h"
#include "core/crypttext.h"
#include "formats/chunkfile.h"
#include "formats/eventrecord.h"
#include "formats/firmwareimage.h"
#include "formats/textchunk.h"

#include <QDataStream>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

QString g_dir;

void save(ChunkFile &f, const char *name)
{
    if (f.save(g_dir + QLatin1Char('/') + QLatin1String(name), false) != 0)
        std::fprintf(stderr, "could not write %s\n", name);
}

void write(const char *name, const QByteArray &bytes)
{
    QFile f(g_dir + QLatin1Char('/') + QLatin1String(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "could not write %s\n", name);
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// A log as a unit sends it over Bluetooth: a u32 mark and the plain length
// before the entries, enciphered under the Bluetooth log key.
QByteArray btLog(const EvgList2 &events)
{
    const QByteArray plain = events.serialize();
    QByteArray block = le32(0x12345678u) + le32(quint32(plain.size())) + plain;
    block.append(QByteArray((16 - block.size() % 16) % 16, '\0'));
    return aesCbcEncrypt(CryptKeys::btLogKey(), CryptKeys::eventGroupIv(), block);
}

QByteArray redboxTransfer(const QByteArray &log, int blockSize, const QByteArray &end)
{
    QByteArray out = "RBIT:3,5,0\nRBIS:5," + QByteArray::number(log.size()) + "\nRBH:01223629,5,0,0,"
                     + QByteArray::number(log.size()) + ",1\n";
    for (int at = 0; at < log.size(); at += blockSize) {
        const QByteArray block = log.mid(at, blockSize);
        out += "RBD:5,0," + QByteArray::number(log.size() - at - block.size()) + "," + block.toHex().toUpper() + ","
               + QByteArray::number(crc8(0, block)) + "\n";
    }
    return out + end + "\n";
}

void writeIn(const char *sub, const char *name, const QByteArray &bytes)
{
    QDir().mkpath(g_dir + QLatin1Char('/') + QLatin1String(sub));
    write((QByteArray(sub) + '/' + name).constData(), bytes);
}

void unitAndServerSeeds(const EvgList2 &events)
{
    // Status lines as a unit sends them, behind 21 register values (the
    // tank parameters as singles, the rest small numbers).
    QByteArray registers;
    const float reals[] = {130.0f, 3.0f, 0.99f, 0.0f, 200.0f, 3.0f, 0.21f, 0.35f};
    for (float f : reals) {
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        registers += le32(bits);
    }
    for (int i = 8; i < 21; ++i)
        registers += le32(quint32(i));
    writeIn("btstatuslines", "page.txt",
            registers
                + "VER:KAVRI 1.05 build 7\nUNIT:Kavri\nBT:BT-1\nIDZVK:1A2B,0105\nBL:01AB,10,20,5\nBL2:0102,3\n"
                  "SYS:0300,3200,0\nALARM:0001:0002\nDEPTH:1013,0\nPO2:980,1010\nHPO2:180\nHPDIL:190\n"
                  "TIME:12345\nRTC:760000000\nHUD:1,0,0\nLCD:0,1,0,215\nSOC:80,3900,1,2\nIDHUD:1,0105\n"
                  "IDMORVEAT:2,0105\nIDMORVEST:3,0104\nIDBAT:4,0103\nBTYPE:22DD\nIDSNIB_0:5,0102\n"
                  "IDQ44PMIC:6,0101\nIDTORNIB_0:7,0100\nIDQ44MAIN:1,2\n");
    writeIn("btstatuslines", "zvk2.txt",
            registers + "IDZVK:1A2B,0205;BL:02AB,10,20,5;SYS:0200,0500,3;HPO2:-1;HPDIL:2147483647\n");

    const QByteArray log = btLog(events);
    writeIn("btredbox", "whole.txt", redboxTransfer(log, 64, "RBS:0,0"));
    writeIn("btredbox", "timeout.txt", redboxTransfer(log, 100, "RBE:5") + "!\n" + redboxTransfer(log, 48, "RBE:0"));
    writeIn("btredbox", "empty.txt", "RBH:01,3,0,0,0,0\n");

    // Firmware writers: shape byte (erase data, 23-byte steps of length),
    // then records: 0 a line, 1..3 timers, 4 a frame from the target.
    QByteArray fw("\x45");
    for (const char *line : {"EF:1", "WF:1", "WF:2", "i:2", "BS:1", "BW:1", "BW:1", "BS:0", "WF:3"})
        fw += QByteArray("\0", 1) + line + "\n\x01\n";
    fw += "\x04\x03\x00\xFE\x01\x01\n\x01\n\x04\x00\x00\xFE\x32\n\x01\n\x04\x00\x00\xFE\x30\n\x01\n"
          "\x04\x05\x00\xFE\x01\x01\n\x02\n";
    writeIn("btfirmwarereplies", "answers.bin", fw);

    writeIn("serverxml", "config.xml",
            "<?xml version=\"1.0\"?>\n<hvr version=\"3\">\n <vask><link>https://vask.example/x</link></vask>\n"
            " <dorvanik_win><file>http://127.0.0.1:8080/p.exe</file><date>2026-01-02</date><version>1.45</version>"
            "<info>new</info></dorvanik_win>\n"
            " <firmware><name>fw_kavri_v0103.hvrb</name><file>http://127.0.0.1:8080/fw.hvrb</file><date>d1</date>"
            "<version>0103</version><info>i</info></firmware>\n"
            " <cdata>" + [] {
                CryptBlock code;
                code.setData("1234");
                return code.encodeBinary().toHex();
            }() + "</cdata>\n"
            " <q44_system><name>fw-v1.2.3-q44v1-20240305_102030.hvrm</name>"
            "<file>http://127.0.0.1:8080/q.hvrm</file><date>d2</date><version>v1.2.3</version></q44_system>\n</hvr>\n");

    CryptText answer;
    answer.setData("rb0012ABCD_7_150.hvrb;150");
    writeIn("vaskanswers", "plain.txt", "rb0012ABCD_7_150.hvrb;150");
    writeIn("vaskanswers", "enciphered.txt", answer.encodeText().toLatin1());

    writeIn("q44page", "system.html",
            "<html><head><title>Q44</title></head><body><h1>System</h1><table>"
            "<tr><td>SN</td><td>Q44-1234</td></tr><tr><td>Unit time in UTC</td><td>2024-05-01 10:11:12</td></tr>"
            "<tr><td>Sys version</td><td>HOSTNAME=q44v1 BUILD_DATE=2024-04-01 10:00 BR_TAG=2023.02 BR=main</td></tr>"
            "<tr><td>FW version</td><td>DATE=2024-04-02 VERSION=1.2.3 VER_HEX=0x10203</td></tr>"
            "</table></body></html>");
    writeIn("q44page", "list.html",
            "<html><body><h2>Redbox logs</h2>\n<table>\n<tr><td>q44_3_redbox</td></tr>\n<tr><td>1200</td></tr>\n"
            "<tr><td>q44_4_redbox</td></tr>\n<tr><td>&#51;&amp;0&nbsp;</td></tr>\n</table></body></html>");
    writeIn("q44page", "count.txt", "\"range:3-4,count:2,\"");
    writeIn("q44page", "disposition.txt", "attachment; filename=\"q44-1234_3.hvrb\"");

    writeIn("q44imagenames", "match.txt",
            "fw-v1.2.3-q44v1-20240305_102030.hvrm\nSN:Q44-1234\nSYS_NAME:q44v1\nSYS_TAG:v1.2.3-7\n"
            "SYS_BUILD:2024-03-05 10:20:30\n");
    writeIn("q44imagenames", "pmic.txt", "/fw/fw_kavri_v0103.hvrb\nSN:x-y\n");

    QByteArray header(256, '\0');
    header[0] = header[1] = char(0xFF);
    header[0x19] = 43; // software version with the extended block
    for (int i = 4; i < 0x79; ++i)
        header[i] = char(i * 7);
    writeIn("diveheader", "v43.bin", header);
    header[0x19] = 12;
    writeIn("diveheader", "v12.bin", header);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_dir);

    TextChunk text;
    text.setText(QStringLiteral("SN 00AB"));
    EvgList1 l1;
    EvgList2 l2;
    EvgList3 l3;
    EvgList4 l4;
    const quint16 codes[] = {0x100, 6, 6, 248, 299, 0x1000, 7, 0x8000};
    for (int i = 0; i < 40; ++i) {
        const quint16 code = codes[i % 8];
        l1.append(quint16(i / 4), quint8(code), quint8(i));
        l2.append(quint16(i / 4), code, quint32(i));
        l3.append(1000 * i, qint16(code), i);
        l4.append(quint16(i / 4), code, quint32(i));
    }
    const qbbchunks chunks[] = {l1.toChunk(), l2.toChunk(), l3.toChunk(), l4.toChunk()};
    const char *names[] = {"evg1.hvrb", "evg2.hvrb", "evg3.hvrb", "evg4.hvrb"};
    for (int k = 0; k < 4; ++k) {
        ChunkFile f;
        f.addChunk(text.toChunk());
        f.addChunk(chunks[k]);
        save(f, names[k]);
    }

    FirmwareImage img;
    img.m_unit_TA = 2;
    img.m_fw_version = 0x0105;
    img.m_flash_address = 0x08004000;
    img.m_flash_size = 64;
    img.m_firmware_image = QByteArray(64, '\x5a');
    ChunkFile package;
    package.addChunk(text.toChunk());
    package.addChunk(img.toChunk());
    save(package, "firmware.hvrb");
    write("firmware-plain.bin", img.serialize());
    write("evg2-plain.bin", l2.serialize());

    write("text.log", "Title\nHEADER:\n00112233\n44556677\n8899aabb\nccddeeff\nDATA:\n1,256,7\n1,6,3\t\n2,248,1 x\n");
    write("raw.bin", l2.serialize());
    QByteArray stream;
    QDataStream s(&stream, QIODevice::WriteOnly);
    for (const EventRecord &e : l3.entries)
        s << e;
    write("stream.bin", stream);
    write("canline.txt", "t000001230102030405060708a5\n");

    EvgList2 log;
    log.append(0, 0x100, 5);
    for (int i = 0; i < 30; ++i)
        log.append(quint16(i), quint16(codes[i % 8]), quint32(i));
    log.append(30, 0x1B4, 760000000u);
    unitAndServerSeeds(log);
    return 0;
}
