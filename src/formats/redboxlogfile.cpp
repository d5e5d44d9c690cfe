#include "formats/redboxlogfile.h"

#include "core/aes.h"
#include "core/cryptkeys.h"
#include "core/datetime2000.h"
#include "core/hugepages.h"
#include "core/streamstore.h"
#include "core/uninitializedvector.h"
#include "formats/chunkfile.h"
#include "formats/firmwareimage.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr bool acceptedCode(quint16 code)
{
    return (code >= 0x0100 && code <= 0x0275) || (code >= 0x5000 && code <= 0x504C)
           || (code >= 0x6000 && code <= 0x60BF) || (code >= 0x6400 && code <= 0x64CF) || code == 0x7000
           || (code >= 0x7800 && code <= 0x7840) || (code >= 0x8000 && code <= 0x808E)
           || (code >= 0xE000 && code <= 0xE032);
}

} // namespace

bool eventCodeAccepted(quint16 code) { return acceptedCode(code); }

qint64 readLogLine(QIODevice *device, char *buffer, qint64 max)
{
    qint64 n = 0;
    // The length test comes before the read, so a character that does not
    // fit stays in the device and starts the next line.
    while (n < max) {
        char c;
        if (!device->getChar(&c))
            break;
        const uchar u = uchar(c);
        if (u == '\r' || u == '\n' || u == 0) {
            buffer[n++] = c;
            buffer[n] = 0;
            return n;
        }
        buffer[n++] = (u >= 0x20 && u <= 0x7F) ? c : ' ';
    }
    buffer[n] = 0;
    return n;
}

qint64 readLogLineChecked(QIODevice *device, char *buffer, qint64 max)
{
    if (!device || !buffer || max <= 0)
        return 0;
    return readLogLine(device, buffer, max);
}

namespace {

QString tagName(quint32 tag)
{
    QString s;
    for (int i = 0; i < 4; ++i) {
        const char c = char((tag >> (8 * i)) & 0xFF);
        if (!c)
            break;
        s.append(QChar::fromLatin1(c));
    }
    return s;
}

QString timeText(quint32 seconds)
{
    return DateTime2000(seconds).toText();
}

// An unsigned decimal number after optional blanks; false when there is none.
bool readNumber(const char *begin, const char *end, quint32 *out)
{
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    if (begin == end || *begin < '0' || *begin > '9')
        return false;
    quint64 v = 0;
    for (; begin < end && *begin >= '0' && *begin <= '9'; ++begin)
        v = qMin<quint64>(v * 10 + quint64(*begin - '0'), 0xFFFFFFFFull);
    *out = quint32(v);
    return true;
}

} // namespace

RedboxLogFile::RedboxLogFile() : m_header(HeaderBlockSize, '\0') {}

RedboxLogFile::~RedboxLogFile() = default;

void RedboxLogFile::clear() { reset(false); }

void RedboxLogFile::reset(bool keepCapacity)
{
    m_path.clear();
    m_title.clear();
    m_header.fill('\0', HeaderBlockSize);
    m_events.clear();
    if (!keepCapacity)
        m_events.squeeze();
    m_kind = 0;
    m_loaded = false;
    m_infoLines.clear();
    resetSubSecond();
}

void RedboxLogFile::resetSubSecond() { m_clock = Clock(); }

int RedboxLogFile::readLogFile(const QString &path, bool extended)
{
    if (normalizedFilePath(path).isEmpty())
        return -1;
    if (readChunkLog(path, extended) >= 0)
        return 1;
    if (probeEventStream(path))
        return readEventStream(path);
    if (probeRawLog(path))
        return extended ? readRawLog(path) : -1;
    const int r = readTextLog(path);
    if (r > 0)
        m_kind = KindEvg1OrText;
    return r;
}

namespace {

// The sub-second slot of each code below 512 (0: none) and the step it
// counts by (0: it only reads its slot), looked up rather than switched
// on: the reader asks once per event of logs of millions.
struct SlotRules
{
    quint8 slot[512] = {};
    quint16 step[512] = {};
};

constexpr SlotRules makeSlotRules()
{
    SlotRules r;
    const struct
    {
        quint16 code;
        quint8 slot;
        quint16 step;
    } rules[] = {{6, 1, 250},   {299, 1, 100}, {250, 2, 250}, {395, 2, 100}, {7, 3, 250},   {300, 3, 100},
                 {251, 4, 250}, {396, 4, 100}, {247, 5, 250}, {248, 5, 0},   {239, 6, 250}, {272, 6, 100},
                 {374, 6, 100}, {240, 6, 0},   {271, 6, 0},   {375, 6, 0},   {269, 7, 100}};
    for (const auto &x : rules) {
        r.slot[x.code] = x.slot;
        r.step[x.code] = x.step;
    }
    return r;
}

constexpr SlotRules kSlotRules = makeSlotRules();

// One bit per code: does its second move a filtered log's clock.
struct TimeCodes
{
    quint64 bits[65536 / 64] = {};
};

constexpr TimeCodes makeTimeCodes()
{
    TimeCodes t;
    for (int c = 0; c < 65536; ++c)
        if (c < 255 || acceptedCode(quint16(c)))
            t.bits[c >> 6] |= quint64(1) << (c & 63);
    return t;
}

constexpr TimeCodes kTimeCodes = makeTimeCodes();

inline bool movesTime(quint16 code) { return (kTimeCodes.bits[code >> 6] >> (code & 63)) & 1; }

} // namespace

Q_ALWAYS_INLINE int RedboxLogFile::Clock::slotOffset(quint32 second, quint16 code)
{
    if (code >= 512 || !kSlotRules.slot[code])
        return -1;
    const int slot = kSlotRules.slot[code];
    const int step = kSlotRules.step[code];
    Slot &s = codeSlots[slot];
    if (s.used && s.second == second) {
        // Millions of events of one code in one second (only a hostile file
        // has them) would carry the offset past the int range: it stops at
        // the largest value, so times within the second never step back.
        s.offset = s.offset > std::numeric_limits<qint32>::max() - step ? std::numeric_limits<qint32>::max()
                                                                        : s.offset + step;
        return s.offset;
    }
    s.second = second;
    s.offset = 0;
    s.used = true;
    return 0;
}

Q_ALWAYS_INLINE int RedboxLogFile::Clock::offsetInSecond(quint32 second, quint16 code)
{
    if (!secondMax.used || secondMax.second != second) {
        secondMax.second = second;
        secondMax.offset = 0;
        secondMax.used = true;
    }
    const int r = slotOffset(second, code);
    if (r < 0)
        return secondMax.offset;
    secondMax.offset = qMax(secondMax.offset, r);
    return secondMax.offset;
}

Q_ALWAYS_INLINE qint64 RedboxLogFile::Clock::eventTime(quint32 second, int offset) const
{
    return qint64((quint64(second) + wrap) * 1000u + quint64(qMax(offset, 0)));
}

Q_ALWAYS_INLINE bool RedboxLogFile::Clock::tolerantEvent(quint16 seconds, quint16 code, quint32 value,
                                                         EventRecord *out)
{
    const quint32 s = seconds;
    if (s + 8 < lastSecond) {
        wrap += 65536;
        lastSecond = s;
    } else if (s > lastSecond && s - lastSecond <= 65526) {
        lastSecond = s;
    }
    const int offset = offsetInSecond(s, code);
    out->set(eventTime(lastSecond, offset), qint16(code), qint32(value));
    return true;
}

Q_ALWAYS_INLINE bool RedboxLogFile::Clock::filteredEvent(quint16 seconds, quint16 code, quint32 value,
                                                         bool skipZero, EventRecord *out)
{
    if (seconds == 0xFFFF && code == 0xFFFF && value == 0xFFFFFFFFu)
        return false;
    if (skipZero && seconds == 0 && code == 0 && value == 0)
        return false;
    if (movesTime(code)) {
        if (seconds < lastSecond)
            wrap += 65536;
        lastSecond = seconds;
    }
    const int offset = offsetInSecond(lastSecond, code);
    out->set(eventTime(lastSecond, offset), qint16(code), qint32(value));
    return true;
}

int RedboxLogFile::readChunkLog(const QString &path, bool extended)
{
    const QString p = normalizedFilePath(path);
    ChunkFile file;
    QVector<ChunkSpan> spans;
    const int r = file.scan(p, &spans);
    if (r < 0)
        return r;

    struct Candidate
    {
        quint32 tag;
        int kind;
    };
    const Candidate order[] = {{ChunkTag::EVG1, KindEvg1OrText},
                               {ChunkTag::EVG2, KindEvg2OrRaw},
                               {ChunkTag::EVG3, KindEvg3OrStream},
                               {ChunkTag::EVG4, KindEvg4}};
    bool firmware = false;
    for (const ChunkSpan &c : spans)
        firmware = firmware || c.tag == ChunkTag::FWG2;
    if (!firmware) {
        for (const Candidate &cand : order) {
            if (cand.tag != ChunkTag::EVG1 && !extended)
                break;
            // Only the first chunk of a tag is looked at, and only when it
            // holds data.
            const auto first = std::find_if(spans.cbegin(), spans.cend(),
                                            [&](const ChunkSpan &c) { return c.tag == cand.tag; });
            if (first == spans.cend() || first->size == 0)
                continue;
            // An event log: its info lines would be thrown away, so they
            // are not built, and the events come straight from the file.
            // The list of an earlier file is written over in place; until
            // the chunk is read it is only room, never the reader's events.
            QVector<EventRecord> room;
            room.swap(m_events);
            reset(true);
            accept(p, cand.kind);
            readEventChunk(p, *first, cand.kind, std::move(room));
            return 1;
        }
    }

    // A firmware package, or a container without events: both keep their
    // info lines, which need every chunk's data.
    if (file.load(p) < 0)
        return -10; // the file changed under the reader; take it as cut short
    clear();
    m_infoLines << QLatin1Char('[') + QFileInfo(p).fileName() + QStringLiteral("] ")
                       + QString::asprintf("ID=%08X, TYPE=%08X, chunks=%d time=", file.id, file.type,
                                           file.chunks.size())
                       + timeText(file.time);
    for (int i = 0; i < file.chunks.size(); ++i) {
        const qbbchunks &c = file.chunks.at(i);
        QString line = QString::asprintf("%d - ", i) + tagName(c.tag)
                       + QString::asprintf(", %d, 0x%04X, ", c.data.size(), unsigned(c.dataChecksum()))
                       + QLatin1Char('"') + timeText(c.time) + QLatin1Char('"');
        if (c.tag == ChunkTag::FWG2) {
            const FirmwareImage img(c);
            line += QStringLiteral(", ") + img.identityText() + QStringLiteral(", ") + img.unitName().trimmed()
                    + QString::asprintf(" v%04X", img.m_fw_version)
                    + QString::asprintf(", 0x%08X (%d)", img.m_flash_address, int(img.m_flash_size));
        }
        m_infoLines << line;
    }
    if (firmware) {
        accept(p, KindFirmware);
        return 1;
    }
    return 0;
}

namespace {

// Record sizes of the event-group kinds 1 to 4 and their length headers.
constexpr int recordSize(int kind) { return kind == 1 ? 4 : kind == 3 ? 10 : 8; }
constexpr int lengthHeaderSize(int kind) { return kind == 4 ? 8 : 4; }

} // namespace

void RedboxLogFile::readEventChunk(const QString &path, const ChunkSpan &span, int kind, QVector<EventRecord> room)
{
    // The chunk data is deciphered piece by piece into one reused buffer and
    // each piece unpacked straight into the event list, so a long log is
    // never held whole beside its events. Deciphered whole or in pieces, the
    // bytes are the same: CBC chains across the pieces.
    const int groupKind = kind == KindEvg1OrText ? 1 : kind == KindEvg2OrRaw ? 2 : kind == KindEvg3OrStream ? 3 : 4;
    const int header = lengthHeaderSize(groupKind);
    const int record = recordSize(groupKind);
    // No events: the room stays the list's memory, emptied.
    const auto noEvents = [this, &room] {
        room.clear();
        m_events.swap(room);
    };
    if (span.size < AES_BLOCK_SIZE)
        return noEvents(); // shorter than one block: no entries
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !f.seek(span.offset))
        return noEvents();

    aes_context ctx;
    aes_set_key(&ctx, reinterpret_cast<const uint8_t *>(CryptKeys::eventGroupKey(groupKind).constData()));
    uint8_t chain[AES_BLOCK_SIZE];
    std::memcpy(chain, CryptKeys::eventGroupIv().constData(), AES_BLOCK_SIZE);

    // Pieces of whole blocks (and whole records of 4 and 8 bytes); a small
    // log takes a buffer of its own size, since a fresh large one costs
    // page faults that a short read does not earn back.
    const qint64 Piece = qMin<qint64>(256 * 1024, (span.size + AES_BLOCK_SIZE - 1) / AES_BLOCK_SIZE * AES_BLOCK_SIZE);
    if (m_piece.size() < Piece)
        m_piece.resize(int(Piece));
    uint8_t *buf = reinterpret_cast<uint8_t *>(m_piece.data());

    // Plain-stream positions: the records run from header to end.
    qint64 end = -1;
    qint64 plainPos = 0;
    uint8_t carry[16];
    int carried = 0;
    EventRecord *out = nullptr;
    EventRecord *first = nullptr;
    // A follower hears of the end whichever way the read ends, and only
    // once the list is the reader's again: declared before the list's
    // storage, it is told after that storage became the reader's list.
    struct FollowEnd
    {
        EventReadFollower *follower = nullptr;
        int count = 0;
        ~FollowEnd()
        {
            if (follower) {
                streamFence();
                follower->ended(count);
            }
        }
    } follow;
    // A list too small for this log is given up for fresh memory that is not
    // zeroed first: unpack writes every event it keeps, and zeroing a fresh
    // list of millions costs as much as the unpack itself.
    std::unique_ptr<UninitializedVector<EventRecord>> fresh;
    const auto unpackHere = [this, groupKind](const uint8_t *from, const uint8_t *to, EventRecord *o) {
        switch (groupKind) {
        case 1: return unpack<1>(from, to, o);
        case 2: return unpack<2>(from, to, o);
        case 3: return unpack<3>(from, to, o);
        default: return unpack<4>(from, to, o);
        }
    };
    // A followed read hands its events to another core: they are unpacked
    // into a few lines on the stack and streamed into the list, so that
    // writing over the lines the follower read in the last open does not
    // stall on taking each one back.
    const auto unpackAny = [&](const uint8_t *from, const uint8_t *to, EventRecord *o) {
        if (!follow.follower)
            return unpackHere(from, to, o);
        constexpr int Batch = 64; // records, each unpacks to at most one event
        EventRecord staged[Batch];
        while (to - from >= record) {
            const uint8_t *stop = from + qMin<qint64>((to - from) / record, Batch) * record;
            const EventRecord *e = unpackHere(from, stop, staged);
            const size_t n = size_t(e - staged);
            streamStore(o, staged, n * sizeof(EventRecord));
            o += n;
            from = stop;
        }
        return o;
    };
    while (plainPos < span.size && (end < 0 || plainPos < end)) {
        const qint64 want = qMin(Piece, span.size - plainPos);
        const qint64 got = f.read(reinterpret_cast<char *>(buf), want);
        if (got <= 0)
            break;
        const qint64 whole = got - got % AES_BLOCK_SIZE;
        aes_cbc_decrypt_blocks(&ctx, buf, buf, size_t(whole / AES_BLOCK_SIZE), chain);
        if (whole < got) {
            // A short last run is taken zero-filled; only its own bytes count.
            uint8_t last[AES_BLOCK_SIZE] = {};
            std::memcpy(last, buf + whole, size_t(got - whole));
            aes_cbc_decrypt(&ctx, last, chain);
            std::memcpy(buf + whole, last, size_t(got - whole));
        }
        if (end < 0) {
            if (got < header)
                break;
            const quint32 length = qFromLittleEndian<quint32>(buf + header - 4);
            end = header + qMin<qint64>(length, span.size - header);
            // One list holds at most 2 GiB of events; a chunk that claims
            // more (only a hostile one) gives the events that fit.
            constexpr qint64 MaxEvents = std::numeric_limits<int>::max() / qint64(sizeof(EventRecord)) - 1;
            end = qMin(end, header + (MaxEvents - 1) * record);
            // Room for every record at once (a cut "EVG1" record adds one);
            // the list is cut to what was written at the end.
            const int most = int((end - header) / record + 1);
            if (room.capacity() >= most && room.isDetached()) {
                // A reused list is written over as it stands: only what it
                // never held is zeroed by the resize, and the final resize
                // cuts whatever of the earlier file lies past this one.
                if (room.size() < most)
                    room.resize(most);
                first = room.data();
            } else {
                room = QVector<EventRecord>();
                fresh = std::make_unique<UninitializedVector<EventRecord>>(most);
                adviseHugePages(fresh->data(), size_t(most) * sizeof(EventRecord));
                first = fresh->data();
            }
            out = first;
            if (m_follower && m_follower->started(first, most, kind))
                follow.follower = m_follower;
        }
        // This piece's share of the records.
        const qint64 from = qMax<qint64>(plainPos, header);
        const qint64 to = qMin(plainPos + got, end);
        const uint8_t *p = buf + (from - plainPos);
        const uint8_t *stop = buf + qMax<qint64>(to - plainPos, from - plainPos);
        if (carried) {
            const int need = qMin<qint64>(record - carried, stop - p);
            std::memcpy(carry + carried, p, size_t(need));
            carried += need;
            p += need;
            if (carried == record) {
                out = unpackAny(carry, carry + record, out);
                carried = 0;
            }
        }
        const uint8_t *wholeEnd = p + (stop - p) / record * record;
        out = unpackAny(p, wholeEnd, out);
        p = wholeEnd;
        if (p < stop) {
            carried = int(stop - p);
            std::memcpy(carry, p, size_t(carried));
        }
        plainPos += got;
        if (follow.follower) {
            streamFence();
            follow.count = int(out - first);
            follow.follower->published(follow.count);
        }
    }
    // A record cut short: "EVG1" reads its missing fields as 0 (the group's
    // big-endian stream rule); the other kinds drop it.
    if (carried && groupKind == 1) {
        std::memset(carry + carried, 0, size_t(record - carried));
        if (carried < 2)
            std::memset(carry, 0, 2);
        out = unpackAny(carry, carry + record, out);
    }
    const int written = out ? int(out - first) : 0;
    follow.count = written;
    if (fresh) {
        m_events = fresh->take(written);
    } else {
        room.resize(written);
        m_events.swap(room);
    }
    std::memset(&ctx, 0, sizeof ctx);
}

template <int GroupKind>
EventRecord *RedboxLogFile::unpack(const uint8_t *p, const uint8_t *stop, EventRecord *out)
{
    constexpr int R = recordSize(GroupKind);
    Clock clock = m_clock;
    for (; stop - p >= R; p += R) {
        if constexpr (GroupKind == 1) {
            out += clock.tolerantEvent(qFromBigEndian<quint16>(p), p[2], p[3], out);
        } else if constexpr (GroupKind == 3) {
            out->set(qint32(qFromLittleEndian<quint32>(p)), qint16(qFromLittleEndian<quint16>(p + 4)),
                     qint32(qFromLittleEndian<quint32>(p + 6)));
            out += out->isValid();
        } else {
            out += clock.filteredEvent(qFromLittleEndian<quint16>(p), qFromLittleEndian<quint16>(p + 2),
                                       qFromLittleEndian<quint32>(p + 4), GroupKind == 4, out);
        }
    }
    m_clock = clock;
    return out;
}

void RedboxLogFile::addTolerant(quint16 seconds, quint16 code, quint32 value)
{
    EventRecord e;
    if (m_clock.tolerantEvent(seconds, code, value, &e))
        m_events.append(e);
}

void RedboxLogFile::addStrictRecord(quint16 seconds, quint16 code, quint32 value)
{
    if ((seconds == 0xFFFF && code == 0xFFFF && value == 0xFFFFFFFFu) || (seconds == 0 && code == 0 && value == 0))
        return;
    if (seconds < m_clock.lastSecond)
        m_clock.wrap += 65536;
    m_clock.lastSecond = seconds;
    const int offset = m_clock.offsetInSecond(seconds, code);
    m_events.append(EventRecord(m_clock.eventTime(m_clock.lastSecond, offset), qint16(code), qint32(value)));
}

bool RedboxLogFile::beginRead(const QString &path, int kind, QFile &f)
{
    const QString p = normalizedFilePath(path);
    if (p.isEmpty())
        return false;
    f.setFileName(p);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    clear();
    accept(p, kind);
    return true;
}

void RedboxLogFile::accept(const QString &normalizedPath, int kind)
{
    m_path = normalizedPath;
    m_kind = kind;
    m_loaded = true;
}

int RedboxLogFile::readTextLog(const QString &path)
{
    QFile f;
    if (!beginRead(path, KindEvg1OrText, f))
        return 0;

    char buf[TextLineMax + 1];
    int state = 0;
    bool data = false;
    int linesBeforeData = 0;
    for (;;) {
        const qint64 n = readLogLine(&f, buf, TextLineMax);
        if (n == 0)
            break;
        if (!data) {
            if (++linesBeforeData > 100)
                break;
            const QByteArray line = QByteArray(buf, int(n)).trimmed();
            if (line.isEmpty())
                continue;
            if (line == "HEADER:") {
                state = 2;
                continue;
            }
            if (line == "DATA:") {
                data = true;
                continue;
            }
            if (!line.contains(',')) {
                if (state == 0) {
                    m_title = QString::fromLatin1(line);
                    state = 1;
                } else if (state >= 2 && state <= 5) {
                    const QByteArray bytes = QByteArray::fromHex(line);
                    const int take = qMin(bytes.size(), 64);
                    std::copy(bytes.constData(), bytes.constData() + take, m_header.data() + (state - 2) * 64);
                    state = state == 5 ? 1 : state + 1;
                }
                continue;
            }
            data = true;
        }

        // second,code,value: the value ends at a tab or a blank.
        const char *end = buf + n;
        const char *c1 = std::find(static_cast<const char *>(buf), end, ',');
        if (c1 == end)
            continue;
        const char *c2 = std::find(c1 + 1, end, ',');
        if (c2 == end)
            continue;
        const char *e3 = c2 + 1;
        while (e3 < end && (*e3 == ' ' || *e3 == '\t'))
            ++e3;
        while (e3 < end && *e3 != ' ' && *e3 != '\t')
            ++e3;
        quint32 second, code, value;
        if (!readNumber(buf, c1, &second) || !readNumber(c1 + 1, c2, &code) || !readNumber(c2 + 1, e3, &value))
            continue;
        addTolerant(quint16(second), quint16(code), value);
    }
    return 1;
}

bool RedboxLogFile::probeRawLog(const QString &path) const
{
    QFile f(normalizedFilePath(path));
    if (f.fileName().isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    uchar b[8];
    if (f.read(reinterpret_cast<char *>(b), 8) != 8)
        return false;
    const quint16 code = quint16(b[2] | (b[3] << 8));
    return code == 0x0100 || code == 0x0200;
}

int RedboxLogFile::readRawLog(const QString &path)
{
    QFile f;
    if (!beginRead(path, KindEvg2OrRaw, f))
        return 0;
    m_events.reserve(int(qMin<qint64>(f.size() / 8, 1 << 24)));
    uchar rec[8];
    while (f.read(reinterpret_cast<char *>(rec), 8) == 8) {
        addStrictRecord(quint16(rec[0] | (rec[1] << 8)), quint16(rec[2] | (rec[3] << 8)),
                        quint32(rec[4]) | (quint32(rec[5]) << 8) | (quint32(rec[6]) << 16)
                            | (quint32(rec[7]) << 24));
    }
    return 1;
}

bool RedboxLogFile::probeEventStream(const QString &path) const
{
    QFile f(normalizedFilePath(path));
    if (f.fileName().isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    QDataStream s(&f);
    EventRecord e;
    s >> e; // a short file reads its missing fields as 0, as the stream reader will
    return quint16(e.code) == 0x0100 || (quint16(e.code) == 0x8000 && (e.value == 1 || e.value == 10));
}

int RedboxLogFile::readEventStream(const QString &path)
{
    QFile f;
    if (!beginRead(path, KindEvg3OrStream, f))
        return 0;
    m_events.reserve(int(qMin<qint64>(f.size() / 10, 1 << 24)));
    appendValidEventRecords(&f, m_events);
    return 1;
}

int RedboxLogFile::codeSlotOffset(quint32 second, quint16 code)
{
    return m_clock.slotOffset(second, code);
}

int RedboxLogFile::subSecondOffset(quint32 second, quint16 code)
{
    return m_clock.offsetInSecond(second, code);
}

bool RedboxLogFile::isValidLog() const
{
    return m_kind >= 1 && m_kind <= 4 && m_loaded && !m_events.isEmpty() && QFileInfo::exists(m_path);
}

bool RedboxLogFile::advancesTime(quint16 code)
{
    return code < 255 || eventCodeAccepted(code);
}

bool RedboxLogFile::isSignificantEventCode(const EvgEntry &entry)
{
    const quint16 c = entry.code;
    if (c < 0x103 || c > 0x5FFF)
        return false;
    const struct {
        quint16 lo, hi;
    } excluded[] = {{0x10F, 0x117}, {0x178, 0x17A}, {0x18B, 0x18C}, {0x18F, 0x190}, {0x1A4, 0x1A8},
                    {0x1AB, 0x1AE}, {0x1BC, 0x1C4}, {0x1CD, 0x1CF}, {0x1DA, 0x1E3}, {0x1EA, 0x1F5},
                    {0x5009, 0x500D}};
    for (const auto &r : excluded)
        if (c >= r.lo && c <= r.hi)
            return false;
    return true;
}
