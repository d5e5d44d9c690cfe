#include "core/crypttext.h"
#include "core/fileio.h"

#include "core/aes.h"
#include "core/cryptblock.h"

#include <QDebug>

namespace {

inline bool isPrintable(uchar c) { return c >= 0x20 && c <= 0x7E; }
inline bool isWhite(uchar c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

} // namespace

CryptText::CryptText()
{
    CryptKeys::copyKey(CryptKeys::textDefaultKey(), key);
}

CryptText::CryptText(const QByteArray &key, int compressLevel)
    : compressLevel(compressLevel)
{
    CryptKeys::copyKey(key, this->key);
}

void CryptText::setKey(const QByteArray &newKey)
{
    CryptKeys::copyKey(newKey, key);
}

void CryptText::setText(const QString &text)
{
    data_ = text.toLocal8Bit();
}

void CryptText::appendText(const QString &text)
{
    data_.append(text.toLocal8Bit());
}

QString CryptText::text() const
{
    int end = data_.size();
    while (end > 0 && !isPrintable(uchar(data_[end - 1])))
        --end;
    return QString::fromLocal8Bit(data_.constData(), end);
}

QString CryptText::printableText() const
{
    QByteArray out = data_;
    for (char &c : out) {
        if (!isPrintable(uchar(c)) && !isWhite(uchar(c)))
            c = ' ';
    }
    return QString::fromLocal8Bit(out.trimmed());
}

QByteArray CryptText::encipher(const QByteArray &plain) const
{
    // aesCbcEncrypt zero-fills the last block.
    const QByteArray k(reinterpret_cast<const char *>(key), CryptKeys::KeySize);
    return aesCbcEncrypt(k, CryptKeys::codecIv(), plain);
}

QByteArray CryptText::decipher(const QByteArray &bytes) const
{
    if (bytes.size() < 16)
        return QByteArray();
    const QByteArray k(reinterpret_cast<const char *>(key), CryptKeys::KeySize);
    return aesCbcDecrypt(k, CryptKeys::codecIv(), bytes);
}

QByteArray CryptText::encodeBinary() const
{
    return encipher(data_);
}

QString CryptText::encodeText() const
{
    return cryptcodec::encodeBase64Lines(encodeBinary(), 64);
}

void CryptText::decode(const QString &text)
{
    decodeBinary(cryptcodec::decodeBase64Lines(text, 0));
}

void CryptText::decodeBinary(const QByteArray &bytes)
{
    data_ = decipher(bytes);
}

QByteArray CryptText::encodeBinaryCompressed() const
{
    return encipher(qCompress(data_, compressLevel));
}

QString CryptText::encodeTextCompressed() const
{
    return cryptcodec::encodeBase64Lines(encodeBinaryCompressed(), 64);
}

void CryptText::decodeCompressed(const QString &text)
{
    decodeBinaryCompressed(cryptcodec::decodeBase64Lines(text, 0));
}

void CryptText::decodeBinaryCompressed(const QByteArray &bytes)
{
    data_ = cryptcodec::boundedUncompress(decipher(bytes));
}

int CryptText::loadFile(const QString &path)
{
    QByteArray bytes;
    if (fileio::readWholeFile(path, &bytes) != 0) {
        data_.clear();
        return -1;
    }
    decode(QString::fromLatin1(bytes));
    return 0;
}

int CryptText::saveFile(const QString &path) const
{
    return fileio::writeWholeFile(path, encodeText().toLatin1());
}

int CryptText::loadPlainFile(const QString &path)
{
    return fileio::readWholeFile(path, &data_);
}

int CryptText::savePlainFile(const QString &path) const
{
    return fileio::writeWholeFile(path, data_);
}

QDebug operator<<(QDebug dbg, const CryptText &text)
{
    return dbg << text.data();
}
