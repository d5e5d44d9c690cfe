#pragma once
#include "formats/eventrecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

class QFile;
class QIODevice;

// Event-code filter: the codes whose seconds move a filtered log's clock.
bool eventCodeAccepted(quint16 code);

// Reads one line of a text log into buffer (max + 1 bytes): printable bytes
// kept, other bytes as blanks; the line end (CR, LF or NUL) is stored and
// counted. A line longer than max is cut after max characters; the next
// call goes on with the character that did not fit. Returns the count, 0 at
// the end of the device.
qint64 readLogLine(QIODevice *device, char *buffer, qint64 max);
qint64 readLogLineChecked(QIODevice *device, char *buffer, qint64 max);

// Told on the reading thread how far the unpacking of an event chunk has
// come, so that another thread can work on the events already final while
// the rest are still being read.
class EventReadFollower
{
public:
    virtual ~EventReadFollower() = default;
    // The chunk's events are written from first on, at most `most` of them,
    // into a log of the reader's kind; they stay where they are (the list
    // is never moved) until the reader reads again or is cleared. False:
    // this read is not followed.
    virtual bool started(const EventRecord *first, int most, int kind) = 0;
    // The first count events are written and do not change any more.
    virtual void published(int count) = 0;
    // The read ended with count events, whatever ended it; always told once
    // a read was followed.
    virtual void ended(int count) = 0;
};

// Turns one log file (container, event stream, raw records or text log) into
// a kind and a list of events timed in milliseconds on the log's own clock.
// One reader per file; it holds no shared state.
class RedboxLogFile
{
public:
    enum Kind {
        KindNone = 0,
        KindEvg1OrText = 1,
        KindEvg2OrRaw = 2,
        KindEvg3OrStream = 4,
        KindEvg4 = 5,
        KindFirmware = 6,
    };

    RedboxLogFile();
    ~RedboxLogFile();

    int readLogFile(const QString &path, bool extended = true);
    // Forgets the log and gives its memory back.
    void clear();

    int readChunkLog(const QString &path, bool extended);
    int readTextLog(const QString &path);
    int readRawLog(const QString &path);
    int readEventStream(const QString &path);
    bool probeRawLog(const QString &path) const;
    bool probeEventStream(const QString &path) const;

    int subSecondOffset(quint32 second, quint16 code);
    int codeSlotOffset(quint32 second, quint16 code);

    bool isValidLog() const;
    static bool advancesTime(quint16 code);
    static bool isSignificantEventCode(const EvgEntry &entry);

    const QString &path() const { return m_path; }
    const QString &title() const { return m_title; }
    const QByteArray &header() const { return m_header; }
    int kind() const { return m_kind; }
    bool loaded() const { return m_loaded; }
    const QVector<EventRecord> &events() const { return m_events; }
    const QStringList &infoLines() const { return m_infoLines; }
    // Follows the event chunks read from now on (null: none).
    void setFollower(EventReadFollower *follower) { m_follower = follower; }

    static constexpr int HeaderBlockSize = 256;
    static constexpr int TextLineMax = 1023;

private:
    // As clear(), but the event list keeps its memory, so one reader reading
    // file after file does not fault in a fresh list for each.
    void reset(bool keepCapacity);
    void resetSubSecond();
    // Deciphers and unpacks one event-group chunk straight from the file
    // into the events; room is a list whose memory may be written over.
    void readEventChunk(const QString &path, const ChunkSpan &span, int kind, QVector<EventRecord> room);
    // Unpacks whole records of one group kind into out; returns the new end.
    template <int GroupKind>
    EventRecord *unpack(const uint8_t *p, const uint8_t *stop, EventRecord *out);
    void addStrictRecord(quint16 seconds, quint16 code, quint32 value);
    void addTolerant(quint16 seconds, quint16 code, quint32 value);
    // Normalises the path and opens the file; once it is open the reader is
    // cleared and takes the path, the kind and the loaded flag.
    bool beginRead(const QString &path, int kind, QFile &f);
    // The file is taken: its path, its kind, loaded.
    void accept(const QString &normalizedPath, int kind);

    QString m_path;
    QString m_title;
    QByteArray m_header;
    QVector<EventRecord> m_events;
    int m_kind = 0;
    bool m_loaded = false;
    QStringList m_infoLines;

    QByteArray m_piece; // reused for the pieces of an event chunk
    EventReadFollower *m_follower = nullptr;

    // What the timing rules carry from entry to entry. Kept apart so that an
    // unpack works on its own copy: in registers and on the stack, where the
    // events it writes cannot alias it, instead of reloading the reader's
    // members after every event stored.
    struct Clock
    {
        struct Slot
        {
            quint32 second = 0;
            qint32 offset = 0;
            bool used = false; // a slot never set has no second yet, not second 0
        };
        Slot secondMax;
        Slot codeSlots[8];
        // Time unwrapping of 16-bit seconds: last second taken and wrap offset.
        quint32 lastSecond = 0;
        quint64 wrap = 0;

        // The timing rules for one entry: false when the entry is skipped.
        bool tolerantEvent(quint16 seconds, quint16 code, quint32 value, EventRecord *out);
        bool filteredEvent(quint16 seconds, quint16 code, quint32 value, bool skipZero, EventRecord *out);
        int slotOffset(quint32 second, quint16 code);
        int offsetInSecond(quint32 second, quint16 code);
        qint64 eventTime(quint32 second, int offset) const;
    };
    Clock m_clock;
};
