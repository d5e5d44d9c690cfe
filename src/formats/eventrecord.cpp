#include "formats/eventrecord.h"

#include "core/aes.h"
#include "core/byteorder.h"
#include "core/cryptkeys.h"
#include "core/datetime2000.h"
#include "core/fileio.h"

#include <QFile>
#include <cstring>

namespace {

using byteorder::le16;
using byteorder::le32;
using byteorder::putBe16;
using byteorder::putBe32;
using byteorder::putLe16;
using byteorder::putLe32;

// Big-endian stream reading as QDataStream does it: a field that the data
// does not hold whole reads as 0 and ends the data.
struct BeReader
{
    const uchar *p;
    int size;
    int pos = 0;
    quint32 take(int n)
    {
        if (size - pos < n) {
            pos = size;
            return 0;
        }
        quint32 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[pos + i];
        pos += n;
        return v;
    }
    bool atEnd() const { return pos >= size; }
};

// Collects the plain bytes of deciphered chunk data: at most `length` bytes
// from `offset` on, never beyond the input.
QByteArray plainPart(const QByteArray &deciphered, int offset, quint64 length)
{
    const qint64 available = qMax<qint64>(0, qint64(deciphered.size()) - offset);
    const qint64 take = qint64(qMin<quint64>(length, quint64(available)));
    return deciphered.mid(offset, int(take));
}

// AES-128-CBC from iv over the whole buffer; a short last piece is taken
// zero-filled and gives back only its own bytes.
void decipherInPlace(QByteArray &data, const QByteArray &key, const QByteArray &iv)
{
    aes_context ctx;
    aes_set_key(&ctx, reinterpret_cast<const uint8_t *>(key.constData()));
    uint8_t chain[AES_BLOCK_SIZE];
    std::memcpy(chain, iv.constData(), AES_BLOCK_SIZE);
    uint8_t *p = reinterpret_cast<uint8_t *>(data.data());
    const int n = data.size();
    const int i = n - n % AES_BLOCK_SIZE;
    aes_cbc_decrypt_blocks(&ctx, p, p, size_t(i / AES_BLOCK_SIZE), chain);
    if (i < n) {
        uint8_t last[AES_BLOCK_SIZE] = {};
        std::memcpy(last, p + i, size_t(n - i));
        aes_cbc_decrypt(&ctx, last, chain);
        std::memcpy(p + i, last, size_t(n - i));
    }
}

// A log block from a unit, deciphered with the caller's key; empty when it
// is shorter than one block.
QByteArray decipherLogBlock(const QByteArray &data, const quint8 key[16])
{
    if (data.size() < AES_BLOCK_SIZE)
        return QByteArray();
    QByteArray plain = data;
    decipherInPlace(plain, QByteArray(reinterpret_cast<const char *>(key), 16), CryptKeys::eventGroupIv());
    return plain;
}

} // namespace

EventRecord::EventRecord(qint64 t, qint16 c, float v) : time(t), code(c)
{
    quint32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    value = qint32(bits);
}

QDataStream &operator<<(QDataStream &s, const EventRecord &e)
{
    return s << qint32(e.time) << e.code << e.value;
}

QDataStream &operator>>(QDataStream &s, EventRecord &e)
{
    qint32 t = 0;
    s >> t >> e.code >> e.value;
    e.time = t;
    return s;
}

void appendValidEventRecords(QIODevice *device, QVector<EventRecord> &out)
{
    QDataStream s(device);
    while (!s.atEnd()) {
        EventRecord e;
        s >> e;
        if (e.isValid())
            out.append(e);
        if (s.status() != QDataStream::Ok)
            break;
    }
}

template <typename Entry, int Kind>
quint32 EvgListBase<Entry, Kind>::kindTag()
{
    static const quint32 tags[5] = {ChunkTag::EVG, ChunkTag::EVG1, ChunkTag::EVG2, ChunkTag::EVG3, ChunkTag::EVG4};
    return tags[Kind];
}

template <typename Entry, int Kind>
QByteArray EvgListBase<Entry, Kind>::serialize() const
{
    constexpr int size = Kind == 1 ? 4 : (Kind == 0 || Kind == 3) ? 10 : 8;
    QByteArray out(entries.size() * size, '\0');
    uchar *p = reinterpret_cast<uchar *>(out.data());
    for (const Entry &e : entries) {
        if constexpr (Kind == 0) {
            putBe32(p, quint32(e.time));
            putBe16(p + 4, quint16(e.code));
            putBe32(p + 6, quint32(e.value));
        } else if constexpr (Kind == 1) {
            putBe16(p, e.seconds);
            p[2] = e.code;
            p[3] = e.value;
        } else if constexpr (Kind == 3) {
            putLe32(p, quint32(e.time));
            putLe16(p + 4, quint16(e.code));
            putLe32(p + 6, quint32(e.value));
        } else {
            putLe16(p, e.seconds);
            putLe16(p + 2, e.code);
            putLe32(p + 4, e.value);
        }
        p += size;
    }
    return out;
}

template <typename Entry, int Kind>
QByteArray EvgListBase<Entry, Kind>::encrypt() const
{
    const QByteArray plain = serialize();
    const int total = ((plain.size() + headerSize + 15) / 16) * 16;
    QByteArray blocks(total, '\0');
    uchar *p = reinterpret_cast<uchar *>(blocks.data());
    putLe32(p + headerSize - 4, quint32(plain.size()));
    if (!plain.isEmpty())
        std::memcpy(p + headerSize, plain.constData(), size_t(plain.size()));
    return aesCbcEncrypt(CryptKeys::eventGroupKey(Kind), CryptKeys::eventGroupIv(), blocks);
}

template <typename Entry, int Kind>
qbbchunks EvgListBase<Entry, Kind>::toChunk() const
{
    qbbchunks c;
    c.tag = kindTag();
    c.time = DateTime2000::nowSeconds();
    c.checksum = 0;
    c.data = encrypt();
    return c;
}

template <typename Entry, int Kind>
int EvgListBase<Entry, Kind>::parse(const QByteArray &plain)
{
    return parseBytes(plain.constData(), plain.size());
}

template <typename Entry, int Kind>
int EvgListBase<Entry, Kind>::parseBytes(const char *bytes, int n)
{
    tag = kindTag();
    entries.clear();
    const uchar *p = reinterpret_cast<const uchar *>(bytes);
    if constexpr (Kind == 0 || Kind == 1) {
        BeReader r{p, n};
        while (!r.atEnd()) {
            if constexpr (Kind == 0) {
                const qint32 t = qint32(r.take(4));
                const qint16 c = qint16(r.take(2));
                const qint32 v = qint32(r.take(4));
                entries.append(EventRecord(t, c, v));
            } else {
                const quint16 s = quint16(r.take(2));
                const quint8 c = quint8(r.take(1));
                const quint8 v = quint8(r.take(1));
                entries.append(EvgByteEntry(s, c, v));
            }
        }
    } else if constexpr (Kind == 3) {
        entries.reserve(n / 10);
        for (int i = 0; i + 10 <= n; i += 10)
            entries.append(EventRecord(qint32(le32(p + i)), qint16(le16(p + i + 4)), qint32(le32(p + i + 6))));
    } else {
        entries.resize(n / 8);
        Entry *out = entries.data();
        for (int i = 0; i + 8 <= n; i += 8, ++out) {
            out->seconds = le16(p + i);
            out->code = le16(p + i + 2);
            out->value = le32(p + i + 4);
        }
    }
    return 0;
}

template <typename Entry, int Kind>
int EvgListBase<Entry, Kind>::decrypt(QByteArray data)
{
    entries.clear();
    if (data.size() < 16)
        return -1;
    decipherInPlace(data, CryptKeys::eventGroupKey(Kind), CryptKeys::eventGroupIv());
    const quint32 length = le32(reinterpret_cast<const uchar *>(data.constData()) + headerSize - 4);
    const int take = int(qMin<quint64>(length, quint64(data.size() - headerSize)));
    return parseBytes(data.constData() + headerSize, take);
}

template <typename Base>
int EvgListFiles<Base>::find(int start, quint16 code, typename Base::EntryType *out) const
{
    if (start < 0)
        start = 0;
    if (start >= this->entries.size())
        return -2;
    if (!out)
        return -3;
    for (int i = start; i < this->entries.size(); ++i) {
        if (quint16(this->entries.at(i).code) == code) {
            *out = this->entries.at(i);
            return i;
        }
    }
    return -1;
}

template <typename Base>
int EvgListFiles<Base>::loadPlainFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    this->parse(f.readAll());
    return 0;
}

template <typename Base>
int EvgListFiles<Base>::savePlainFile(const QString &path) const
{
    // Replaced whole or not at all; a short write is a failure too.
    return fileio::writeWholeFile(path, this->serialize());
}

template class EvgListBase<EventRecord, 0>;
template class EvgListBase<EvgByteEntry, 1>;
template class EvgListBase<EvgEntry, 2>;
template class EvgListBase<EventRecord, 3>;
template class EvgListBase<EvgEntry, 4>;
template class EvgListFiles<EvgListBase<EvgEntry, 2>>;
template class EvgListFiles<EvgListBase<EventRecord, 3>>;
template class EvgListFiles<EvgListBase<EvgEntry, 4>>;

int EvgList2::decryptCanLog(const QByteArray &data, int expectedSize, const quint8 key[16])
{
    entries.clear();
    const QByteArray plain = decipherLogBlock(data, key);
    if (plain.isEmpty())
        return -1;
    const uchar *p = reinterpret_cast<const uchar *>(plain.constData());
    if (le32(p) > 9)
        return -3;
    const quint32 size = le32(p + 8);
    // Compared in 64 bits: a hostile size near 2^32 must not wrap to a match.
    if (quint64(size) + 12 != quint64(qint64(expectedSize)))
        return -4;
    return parse(plainPart(plain, 12, size));
}

int EvgList2::decryptBtLog(const QByteArray &data, const quint8 key[16])
{
    entries.clear();
    const QByteArray plain = decipherLogBlock(data, key);
    if (plain.isEmpty())
        return -1;
    const quint32 length = le32(reinterpret_cast<const uchar *>(plain.constData()) + 4);
    return parse(plainPart(plain, 8, length));
}

int EvgList3::loadEventStream(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    appendValidEventRecords(&f, entries);
    return 0;
}
