#pragma once
#include "core/cryptkeys.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QDebug;

// Enciphered, checksummed block of plain bytes: CRC-16 trailer over the data,
// u32 length header in the first cipher block, AES-128-CBC from the codec IV
// over zero-filled 16-byte blocks; optionally as Base64 lines (the text form).
// Failure shows only as empty data.
class CryptBlock
{
public:
    CryptBlock();
    // A key that is not 16 bytes is cut or zero-filled to 16 (CryptKeys::copyKey).
    // The layout switches keep their defaults everywhere in the program.
    explicit CryptBlock(const QByteArray &key, int lineWidth = 64, bool checksumOn = true,
                        bool lengthHeaderOn = true, int compressLevel = -1);

    void setKey(const QByteArray &key);

    void setData(const QByteArray &data) { this->data_ = data; }
    void appendData(const QByteArray &data) { this->data_.append(data); }
    void clearData() { data_.clear(); }
    QByteArray data() const { return data_; }
    int size() const { return data_.size(); }

    QByteArray encodeBinary() const;
    QString encodeText() const;
    void decode(const QByteArray &bytes);
    void decodeText(const QString &text);

    // As above with qCompress/qUncompress between the trailer and the cipher.
    QByteArray encodeBinaryCompressed() const;
    QString encodeTextCompressed() const;
    void decodeCompressed(const QByteArray &bytes);
    void decodeTextCompressed(const QString &text);

    // Plain (unenciphered) file content. 0 on success, -1 when the file cannot
    // be read, or cannot be written completely (the old file then stays as it was).
    int loadFile(const QString &path);
    int saveFile(const QString &path) const;

private:
    QByteArray encode(bool compressed) const;
    void decodeBytes(const QByteArray &bytes, bool compressed);

    int lineWidth = 64;
    bool checksumOn = true;
    bool lengthHeaderOn = true;
    unsigned char key[CryptKeys::KeySize];
    int compressLevel = -1;
    QByteArray data_;
};

QDebug operator<<(QDebug dbg, const CryptBlock &block);

// Several text-form blocks in one message, each followed by an empty line;
// the upload bodies of the web service.
class CryptBlockList : public QList<CryptBlock>
{
public:
    CryptBlockList() = default;

    // Appends a block with the default key holding bytes.
    void addBlock(const QByteArray &bytes);
    QString encoded() const;
    // Rebuilds the list from a message; an empty text leaves it unchanged.
    void parse(const QString &text);
};

QDebug operator<<(QDebug dbg, const CryptBlockList &list);

namespace cryptcodec {

// Base64 lines -> bytes, each line decoded on its own; lines longer than
// maxLine characters (0: no limit) are decoded in pieces of maxLine.
QByteArray decodeBase64Lines(const QString &text, int maxLine);
// Bytes -> Base64 lines of lineWidth input bytes, each ending in CR LF.
QString encodeBase64Lines(const QByteArray &bytes, int lineWidth);
// The same lines appended to out as Latin-1, in one pass into one buffer.
void appendBase64Lines(QByteArray &out, const char *bytes, qsizetype size, int lineWidth);
// The length of those lines.
qsizetype base64LinesSize(qsizetype size, int lineWidth);
// qUncompress that refuses a length header no zlib stream of this size can
// reach, so a damaged or hostile header cannot make it allocate gigabytes.
QByteArray boundedUncompress(const QByteArray &packed);

} // namespace cryptcodec
