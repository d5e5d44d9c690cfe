#include "core/cryptblock.h"

#include "core/aes.h"
#include "core/crc.h"
#include "core/fileio.h"

#include <QDebug>
#include <QFile>
#include <QStringList>

#include <cstring>

namespace cryptcodec {

namespace {

QStringList splitLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Text ending in a line break has no further line after it.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

} // namespace

QByteArray decodeBase64Lines(const QString &text, int maxLine)
{
    QByteArray out;
    for (const QString &line : splitLines(text)) {
        const int step = maxLine > 0 ? maxLine : qMax(1, line.size());
        for (int pos = 0; pos < line.size(); pos += step)
            out.append(QByteArray::fromBase64(line.mid(pos, step).toLatin1()));
    }
    return out;
}

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit group, so a triple of bytes costs two
// lookups.
struct PairTable
{
    char pair[4096][2];
};

constexpr PairTable buildPairs()
{
    PairTable t{};
    for (int i = 0; i < 4096; ++i) {
        t.pair[i][0] = Alphabet[i >> 6];
        t.pair[i][1] = Alphabet[i & 63];
    }
    return t;
}

constexpr PairTable Pairs = buildPairs();

qsizetype encodedLineSize(qsizetype bytes) { return (bytes + 2) / 3 * 4 + 2; }

// One line: bytes (1..lineWidth) as padded Base64 and CR LF; returns the end.
char *writeLine(char *out, const uchar *in, qsizetype n)
{
    const uchar *end = in + n - n % 3;
    for (; in < end; in += 3, out += 4) {
        const unsigned v = unsigned(in[0]) << 16 | unsigned(in[1]) << 8 | in[2];
        std::memcpy(out, Pairs.pair[v >> 12], 2);
        std::memcpy(out + 2, Pairs.pair[v & 0xFFF], 2);
    }
    switch (n % 3) {
    case 1:
        out[0] = Alphabet[in[0] >> 2];
        out[1] = Alphabet[(in[0] & 3) << 4];
        out[2] = '=';
        out[3] = '=';
        out += 4;
        break;
    case 2:
        out[0] = Alphabet[in[0] >> 2];
        out[1] = Alphabet[(in[0] & 3) << 4 | in[1] >> 4];
        out[2] = Alphabet[(in[1] & 15) << 2];
        out[3] = '=';
        out += 4;
        break;
    default:
        break;
    }
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

} // namespace

qsizetype base64LinesSize(qsizetype size, int lineWidth)
{
    if (lineWidth <= 0)
        lineWidth = 64;
    const qsizetype rest = size % lineWidth;
    return size / lineWidth * encodedLineSize(lineWidth) + (rest ? encodedLineSize(rest) : 0);
}

void appendBase64Lines(QByteArray &out, const char *bytes, qsizetype size, int lineWidth)
{
    if (lineWidth <= 0)
        lineWidth = 64;
    if (size <= 0)
        return;
    const int at = out.size();
    out.resize(int(at + base64LinesSize(size, lineWidth)));
    char *o = out.data() + at;
    const auto *in = reinterpret_cast<const uchar *>(bytes);
    for (qsizetype pos = 0; pos < size; pos += lineWidth)
        o = writeLine(o, in + pos, qMin<qsizetype>(lineWidth, size - pos));
}

QString encodeBase64Lines(const QByteArray &bytes, int lineWidth)
{
    QByteArray out;
    appendBase64Lines(out, bytes.constData(), bytes.size(), lineWidth);
    return QString::fromLatin1(out);
}

QByteArray boundedUncompress(const QByteArray &packed)
{
    if (packed.size() <= 4)
        return QByteArray();
    const auto *p = reinterpret_cast<const uchar *>(packed.constData());
    const quint64 expected = quint64(p[0]) << 24 | quint64(p[1]) << 16 | quint64(p[2]) << 8 | p[3];
    if (expected == 0)
        return QByteArray();
    // Deflate cannot expand by more than about 1032:1.
    const quint64 reachable = quint64(packed.size() - 4) * 1040 + 64;
    if (expected > reachable)
        return QByteArray();
    return qUncompress(packed);
}

} // namespace cryptcodec

CryptBlock::CryptBlock()
{
    CryptKeys::copyKey(CryptKeys::blockDefaultKey(), key);
}

CryptBlock::CryptBlock(const QByteArray &key, int lineWidth, bool checksumOn, bool lengthHeaderOn,
                       int compressLevel)
    : lineWidth(lineWidth > 0 ? lineWidth : 64)
    , checksumOn(checksumOn)
    , lengthHeaderOn(lengthHeaderOn)
    , compressLevel(compressLevel)
{
    CryptKeys::copyKey(key, this->key);
}

void CryptBlock::setKey(const QByteArray &newKey)
{
    CryptKeys::copyKey(newKey, key);
}

QByteArray CryptBlock::encode(bool compressed) const
{
    QByteArray t = data_;
    if (checksumOn && !t.isEmpty()) {
        const quint16 crc = crc16X25(t.constData(), size_t(t.size()));
        t.append(char(crc & 0xFF));
        t.append(char(crc >> 8));
    }
    if (compressed)
        t = qCompress(t, compressLevel);

    QByteArray plain;
    if (lengthHeaderOn) {
        const quint32 len = quint32(t.size());
        plain.reserve(t.size() + 4 + 16);
        for (int i = 0; i < 4; ++i)
            plain.append(char((len >> (8 * i)) & 0xFF));
        plain.append(t);
    } else {
        plain = t;
        if (plain.isEmpty())
            return QByteArray();
    }
    const int fill = (16 - plain.size() % 16) % 16;
    plain.append(QByteArray(fill, '\0'));
    const QByteArray k(reinterpret_cast<const char *>(key), CryptKeys::KeySize);
    return aesCbcEncrypt(k, CryptKeys::codecIv(), plain);
}

void CryptBlock::decodeBytes(const QByteArray &bytes, bool compressed)
{
    data_.clear();
    if (bytes.size() < 16)
        return;
    const QByteArray k(reinterpret_cast<const char *>(key), CryptKeys::KeySize);
    // Same length as the input: a short final run yields only its own bytes.
    const QByteArray plain = aesCbcDecrypt(k, CryptKeys::codecIv(), bytes);
    if (plain.size() != bytes.size())
        return;

    QByteArray t;
    if (lengthHeaderOn) {
        const auto *p = reinterpret_cast<const uchar *>(plain.constData());
        const quint32 len = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        if (len & 0x80000000u)
            return;
        // A header claiming more than the input holds yields what is there.
        const int have = plain.size() - 4;
        t = plain.mid(4, int(qMin<quint32>(len, quint32(have))));
    } else {
        t = plain;
    }
    if (compressed)
        t = cryptcodec::boundedUncompress(t);

    if (t.size() <= 2)
        return;
    if (checksumOn) {
        const int n = t.size() - 2;
        const quint16 stored = quint16(uchar(t[n]) | uchar(t[n + 1]) << 8);
        if (stored != crc16X25(t.constData(), size_t(n)))
            return;
        t.truncate(n);
    }
    data_ = t;
}

QByteArray CryptBlock::encodeBinary() const
{
    return encode(false);
}

QString CryptBlock::encodeText() const
{
    return cryptcodec::encodeBase64Lines(encode(false), lineWidth);
}

void CryptBlock::decode(const QByteArray &bytes)
{
    decodeBytes(bytes, false);
}

void CryptBlock::decodeText(const QString &text)
{
    decodeBytes(cryptcodec::decodeBase64Lines(text, 524288), false);
}

QByteArray CryptBlock::encodeBinaryCompressed() const
{
    return encode(true);
}

QString CryptBlock::encodeTextCompressed() const
{
    return cryptcodec::encodeBase64Lines(encode(true), lineWidth);
}

void CryptBlock::decodeCompressed(const QByteArray &bytes)
{
    decodeBytes(bytes, true);
}

void CryptBlock::decodeTextCompressed(const QString &text)
{
    decodeBytes(cryptcodec::decodeBase64Lines(text, 524288), true);
}

int CryptBlock::loadFile(const QString &path)
{
    return fileio::readWholeFile(path, &data_);
}

int CryptBlock::saveFile(const QString &path) const
{
    return fileio::writeWholeFile(path, data_);
}

QDebug operator<<(QDebug dbg, const CryptBlock &block)
{
    return dbg << block.data();
}

void CryptBlockList::addBlock(const QByteArray &bytes)
{
    CryptBlock block;
    block.setData(bytes);
    append(block);
}

QString CryptBlockList::encoded() const
{
    QString out;
    for (const CryptBlock &block : *this) {
        if (block.size() > 0)
            out.append(block.encodeText());
        out.append(QLatin1String("\r\n"));
    }
    return out;
}

void CryptBlockList::parse(const QString &text)
{
    if (text.isEmpty())
        return;
    clear();
    QByteArray acc;
    auto flush = [&]() {
        if (acc.isEmpty())
            return;
        CryptBlock block;
        block.decode(acc);
        append(block);
        acc.clear();
    };
    for (const QString &line : cryptcodec::splitLines(text)) {
        if (line.isEmpty()) {
            flush();
            continue;
        }
        // Overlong lines count as several lines of 256 characters, none empty.
        for (int pos = 0; pos < line.size(); pos += 256)
            acc.append(QByteArray::fromBase64(line.mid(pos, 256).toLatin1()));
    }
    flush();
}

QDebug operator<<(QDebug dbg, const CryptBlockList &list)
{
    QDebugStateSaver saver(dbg);
    for (int i = 0; i < list.size(); ++i)
        dbg.nospace() << i << ": " << list.at(i).data() << '\n';
    return dbg;
}
