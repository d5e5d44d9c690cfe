#pragma once
// Log files for the store tests and benchmarks, written with the formats
// library's own writers.
#include "formats/chunkfile.h"
#include "formats/eventrecord.h"
#include "formats/textchunk.h"

#include <QString>
#include <QVector>

namespace logfixtures {

// Event with a float value (depth, ceiling, pressure, gradient factors).
inline EventRecord fev(qint32 timeMs, quint16 code, float v) { return EventRecord(timeMs, qint16(code), v); }
inline EventRecord ev(qint32 timeMs, quint16 code, quint32 v) { return EventRecord(timeMs, qint16(code), qint32(v)); }

// A container whose events sit in an "EVG3" chunk with their millisecond times.
inline int writeEvg3Log(const QString &path, const QVector<EventRecord> &events, const QString &origin = QString())
{
    ChunkFile file;
    if (!origin.isEmpty()) {
        TextChunk text;
        text.setText(origin);
        file.addChunk(text.toChunk());
    }
    EvgList3 list;
    list.entries = events;
    file.addChunk(list.toChunk());
    return file.save(path, false);
}

// A container whose events sit in an "EVG2" chunk with 16-bit seconds, as the
// backpack controller downloads them.
inline int writeEvg2Log(const QString &path, const QVector<EvgEntry> &entries)
{
    ChunkFile file;
    EvgList2 list;
    list.entries = entries;
    file.addChunk(list.toChunk());
    return file.save(path, false);
}

} // namespace logfixtures
