#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QMetaType>
#include <QtGlobal>

// Four ASCII characters, first one in the low byte, so the bytes in the file
// read as the tag text. Three-letter tags end in a NUL byte.
constexpr quint32 makeTag(const char *s)
{
    quint32 v = 0;
    for (int i = 0; i < 4 && s[i]; ++i)
        v |= quint32(quint8(s[i])) << (8 * i);
    return v;
}

namespace ChunkTag {
constexpr quint32 TEXT = makeTag("TEXT");
constexpr quint32 FWI = makeTag("FWI");
constexpr quint32 FWG2 = makeTag("FWG2");
constexpr quint32 EVG = makeTag("EVG");
constexpr quint32 EVG1 = makeTag("EVG1");
constexpr quint32 EVG2 = makeTag("EVG2");
constexpr quint32 EVG3 = makeTag("EVG3");
constexpr quint32 EVG4 = makeTag("EVG4");
constexpr quint32 FileId = makeTag("HV01");
constexpr quint32 FileType = makeTag("hvrb");
} // namespace ChunkTag

// One chunk of a ".hvrb" container. A plain value, copied freely (also
// through queued signals, as the carrier of "FWG2" firmware images).
class qbbchunks
{
public:
    qbbchunks();

    void init(quint32 tag);
    void clear();

    QString tagText() const;
    quint16 dataChecksum() const;

    quint32 tag = 0;
    quint32 time = 0;     // seconds since 2000-01-01 UTC
    quint16 checksum = 0; // data CRC as the file held it; save recomputes it
    QByteArray data;
};

// Where one chunk's data lies in its container file.
struct ChunkSpan
{
    quint32 tag = 0;
    quint32 time = 0;
    quint16 checksum = 0; // as the chunk header holds it
    qint64 offset = 0;    // of the data, from the start of the file
    qint64 size = 0;      // of the data
};

// A ".hvrb" container in memory: header words and chunks in file order.
class ChunkFile
{
public:
    ChunkFile();
    ChunkFile(quint32 type, quint32 id);

    void setId(quint32 id) { this->id = id; }
    void setType(quint32 type) { this->type = type; }
    void reset();

    int addChunk(const qbbchunks &chunk);
    qbbchunks chunkByTag(quint32 tag, int n) const;
    int tagCount(quint32 tag) const;

    // 0 on success; negative codes per failure (see chunkfile.cpp).
    int save(const QString &path, bool append);
    int load(const QString &path);
    int probe(const QString &path) const;
    // Walks the container like load and with the same result, reading the
    // header words and the chunk headers but only the positions of the chunk
    // data, so a reader can take one chunk's data straight from the file.
    int scan(const QString &path, QVector<ChunkSpan> *spans);

    QString chunkListText() const;
    QStringList firmwareList() const;

    static constexpr int HeaderSize = 16;

    quint32 id = ChunkTag::FileId;
    quint32 type = ChunkTag::FileType;
    quint32 time = 0;
    quint16 reserved = 0;
    QVector<qbbchunks> chunks;
};

Q_DECLARE_METATYPE(qbbchunks)

// Trimmed, cleaned and with native separators: the one path form every file
// operation of this library works on. Empty when nothing is left.
QString normalizedFilePath(const QString &path);
