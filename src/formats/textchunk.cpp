#include "formats/textchunk.h"

#include "core/cryptblock.h"
#include "core/cryptkeys.h"
#include "core/datetime2000.h"
#include "core/fileio.h"

#include <QFile>
#include <cstring>

TextChunk::TextChunk()
{
    CryptKeys::copyKey(CryptKeys::textChunkKey(), m_key);
}

TextChunk::TextChunk(const qbbchunks &chunk) : TextChunk()
{
    tag = chunk.tag;
    fromChunk(chunk);
}

TextChunk::TextChunk(const quint8 key[16], quint32 t) : tag(t)
{
    std::memcpy(m_key, key, sizeof m_key);
}

void TextChunk::fromChunk(const qbbchunks &chunk)
{
    m_plain.clear();
    if (chunk.checksum != chunk.dataChecksum())
        return;
    CryptBlock block;
    block.setKey(QByteArray(reinterpret_cast<const char *>(m_key), 16));
    block.decode(chunk.data);
    m_plain = block.data();
}

void TextChunk::setKey(const quint8 key[16])
{
    std::memcpy(m_key, key, sizeof m_key);
}

void TextChunk::clear()
{
    tag = ChunkTag::TEXT;
    m_plain.clear();
}

void TextChunk::setText(const QString &text)
{
    m_plain = text.toLocal8Bit();
}

void TextChunk::appendText(const QString &text)
{
    m_plain += text.toLocal8Bit();
}

QString TextChunk::text() const
{
    const int nul = m_plain.indexOf('\0');
    return QString::fromUtf8(m_plain.constData(), nul < 0 ? m_plain.size() : nul);
}

qbbchunks TextChunk::toChunk() const
{
    CryptBlock block;
    block.setKey(QByteArray(reinterpret_cast<const char *>(m_key), 16));
    block.setData(m_plain);
    qbbchunks c;
    c.tag = tag;
    c.time = DateTime2000::nowSeconds();
    c.data = block.encodeBinary();
    c.checksum = c.dataChecksum();
    return c;
}

int TextChunk::loadFile(const QString &path)
{
    m_plain.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    m_plain = f.readAll();
    return 0;
}

int TextChunk::saveFile(const QString &path) const
{
    // Replaced whole or not at all.
    return fileio::writeWholeFile(path, m_plain);
}
