#include "formats/chunkfile.h"

#include "core/byteorder.h"
#include "core/crc.h"
#include "core/datetime2000.h"
#include "core/fileio.h"
#include "formats/firmwareimage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

quint16 crc16(const char *p, qint64 n)
{
    return crc16X25(p, size_t(n));
}

// The largest chunk held in memory: just below what one QByteArray can hold.
constexpr qint64 MaxChunkData = 0x7FFF0000;

// Opens the container and reads its file header: 0 when the id word is the
// expected one, else -4 empty path, -5 not opened, -1 short, -2 other id.
int openHeader(const QString &path, quint32 id, QFile &f, char *header)
{
    const QString p = normalizedFilePath(path);
    if (p.isEmpty())
        return -4;
    f.setFileName(p);
    if (!f.open(QIODevice::ReadOnly))
        return -5;
    if (f.read(header, ChunkFile::HeaderSize) != ChunkFile::HeaderSize)
        return -1;
    return byteorder::le32(header) == id ? 0 : -2;
}

} // namespace

QString normalizedFilePath(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return QString();
    return QDir::toNativeSeparators(QDir::cleanPath(trimmed));
}

qbbchunks::qbbchunks() : time(DateTime2000::nowSeconds()) {}

void qbbchunks::init(quint32 t)
{
    tag = t;
    time = DateTime2000::nowSeconds();
    checksum = 0;
}

void qbbchunks::clear()
{
    tag = 0;
    time = DateTime2000::nowSeconds();
    checksum = 0;
    data.clear();
}

QString qbbchunks::tagText() const
{
    QString s;
    for (int i = 0; i < 4; ++i)
        s.append(QChar::fromLatin1(char((tag >> (8 * i)) & 0xFF)));
    return s;
}

quint16 qbbchunks::dataChecksum() const
{
    return crc16(data.constData(), data.size());
}

ChunkFile::ChunkFile() : time(DateTime2000::nowSeconds()) {}

ChunkFile::ChunkFile(quint32 type, quint32 id) : id(id), type(type), time(DateTime2000::nowSeconds()) {}

void ChunkFile::reset()
{
    time = DateTime2000::nowSeconds();
    reserved = 0;
    chunks.clear();
}

int ChunkFile::addChunk(const qbbchunks &chunk)
{
    chunks.append(chunk);
    return 1;
}

qbbchunks ChunkFile::chunkByTag(quint32 tag, int n) const
{
    int seen = 0;
    const qbbchunks *last = nullptr;
    for (const qbbchunks &c : chunks) {
        if (c.tag != tag)
            continue;
        if (n >= 0 && seen == n)
            return c;
        ++seen;
        last = &c;
    }
    if (n < 0 && last)
        return *last;
    return qbbchunks();
}

int ChunkFile::tagCount(quint32 tag) const
{
    int n = 0;
    for (const qbbchunks &c : chunks)
        if (c.tag == tag)
            ++n;
    return n;
}

int ChunkFile::save(const QString &path, bool append)
{
    const QString p = normalizedFilePath(path);
    if (p.isEmpty())
        return -10;
    if (append && !QFileInfo::exists(p))
        return -11;

    // The chunks after the file header, each with a header of its own.
    auto writeChunks = [this](QIODevice &f) {
        for (const qbbchunks &c : chunks) {
            char h[HeaderSize];
            byteorder::putLe32(h, c.tag);
            byteorder::putLe32(h + 4, quint32(c.data.size()));
            byteorder::putLe32(h + 8, c.time);
            byteorder::putLe16(h + 12, c.dataChecksum());
            byteorder::putLe16(h + 14, crc16(h, 14));
            if (f.write(h, HeaderSize) != HeaderSize)
                return -14;
            if (f.write(c.data) != c.data.size())
                return -15;
        }
        return 0;
    };

    if (append) {
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return -12;
        if (const int rc = writeChunks(f))
            return rc;
        return f.flush() ? 0 : -15;
    }

    // A whole container replaces the old file only once all of it landed;
    // a failure leaves the old one untouched.
    return fileio::writeWholeFile(
        p,
        [&](QIODevice &f) {
            char h[HeaderSize];
            byteorder::putLe32(h, id);
            byteorder::putLe32(h + 4, type);
            byteorder::putLe32(h + 8, DateTime2000::nowSeconds());
            byteorder::putLe16(h + 12, 0);
            byteorder::putLe16(h + 14, crc16(h, 14));
            if (f.write(h, HeaderSize) != HeaderSize)
                return -13;
            return writeChunks(f);
        },
        -12, chunks.isEmpty() ? -13 : -15);
}

int ChunkFile::load(const QString &path)
{
    QFile f;
    char h[HeaderSize];
    if (const int r = openHeader(path, id, f, h))
        return r;
    if (byteorder::le32(h + 4) != type)
        return -3;
    if (byteorder::le16(h + 14) != crc16(h, 14))
        return -3;
    time = byteorder::le32(h + 8);
    reserved = byteorder::le16(h + 12);

    const qint64 fileSize = f.size();
    for (;;) {
        if (f.atEnd())
            return 0;
        if (f.read(h, HeaderSize) != HeaderSize)
            return 0;
        if (byteorder::le16(h + 14) != crc16(h, 14))
            return 0;
        qbbchunks c;
        c.tag = byteorder::le32(h);
        c.time = byteorder::le32(h + 8);
        c.checksum = byteorder::le16(h + 12);
        const quint32 declared = byteorder::le32(h + 4);
        // The declared length is untrusted: only what the file still holds
        // is allocated and read.
        const qint64 left = qMax<qint64>(0, fileSize - f.pos());
        const qint64 want = qMin(qMin<qint64>(qint64(declared), left), MaxChunkData);
        if (want > 0) {
            c.data.resize(int(want));
            const qint64 got = f.read(c.data.data(), want);
            c.data.resize(int(qMax<qint64>(got, 0)));
        }
        chunks.append(c);
        if (qint64(c.data.size()) < qint64(declared))
            return -10;
    }
}

int ChunkFile::scan(const QString &path, QVector<ChunkSpan> *spans)
{
    spans->clear();
    QFile f;
    char h[HeaderSize];
    if (const int r = openHeader(path, id, f, h))
        return r;
    if (qFromLittleEndian<quint32>(h + 4) != type)
        return -3;
    if (qFromLittleEndian<quint16>(h + 14) != crc16(h, 14))
        return -3;
    time = qFromLittleEndian<quint32>(h + 8);
    reserved = qFromLittleEndian<quint16>(h + 12);

    // The same walk as load: a chunk whose data the file (or one QByteArray)
    // cannot hold whole ends it with -10.
    const qint64 fileSize = f.size();
    qint64 pos = HeaderSize;
    for (;;) {
        if (pos >= fileSize)
            return 0;
        if (!f.seek(pos) || f.read(h, HeaderSize) != HeaderSize)
            return 0;
        if (qFromLittleEndian<quint16>(h + 14) != crc16(h, 14))
            return 0;
        pos += HeaderSize;
        ChunkSpan c;
        c.tag = qFromLittleEndian<quint32>(h);
        c.time = qFromLittleEndian<quint32>(h + 8);
        c.checksum = qFromLittleEndian<quint16>(h + 12);
        c.offset = pos;
        const quint32 declared = qFromLittleEndian<quint32>(h + 4);
        const qint64 left = qMax<qint64>(0, fileSize - pos);
        c.size = qMin(qMin<qint64>(qint64(declared), left), MaxChunkData);
        pos += c.size;
        spans->append(c);
        if (c.size < qint64(declared))
            return -10;
    }
}

int ChunkFile::probe(const QString &path) const
{
    QFile f;
    char h[HeaderSize];
    if (const int r = openHeader(path, id, f, h))
        return r;
    return byteorder::le32(h + 4) == type ? 1 : -3;
}

QString ChunkFile::chunkListText() const
{
    QString s = QString::asprintf("Chunk list (%d):\n", chunks.size());
    for (int i = 0; i < chunks.size(); ++i) {
        const qbbchunks &c = chunks.at(i);
        QByteArray tag = c.tagText().toUtf8();
        const int nul = tag.indexOf('\0');
        if (nul >= 0)
            tag.truncate(nul);
        s += QString::asprintf("%d %s %d\n", i, tag.constData(), c.data.size());
    }
    return s;
}

QStringList ChunkFile::firmwareList() const
{
    QStringList out;
    for (int i = 0; i < chunks.size(); ++i) {
        if (chunks.at(i).tag != ChunkTag::FWG2)
            continue;
        out << FirmwareImage(chunks.at(i)).listLine(i);
    }
    return out;
}
