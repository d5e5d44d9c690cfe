#include "formats/redboxlogfile.h"

#include "core/datetime2000.h"
#include "formats/chunkfile.h"
#include "formats/firmwareimage.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

bool eventCodeAccepted(quint16 code)
{
    return (code >= 0x0100 && code <= 0x0275) || (code >= 0x5000 && code <= 0x504C)
           || (code >= 0x6000 && code <= 0x60BF) || (code >= 0x6400 && code <= 0x64CF) || code == 0x7000
           || (code >= 0x7800 && code <= 0x7840) || (code >= 0x8000 && code <= 0x808E)
           || (code >= 0xE000 && code <= 0xE032);
}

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

// The entries of one event-group chunk; the data is handed over so that it
// is deciphered in place.
template <typename List>
List decoded(QByteArray data)
{
    List list;
    list.decrypt(std::move(data));
    return list;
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

void RedboxLogFile::clear()
{
    m_path.clear();
    m_title.clear();
    m_header.fill('\0', HeaderBlockSize);
    m_events.clear();
    m_events.squeeze();
    m_kind = 0;
    m_loaded = false;
    m_infoLines.clear();
    resetSubSecond();
}

void RedboxLogFile::resetSubSecond()
{
    m_secondMax = Slot();
    for (Slot &s : m_slots)
        s = Slot();
    m_lastSecond = 0;
    m_wrap = 0;
}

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

int RedboxLogFile::readChunkLog(const QString &path, bool extended)
{
    const QString p = normalizedFilePath(path);
    ChunkFile file;
    const int r = file.load(p);
    if (r < 0)
        return r;

    clear();
    m_infoLines << QLatin1Char('[') + QFileInfo(p).fileName() + QStringLiteral("] ")
                       + QString::asprintf("ID=%08X, TYPE=%08X, chunks=%d time=", file.id, file.type,
                                           file.chunks.size())
                       + timeText(file.time);
    bool firmware = false;
    for (int i = 0; i < file.chunks.size(); ++i) {
        const qbbchunks &c = file.chunks.at(i);
        QString line = QString::asprintf("%d - ", i) + tagName(c.tag)
                       + QString::asprintf(", %d, 0x%04X, ", c.data.size(), unsigned(c.dataChecksum()))
                       + QLatin1Char('"') + timeText(c.time) + QLatin1Char('"');
        if (c.tag == ChunkTag::FWG2) {
            firmware = true;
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

    struct Candidate
    {
        quint32 tag;
        int kind;
    };
    const Candidate order[] = {{ChunkTag::EVG1, KindEvg1OrText},
                               {ChunkTag::EVG2, KindEvg2OrRaw},
                               {ChunkTag::EVG3, KindEvg3OrStream},
                               {ChunkTag::EVG4, KindEvg4}};
    for (const Candidate &cand : order) {
        if (cand.tag != ChunkTag::EVG1 && !extended)
            break;
        qbbchunks chunk = file.chunkByTag(cand.tag, 0);
        if (chunk.data.isEmpty())
            continue;
        // The container's copy is no longer needed; drop it before decoding
        // so a long log is not held twice.
        file.chunks.clear();
        clear();
        accept(p, cand.kind);
        switch (cand.kind) {
        case KindEvg1OrText:
            addEvgByteEntries(decoded<EvgList1>(std::move(chunk.data)).entries);
            break;
        case KindEvg2OrRaw:
            addFilteredEntries(decoded<EvgList2>(std::move(chunk.data)).entries, false);
            break;
        case KindEvg3OrStream: {
            const EvgList3 list = decoded<EvgList3>(std::move(chunk.data));
            m_events.reserve(list.entries.size());
            for (const EventRecord &e : list.entries)
                if (e.isValid())
                    m_events.append(e);
            break;
        }
        case KindEvg4:
            addFilteredEntries(decoded<EvgList4>(std::move(chunk.data)).entries, true);
            break;
        }
        return 1;
    }
    return 0;
}

qint64 RedboxLogFile::eventTime(quint32 second, int offset) const
{
    return qint64((quint64(second) + m_wrap) * 1000u + quint64(qMax(offset, 0)));
}

void RedboxLogFile::addTolerant(quint16 seconds, quint16 code, quint32 value)
{
    const quint32 s = seconds;
    if (s + 8 < m_lastSecond) {
        m_wrap += 65536;
        m_lastSecond = s;
    } else if (s > m_lastSecond && s - m_lastSecond <= 65526) {
        m_lastSecond = s;
    }
    const int offset = subSecondOffset(s, code);
    m_events.append(EventRecord(eventTime(m_lastSecond, offset), qint16(code), qint32(value)));
}

void RedboxLogFile::addEvgByteEntries(const QVector<EvgByteEntry> &entries)
{
    m_events.reserve(entries.size());
    for (const EvgByteEntry &e : entries)
        addTolerant(e.seconds, e.code, e.value);
}

void RedboxLogFile::addFilteredEntries(const QVector<EvgEntry> &entries, bool skipZero)
{
    m_events.reserve(entries.size());
    for (const EvgEntry &e : entries) {
        if (e.seconds == 0xFFFF && e.code == 0xFFFF && e.value == 0xFFFFFFFFu)
            continue;
        if (skipZero && e.seconds == 0 && e.code == 0 && e.value == 0)
            continue;
        if (advancesTime(e.code)) {
            if (e.seconds < m_lastSecond)
                m_wrap += 65536;
            m_lastSecond = e.seconds;
        }
        const int offset = subSecondOffset(m_lastSecond, e.code);
        m_events.append(EventRecord(eventTime(m_lastSecond, offset), qint16(e.code), qint32(e.value)));
    }
}

void RedboxLogFile::addStrictRecord(quint16 seconds, quint16 code, quint32 value)
{
    if ((seconds == 0xFFFF && code == 0xFFFF && value == 0xFFFFFFFFu) || (seconds == 0 && code == 0 && value == 0))
        return;
    if (seconds < m_lastSecond)
        m_wrap += 65536;
    m_lastSecond = seconds;
    const int offset = subSecondOffset(seconds, code);
    m_events.append(EventRecord(eventTime(m_lastSecond, offset), qint16(code), qint32(value)));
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
    int slot;
    int step; // 0: the code only reads its slot
    switch (code) {
    case 6: slot = 1; step = 250; break;
    case 299: slot = 1; step = 100; break;
    case 250: slot = 2; step = 250; break;
    case 395: slot = 2; step = 100; break;
    case 7: slot = 3; step = 250; break;
    case 300: slot = 3; step = 100; break;
    case 251: slot = 4; step = 250; break;
    case 396: slot = 4; step = 100; break;
    case 247: slot = 5; step = 250; break;
    case 248: slot = 5; step = 0; break;
    case 239: slot = 6; step = 250; break;
    case 272:
    case 374: slot = 6; step = 100; break;
    case 240:
    case 271:
    case 375: slot = 6; step = 0; break;
    case 269: slot = 7; step = 100; break;
    default: return -1;
    }
    Slot &s = m_slots[slot];
    if (s.used && s.second == second) {
        s.offset += step;
        return s.offset;
    }
    s.second = second;
    s.offset = 0;
    s.used = true;
    return 0;
}

int RedboxLogFile::subSecondOffset(quint32 second, quint16 code)
{
    if (!m_secondMax.used || m_secondMax.second != second) {
        m_secondMax.second = second;
        m_secondMax.offset = 0;
        m_secondMax.used = true;
    }
    const int r = codeSlotOffset(second, code);
    if (r < 0)
        return m_secondMax.offset;
    m_secondMax.offset = qMax(m_secondMax.offset, r);
    return m_secondMax.offset;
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
