#pragma once
#include "core/cryptkeys.h"

#include <QByteArray>
#include <QString>

class QDebug;

// AES-128-CBC over zero-filled 16-byte blocks from the codec IV, as Base64
// lines, without length header or checksum. Decoded data keeps the encoder's
// zero fill; text() cuts it off. Protects the acceptance file and the
// web-service replies.
class CryptText
{
public:
    CryptText();
    // A key that is not 16 bytes is cut or zero-filled to 16 (CryptKeys::copyKey).
    explicit CryptText(const QByteArray &key, int compressLevel = -1);

    void setKey(const QByteArray &key);

    void setData(const QByteArray &data) { data_ = data; }
    void appendData(const QByteArray &data) { data_.append(data); }
    void clearData() { data_.clear(); }
    QByteArray data() const { return data_; }
    int size() const { return data_.size(); }

    // The text in the local 8-bit encoding.
    void setText(const QString &text);
    void appendText(const QString &text);
    // data up to and including its last printable byte (0x20..0x7E).
    QString text() const;
    // Bytes neither printable nor white space become spaces, then trimmed.
    QString printableText() const;

    QByteArray encodeBinary() const;
    QString encodeText() const;
    void decode(const QString &text);
    void decodeBinary(const QByteArray &bytes);

    QByteArray encodeBinaryCompressed() const;
    QString encodeTextCompressed() const;
    void decodeCompressed(const QString &text);
    void decodeBinaryCompressed(const QByteArray &bytes);

    // Text form on disk. 0 on success; -1 when the file cannot be read, or
    // cannot be written completely (the old file then stays as it was).
    int loadFile(const QString &path);
    int saveFile(const QString &path) const;
    // The same with the bytes of data unchanged on disk.
    int loadPlainFile(const QString &path);
    int savePlainFile(const QString &path) const;

private:
    QByteArray encipher(const QByteArray &plain) const;
    QByteArray decipher(const QByteArray &bytes) const;

    unsigned char key[CryptKeys::KeySize];
    int compressLevel = -1;
    QByteArray data_;
};

QDebug operator<<(QDebug dbg, const CryptText &text);
