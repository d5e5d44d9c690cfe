#pragma once
#include "core/aes.h"

#include <QByteArray>
#include <QString>

// Builds upload bodies (the file name and the file's bytes as two enciphered
// text-form blocks, each followed by an empty line) into buffers kept from
// one log to the next. A pass uploads hundreds of logs of a few hundred KiB;
// building each body in fresh memory costs more than sending it.
class UploadBodyWriter
{
public:
    UploadBodyWriter();

    // The body for a file name and its bytes; valid until the next call.
    const QByteArray &build(const QString &fileName, const QByteArray &bytes);
    // The same for a file, read into a kept buffer. Returns the bytes read:
    // 0 when it cannot be opened or is empty, more than maxBytes (at most one
    // more) when it is over the limit; the body is built only in between.
    qint64 buildFromFile(const QString &fileName, const QString &path, qint64 maxBytes);
    const QByteArray &body() const { return m_body; }
    // Gives the buffers' memory back.
    void release();

private:
    // A block's layout: u32 length, the data, its CRC-16, zero fill to whole
    // cipher blocks. The data is written at offset 4 of m_plain beforehand.
    void appendBlock(int size);
    void begin();

    aes_context m_key;
    uint8_t m_iv[AES_BLOCK_SIZE];
    QByteArray m_plain;
    QByteArray m_file;
    QByteArray m_body;
};
