#include "web/chunkedbody.h"

#include <cstring>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A field name's characters, as a head's are.
bool isTokenChar(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// A byte that came, in words: printable ones as themselves.
QString byteText(char c)
{
    const uchar u = uchar(c);
    if (c == ' ')
        return QStringLiteral("a space");
    if (c == '\t')
        return QStringLiteral("a tab");
    if (u > 0x20 && u < 0x7F)
        return QStringLiteral("\"%1\"").arg(QLatin1Char(c));
    return QStringLiteral("the byte 0x%1").arg(u, 2, 16, QLatin1Char('0'));
}

} // namespace

ChunkedBody::Result ChunkedBody::malformed(const QString &why)
{
    m_state = State::Failed;
    m_error = QStringLiteral("are malformed: ") + why;
    return {Step::Malformed, 0};
}

ChunkedBody::Result ChunkedBody::tooMuch(const QString &what)
{
    m_state = State::Failed;
    m_error = QStringLiteral("carry more than ") + what;
    return {Step::Malformed, 0};
}

// Each state reads as the library's reading of the same bytes does, a byte
// at a time; where it stops on a byte without taking it, so does this. Each
// byte of framing is held to its bound as it is taken.
ChunkedBody::Result ChunkedBody::next(const char *data, qint64 size)
{
    const auto tooManyLineBytes = [this] {
        return tooMuch(QStringLiteral("%1 bytes of sizes and line ends to each byte of their body").arg(LineBytesPerByte));
    };
    if (m_state == State::Failed)
        return {Step::Malformed, 0};
    if (m_state == State::Ended)
        return {Step::End, 0};
    if (m_state == State::Data)
        return {Step::Data, qint64(qMin<quint64>(m_size, quint64(size)))};
    qint64 i = 0;
    while (i < size) {
        const char c = data[i];
        switch (m_state) {
        case State::Size: {
            const int digit = hexValue(c);
            if (digit < 0) {
                if (m_digits == 0)
                    return malformed(QStringLiteral("a chunk without its size"));
                m_state = State::SizeLine; // the byte is the size line's
                continue;
            }
            if (m_digits == MaxSizeDigits)
                return malformed(QStringLiteral("a chunk size of more than %1 digits").arg(MaxSizeDigits));
            if (m_size > (quint64(INT64_MAX) >> 4))
                return malformed(QStringLiteral("a chunk size past any number"));
            if (!lineByte())
                return tooManyLineBytes();
            m_size = m_size << 4 | quint64(digit);
            ++m_digits;
            ++i;
            break;
        }
        case State::SizeLine:
        case State::SizeCr:
        case State::SizeExt:
            // The size's blanks and extensions, up to the line feed.
            if (m_state == State::SizeCr && c != '\n')
                return malformed(QStringLiteral("a chunk size followed by a carriage return without its line feed"));
            if (m_state == State::SizeLine && c != '\n') {
                if (c == ';')
                    m_state = State::SizeExt;
                else if (c == '\r')
                    m_state = State::SizeCr;
                else if (c != ' ' && c != '\t')
                    return malformed(QStringLiteral("a chunk size followed by %1").arg(byteText(c)));
            }
            if (c == '\r' || c == '\n') {
                if (!lineByte())
                    return tooManyLineBytes();
            } else if (++m_extensionBytes > MaxExtensionBytes) {
                return tooMuch(QStringLiteral("%1 bytes of extensions").arg(MaxExtensionBytes));
            }
            ++i;
            if (c == '\n') {
                m_state = m_size == 0 ? State::Trailer : State::Data;
                if (m_state == State::Data)
                    return {Step::Framing, i};
            }
            break;
        case State::DataEnd:
            if (c != '\n' && c != '\r')
                return malformed(QStringLiteral("a chunk longer than its size"));
            if (!lineByte())
                return tooManyLineBytes(); // the library takes any number of CRs here
            if (c == '\n') {
                m_state = State::Size;
                m_digits = 0;
                m_size = 0;
            }
            ++i;
            break;
        case State::Trailer:
            if (c == '\r' || c == '\n') {
                if (m_lineBytes == 0) {
                    m_state = State::TrailerEnd; // no line: the end
                    continue;
                }
                if (!m_colon)
                    return malformed(QStringLiteral("a trailer line without a colon, so not a field"));
                m_colon = false;
                ++m_trailerFields;
                m_lineBytes = 0;
                m_state = State::TrailerLf;
                if (c == '\n')
                    continue; // the line feed is the next state's
                m_trailerBytes += 1;
                ++i;
                break;
            }
            if (++m_lineBytes > MaxTrailerLineBytes)
                return malformed(QStringLiteral("a trailer line longer than %1 bytes").arg(MaxTrailerLineBytes));
            if (++m_trailerBytes > MaxTrailerBytes)
                return malformed(QStringLiteral("a trailer longer than %1 bytes").arg(MaxTrailerBytes));
            // "name: value": a name of token characters, judged at its colon
            // (a line without one is told as that).
            if (!m_colon) {
                if (c == ':') {
                    if (m_lineBytes == 1)
                        return malformed(QStringLiteral("a trailer field without a name"));
                    if (m_nameFault >= 0)
                        return malformed(QStringLiteral("a trailer field name with %1 in it").arg(byteText(char(m_nameFault))));
                    m_colon = true;
                } else if (m_nameFault < 0 && !isTokenChar(c)) {
                    m_nameFault = uchar(c);
                }
            }
            ++i;
            break;
        case State::TrailerLf:
            if (c != '\n')
                return malformed(QStringLiteral("a trailer line without its line feed"));
            m_trailerBytes += 1;
            m_state = State::TrailerEnd;
            ++i;
            break;
        case State::TrailerEnd:
            if (c != '\r' && c != '\n') {
                m_state = State::Trailer; // another trailer line
                continue;
            }
            if (c == '\r') {
                if (!lineByte())
                    return tooManyLineBytes();
                ++i;
            }
            m_state = State::LastLf;
            break;
        case State::LastLf:
            if (c != '\n')
                return malformed(QStringLiteral("the last line of the chunks does not end"));
            if (!lineByte())
                return tooManyLineBytes();
            ++i;
            m_state = State::Ended;
            return {Step::End, i};
        case State::Data:
        case State::Ended:
        case State::Failed:
            break;
        }
    }
    return {Step::Framing, i};
}

void ChunkedBody::takeData(qint64 n)
{
    if (m_state != State::Data || n <= 0)
        return;
    m_size -= quint64(n);
    m_data += n;
    if (m_size == 0)
        m_state = State::DataEnd;
}
