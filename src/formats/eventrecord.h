#pragma once
#include "formats/chunkfile.h"

#include <QByteArray>
#include <QDataStream>
#include <QMetaType>
#include <QString>
#include <QVector>
#include <QtGlobal>

// One log event as the rest of the program sees it. In a log read by
// RedboxLogFile, time is in milliseconds on the log's own clock. That clock
// is unwrapped from a 16-bit second counter and a backward step of the
// counter counts as a wrap of 18 hours, so a long or often restarted log
// passes the 24.8 days a 32-bit millisecond count can hold: the time is kept
// in 64 bits. The stored forms (event groups, the event stream) carry 32 bits.
struct EventRecord
{
    EventRecord() = default;
    EventRecord(qint64 time, qint16 code, qint32 value) : time(time), code(code), value(value) {}
    // Float values travel as their IEEE-754 single-precision bits.
    EventRecord(qint64 time, qint16 code, float value);

    void set(qint64 t, qint16 c, qint32 v)
    {
        time = t;
        code = c;
        value = v;
    }
    // All fields -1 or all 0 mark unused storage on the units.
    bool isValid() const
    {
        return !((time == -1 && code == -1 && value == -1) || (time == 0 && code == 0 && value == 0));
    }
    bool operator==(const EventRecord &o) const
    {
        return time == o.time && code == o.code && value == o.value;
    }

    qint64 time = 0;
    qint16 code = 0;
    qint32 value = 0;
};
Q_DECLARE_TYPEINFO(EventRecord, Q_PRIMITIVE_TYPE);
Q_DECLARE_METATYPE(EventRecord)

// The stream form is 10 bytes: qint32 time, qint16 code, qint32 value.
QDataStream &operator<<(QDataStream &s, const EventRecord &e);
QDataStream &operator>>(QDataStream &s, EventRecord &e);

// Appends every valid record of a big-endian EventRecord stream, up to the end
// of the device; a last record cut short reads its missing fields as 0.
void appendValidEventRecords(QIODevice *device, QVector<EventRecord> &out);

// Entry of "EVG2" and "EVG4" groups; seconds wrap at 65536.
struct EvgEntry
{
    EvgEntry() = default;
    EvgEntry(quint16 seconds, quint16 code, quint32 value) : seconds(seconds), code(code), value(value) {}
    bool operator==(const EvgEntry &o) const
    {
        return seconds == o.seconds && code == o.code && value == o.value;
    }
    quint16 seconds = 0;
    quint16 code = 0;
    quint32 value = 0;
};
Q_DECLARE_TYPEINFO(EvgEntry, Q_PRIMITIVE_TYPE);

// Entry of "EVG1" groups.
struct EvgByteEntry
{
    EvgByteEntry() = default;
    EvgByteEntry(quint16 seconds, quint8 code, quint8 value) : seconds(seconds), code(code), value(value) {}
    bool operator==(const EvgByteEntry &o) const
    {
        return seconds == o.seconds && code == o.code && value == o.value;
    }
    quint16 seconds = 0;
    quint8 code = 0;
    quint8 value = 0;
};
Q_DECLARE_TYPEINFO(EvgByteEntry, Q_PRIMITIVE_TYPE);

// Shared machinery of the five event-group kinds: the chunk data is the
// plain entries behind a u32 length header (kind 4: a zero word first),
// zero-filled to whole blocks and AES-128-CBC enciphered with the kind's key.
template <typename Entry, int Kind>
class EvgListBase
{
public:
    using EntryType = Entry;
    static constexpr int kind = Kind;
    static constexpr int headerSize = Kind == 4 ? 8 : 4;

    EvgListBase() = default;

    void clear()
    {
        tag = kindTag();
        entries.clear();
    }
    void append(const Entry &e) { entries.append(e); }
    int count() const { return entries.size(); }
    bool isEmpty() const { return entries.isEmpty(); }

    QByteArray serialize() const;
    QByteArray encrypt() const;
    qbbchunks toChunk() const;
    int parse(const QByteArray &plain);
    // Takes the data by value: a caller that hands over its only copy
    // (std::move) has it deciphered in place, without a second buffer.
    int decrypt(QByteArray data);

    static quint32 kindTag();

protected:
    int parseBytes(const char *bytes, int n);

public:

    quint32 tag = kindTag();
    QVector<Entry> entries;
};

class EvgList0 : public EvgListBase<EventRecord, 0>
{
public:
    EvgList0() = default;
    explicit EvgList0(const qbbchunks &chunk) { decrypt(chunk.data); }
    using EvgListBase::append;
    void append(qint32 time, qint16 code, qint32 value) { entries.append(EventRecord(time, code, value)); }
};

class EvgList1 : public EvgListBase<EvgByteEntry, 1>
{
public:
    EvgList1() = default;
    explicit EvgList1(const qbbchunks &chunk) { decrypt(chunk.data); }
    using EvgListBase::append;
    void append(quint16 seconds, quint8 code, quint8 value) { entries.append(EvgByteEntry(seconds, code, value)); }
};

// File helpers shared by kinds 2 to 4.
template <typename Base>
class EvgListFiles : public Base
{
public:
    // Index of the first entry from start on whose code matches: -1 none,
    // -2 start not below the entry count, -3 no output place.
    int find(int start, quint16 code, typename Base::EntryType *out) const;
    int loadPlainFile(const QString &path);
    int savePlainFile(const QString &path) const;
};

class EvgList2 : public EvgListFiles<EvgListBase<EvgEntry, 2>>
{
public:
    EvgList2() = default;
    explicit EvgList2(const qbbchunks &chunk) { decrypt(chunk.data); }
    using EvgListBase::append;
    void append(quint16 seconds, quint16 code, quint32 value) { entries.append(EvgEntry(seconds, code, value)); }

    // Log blocks as a unit sends them over CAN: 0, -1 data shorter than one
    // block, -3 format version above 9, -4 size differs from expectedSize.
    int decryptCanLog(const QByteArray &data, int expectedSize, const quint8 key[16]);
    // Log blocks as a unit sends them over Bluetooth: 0, or -1 when shorter
    // than one block.
    int decryptBtLog(const QByteArray &data, const quint8 key[16]);
};

class EvgList3 : public EvgListFiles<EvgListBase<EventRecord, 3>>
{
public:
    EvgList3() = default;
    explicit EvgList3(const qbbchunks &chunk) { decrypt(chunk.data); }
    using EvgListBase::append;
    void append(qint32 time, qint16 code, qint32 value) { entries.append(EventRecord(time, code, value)); }

    // Appends the valid records of a big-endian EventRecord stream file.
    int loadEventStream(const QString &path);
};

class EvgList4 : public EvgListFiles<EvgListBase<EvgEntry, 4>>
{
public:
    EvgList4() = default;
    explicit EvgList4(const qbbchunks &chunk) { decrypt(chunk.data); }
    using EvgListBase::append;
    void append(quint16 seconds, quint16 code, quint32 value) { entries.append(EvgEntry(seconds, code, value)); }
};

extern template class EvgListBase<EventRecord, 0>;
extern template class EvgListBase<EvgByteEntry, 1>;
extern template class EvgListBase<EvgEntry, 2>;
extern template class EvgListBase<EventRecord, 3>;
extern template class EvgListBase<EvgEntry, 4>;
extern template class EvgListFiles<EvgListBase<EvgEntry, 2>>;
extern template class EvgListFiles<EvgListBase<EventRecord, 3>>;
extern template class EvgListFiles<EvgListBase<EvgEntry, 4>>;
