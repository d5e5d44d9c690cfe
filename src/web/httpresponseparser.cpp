#include "web/httpresponseparser.h"

#include "core/bytebuffer.h"

#include <cstring>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isTokenChar(char c)
{
    if (c <= 0x20 || c >= 0x7F)
        return false;
    return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

// The comma-separated elements of a field value, trimmed, lower case, empty ones left out.
QList<QByteArray> elements(const QByteArray &value)
{
    QList<QByteArray> out;
    for (const QByteArray &part : value.split(',')) {
        const QByteArray e = part.trimmed().toLower();
        if (!e.isEmpty())
            out << e;
    }
    return out;
}

} // namespace

HttpResponseParser::HttpResponseParser(const Limits &limits) : m_limits(limits) {}

QByteArray HttpResponseParser::field(const QByteArray &name) const
{
    QByteArray out;
    for (const auto &f : m_fields) {
        if (f.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (out.isNull())
            out = f.second;
        else
            out += ", " + f.second;
    }
    return out;
}

bool HttpResponseParser::keepsConnection() const
{
    if (m_state != State::Done || m_framing == Framing::UntilClose)
        return false;
    const QList<QByteArray> tokens = elements(field("connection"));
    if (m_minorVersion >= 1)
        return !tokens.contains("close");
    return tokens.contains("keep-alive");
}

void HttpResponseParser::fail(Failure failure, const QString &text)
{
    if (m_state == State::Failed)
        return;
    m_state = State::Failed;
    m_failure = failure;
    m_failureText = text;
}

void HttpResponseParser::done()
{
    m_state = State::Done;
}

bool HttpResponseParser::takeLine(const char *data, qint64 size, qint64 *used, const char *what)
{
    if (m_lineDone) {
        m_line.clear();
        m_lineDone = false;
    }
    const void *nl = std::memchr(data, '\n', size_t(size));
    const qint64 piece = nl ? static_cast<const char *>(nl) - data : size;
    // The line end may follow a line of exactly the bound.
    if (m_line.size() + piece > m_limits.maxLine + 1) {
        fail(Failure::Malformed, QStringLiteral("%1 longer than %2 bytes").arg(QLatin1String(what)).arg(m_limits.maxLine));
        *used = 0;
        return false;
    }
    m_line.append(data, int(piece));
    if (!nl) {
        *used = size;
        return false;
    }
    *used = piece + 1;
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    if (m_line.size() > m_limits.maxLine) {
        fail(Failure::Malformed, QStringLiteral("%1 longer than %2 bytes").arg(QLatin1String(what)).arg(m_limits.maxLine));
        return false;
    }
    m_lineDone = true;
    return true;
}

qint64 HttpResponseParser::feed(const char *data, qint64 size, const BodySink &sink)
{
    qint64 pos = 0;
    while (pos < size && (m_state == State::Head || m_state == State::Body)) {
        const bool head = m_state == State::Head;
        const bool trailer = !head && m_framing == Framing::Chunked && m_chunkPart == ChunkPart::Trailer;
        const bool lineBased = head || (m_framing == Framing::Chunked && m_chunkPart != ChunkPart::Data);
        if (lineBased) {
            qint64 used = 0;
            const char *what = head ? (m_haveStatus ? "header line" : "status line")
                               : trailer ? "trailer line"
                                         : "chunk-size line";
            const bool complete = takeLine(data + pos, size - pos, &used, what);
            pos += used;
            m_wireBytes += used;
            if (m_state == State::Failed)
                break;
            if (head || trailer) {
                m_headBytes += used;
                if (m_headBytes > m_limits.maxHead) {
                    fail(Failure::Malformed, QStringLiteral("answer head longer than %1 bytes").arg(m_limits.maxHead));
                    break;
                }
            } else {
                // Size lines and their extensions may not outgrow what they
                // frame, so a stream of empty chunks is bounded too.
                m_framingBytes += used;
                if (m_framingBytes > m_limits.maxHead + m_limits.maxBody) {
                    fail(Failure::Malformed, QStringLiteral("chunk framing longer than the answer allows"));
                    break;
                }
            }
            if (!complete)
                break;
            if (head) {
                if (!m_haveStatus)
                    statusLine();
                else
                    headerLine();
            } else if (trailer) {
                trailerLine();
            } else if (m_chunkPart == ChunkPart::Size) {
                chunkSizeLine();
            } else if (!m_line.isEmpty()) { // the line end after a chunk's data
                fail(Failure::Malformed, QStringLiteral("chunk longer than its announced size"));
            } else {
                m_chunkPart = ChunkPart::Size;
            }
            continue;
        }
        // Body bytes: of a length, a chunk, or up to the close.
        qint64 n = size - pos;
        if (m_framing != Framing::UntilClose)
            n = qMin(n, m_left);
        if (!body(data + pos, n, sink))
            return pos;
        pos += n;
        m_wireBytes += n;
        if (m_framing == Framing::UntilClose)
            continue;
        m_left -= n;
        if (m_left > 0)
            continue;
        if (m_framing == Framing::Length)
            done();
        else
            m_chunkPart = ChunkPart::DataEnd;
    }
    return pos;
}

void HttpResponseParser::statusLine()
{
    const QByteArray &l = m_line;
    // Stray line ends before an answer are passed over.
    if (l.isEmpty())
        return;
    if (l.size() < 12 || !l.startsWith("HTTP/1.") || !isDigit(l[7]) || l[8] != ' ' || !isDigit(l[9])
        || !isDigit(l[10]) || !isDigit(l[11]) || (l.size() > 12 && l[12] != ' ')) {
        fail(Failure::Malformed, QStringLiteral("not an HTTP/1 answer"));
        return;
    }
    m_minorVersion = l[7] - '0';
    m_status = (l[9] - '0') * 100 + (l[10] - '0') * 10 + (l[11] - '0');
    if (m_status < 100) {
        fail(Failure::Malformed, QStringLiteral("answer with status %1").arg(m_status));
        return;
    }
    m_reason = l.mid(13);
    m_haveStatus = true;
    m_fields.clear();
}

bool HttpResponseParser::addField(const QByteArray &line, QList<QPair<QByteArray, QByteArray>> *to)
{
    const int colon = line.indexOf(':');
    bool nameOk = colon > 0;
    for (int i = 0; nameOk && i < colon; ++i)
        nameOk = isTokenChar(line[i]);
    if (!nameOk) {
        fail(Failure::Malformed, QStringLiteral("malformed header line"));
        return false;
    }
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (value.contains('\r') || value.contains('\0')) {
        fail(Failure::Malformed, QStringLiteral("header value with a stray control character"));
        return false;
    }
    if (++m_fieldCount > m_limits.maxFields) {
        fail(Failure::Malformed, QStringLiteral("more than %1 header fields").arg(m_limits.maxFields));
        return false;
    }
    to->append({line.left(colon), value});
    return true;
}

void HttpResponseParser::headerLine()
{
    if (m_line.isEmpty()) {
        endOfHead();
        return;
    }
    if (m_line[0] == ' ' || m_line[0] == '\t') {
        // An old-style continuation: part of the field before it.
        if (m_fields.isEmpty() || m_line.contains('\r') || m_line.contains('\0')) {
            fail(Failure::Malformed, QStringLiteral("malformed header line"));
            return;
        }
        m_fields.last().second += ' ' + m_line.trimmed();
        return;
    }
    addField(m_line, &m_fields);
}

void HttpResponseParser::endOfHead()
{
    if (m_status < 200) {
        // An interim answer; the final one follows. Its lines stay counted.
        if (m_status == 101) {
            fail(Failure::Malformed, QStringLiteral("the server switched protocols"));
            return;
        }
        m_haveStatus = false;
        m_fields.clear();
        return;
    }
    m_state = State::Body;
    if (m_headRequest || m_status == 204 || m_status == 304) {
        m_framing = Framing::None;
        done();
        return;
    }
    const QByteArray coding = field("transfer-encoding");
    if (!coding.isNull()) {
        if (elements(coding) != QList<QByteArray>{"chunked"}) {
            fail(Failure::Malformed, QStringLiteral("transfer coding \"%1\" is not taken").arg(QString::fromLatin1(coding)));
            return;
        }
        m_framing = Framing::Chunked;
        m_chunkPart = ChunkPart::Size;
        return;
    }
    const QByteArray length = field("content-length");
    if (length.isNull()) {
        m_framing = Framing::UntilClose;
        return;
    }
    // Repeated or listed lengths must all agree.
    QByteArray digits;
    for (const QByteArray &part : length.split(',')) {
        QByteArray d = part.trimmed();
        bool ok = !d.isEmpty();
        for (char c : d)
            ok = ok && isDigit(c);
        int zeros = 0;
        while (zeros + 1 < d.size() && d[zeros] == '0')
            ++zeros;
        d = d.mid(zeros);
        if (!ok || (!digits.isNull() && d != digits)) {
            fail(Failure::Malformed, QStringLiteral("invalid Content-Length \"%1\"").arg(QString::fromLatin1(length)));
            return;
        }
        digits = d;
    }
    // Compared as text first: no length of 19 digits fits, nor is taken.
    const qint64 n = digits.size() > 18 ? -1 : digits.toLongLong();
    if (n < 0 || n > m_limits.maxBody) {
        fail(Failure::TooLarge, QStringLiteral("answer of %1 bytes is larger than %2 bytes")
                                    .arg(QString::fromLatin1(digits))
                                    .arg(m_limits.maxBody));
        return;
    }
    m_contentLength = n;
    m_framing = Framing::Length;
    m_left = n;
    if (n == 0)
        done();
}

bool HttpResponseParser::chunkSizeLine()
{
    const QByteArray &l = m_line;
    const qint64 room = m_limits.maxBody - m_bodyReceived;
    qint64 size = 0;
    int i = 0;
    for (; i < l.size(); ++i) {
        const int d = hexDigitValue(l[i]);
        if (d < 0)
            break;
        // Checked before it grows: no size of any length overflows, and one
        // over the room left is refused before a byte of it is read.
        if (size > (room >> 4) || size * 16 + d > room) {
            fail(Failure::TooLarge, QStringLiteral("answer larger than %1 bytes").arg(m_limits.maxBody));
            return false;
        }
        size = size * 16 + d;
    }
    const int end = i;
    while (i < l.size() && (l[i] == ' ' || l[i] == '\t'))
        ++i;
    if (end == 0 || (i < l.size() && l[i] != ';')) {
        fail(Failure::Malformed, QStringLiteral("malformed chunk-size line"));
        return false;
    }
    // Extensions after ";" are read and dropped.
    if (size == 0) {
        m_chunkPart = ChunkPart::Trailer;
        return true;
    }
    m_left = size;
    m_chunkPart = ChunkPart::Data;
    return true;
}

bool HttpResponseParser::trailerLine()
{
    if (m_line.isEmpty()) {
        done();
        return true;
    }
    if (m_line[0] == ' ' || m_line[0] == '\t')
        return true; // continues a trailer that is dropped anyway
    return addField(m_line, &m_trailers);
}

bool HttpResponseParser::body(const char *data, qint64 size, const BodySink &sink)
{
    if (size > m_limits.maxBody - m_bodyReceived) {
        fail(Failure::TooLarge, QStringLiteral("answer larger than %1 bytes").arg(m_limits.maxBody));
        return false;
    }
    if (size > 0 && sink && !sink(data, size))
        return false;
    m_bodyReceived += size;
    return true;
}

void HttpResponseParser::closed()
{
    switch (m_state) {
    case State::Head:
        fail(Failure::Cut, m_wireBytes == 0 ? QStringLiteral("connection closed before an answer")
                                            : QStringLiteral("connection closed inside the answer's head"));
        break;
    case State::Body:
        if (m_framing == Framing::UntilClose)
            done();
        else if (m_framing == Framing::Length)
            fail(Failure::Cut, QStringLiteral("answer cut after %1 of %2 bytes").arg(m_bodyReceived).arg(m_contentLength));
        else
            fail(Failure::Cut, QStringLiteral("answer cut before its last chunk, after %1 bytes").arg(m_bodyReceived));
        break;
    case State::Done:
    case State::Failed:
        break;
    }
}
