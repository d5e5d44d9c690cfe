#pragma once
// Log files for the tests and benchmarks, written with the formats
// library's own writers.
#include "formats/chunkfile.h"
#include "formats/eventrecord.h"
#include "formats/textchunk.h"

#include <QString>
#include <QtMath>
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

// A dive of the given hours at one sample a second of every plotted id,
// alarms every ten minutes, an SS pod taking over half way, between header
// facts and a surface tail: the dive view's long dive.
inline QVector<EventRecord> longDive(int hours)
{
    QVector<EventRecord> e;
    e << ev(0, 0x5002, 0x1234) << ev(0, 0x5001, 0x010A) << ev(0, 0x100, 7) << fev(0, 0x129, 0.f)
      << fev(0, 0x10D, 1013.f) << ev(1000, 0x106, 0x0400);
    const int seconds = hours * 3600;
    for (int s = 1; s <= seconds; ++s) {
        const qint32 t = s * 1000;
        const float m = s / 60.0f;
        const float depth = 30.0f * std::sin(float(M_PI) * s / seconds) + 0.1f * std::sin(m);
        e << fev(t, 0x129, depth) << fev(t, 0x128, 1.3f) << fev(t, 0x12B, 1.2f + 0.01f * std::sin(m))
          << fev(t, 0x12C, 1.25f) << fev(t, 0x12E, 200.f - m / 10) << fev(t, 0x12D, 190.f - m / 12)
          << fev(t, 0x132, 12.f) << fev(t, 0x14F, depth / 3) << fev(t, 0x6000, 1.21f) << fev(t, 0x6001, 1.19f)
          << fev(t, 0x1E5, m / 5) << ev(t, 0x109, (s % 600) < 5 ? 0x1000 : 0);
        if (s == seconds / 2)
            e << fev(t, 0x6038, 1.3f); // the SS pod takes over half way
    }
    e << ev((seconds + 1) * 1000, 0x106, 0x0200) << fev((seconds + 2) * 1000, 0x129, 0.f);
    return e;
}

} // namespace logfixtures
