// Writes a small starting corpus for the file fuzzers: valid containers of
// every event-group kind, a firmware package, a text log, raw records and an
// event stream. Random bytes seldom pass a container's header checks, so the
// fuzzers reach the chunk and event code far sooner from these.
//   fuzz_seed_writer <folder>
#include "formats/chunkfile.h"
#include "formats/eventrecord.h"
#include "formats/firmwareimage.h"
#include "formats/textchunk.h"

#include <QDataStream>
#include <QDir>
#include <QFile>

#include <cstdio>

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
    return 0;
}
