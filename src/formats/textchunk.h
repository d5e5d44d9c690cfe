#pragma once
#include "formats/chunkfile.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Payload of "TEXT" and "FWI" chunks: a short text in the block codec's
// byte form under the text key.
class TextChunk
{
public:
    TextChunk();
    explicit TextChunk(const qbbchunks &chunk);
    TextChunk(const quint8 key[16], quint32 tag);

    void fromChunk(const qbbchunks &chunk);
    void setKey(const quint8 key[16]);
    void clear();

    void setText(const QString &text);
    void appendText(const QString &text);
    QString text() const;
    QByteArray plainBytes() const { return m_plain; }

    qbbchunks toChunk() const;

    int loadFile(const QString &path);
    int saveFile(const QString &path) const;

    quint32 tag = ChunkTag::TEXT;

private:
    quint8 m_key[16];
    QByteArray m_plain;
};
