#pragma once
#include <QString>
#include <QtGlobal>

// A chunked answer's body taken apart from the bytes as they came: the chunk
// sizes, their extensions, the line ends and the trailer are framing, the
// rest is the body. It reads the framing as the HTTP library does (it keeps
// reading the same bytes to find the answer's end), so the two never
// disagree on where the body is; and it holds each part of the framing to a
// bound the library's own reading would meet later or never, so that a
// peer's framing is judged here, in words of what came.
// Where the library reads on past a byte out of syntax, this refuses it: a
// size is its digits, then blanks, ';' and extensions, or the line end (a
// size written "0x10" would otherwise end the body at "0"), and a trailer
// line is a field (else the next chunk's bytes would pass for the trailer).
// What the framing may cost is judged here too, byte by byte as it is read,
// so the verdict is the bytes' alone, however they are split or how fast
// they come: else a peer that wraps each byte of a body in much framing
// would keep the transfer reading gigabytes before the cap came near.
class ChunkedBody
{
public:
    enum class Step {
        Framing,   // bytes of framing, taken
        Data,      // bytes of the body, waiting to be taken with takeData()
        End,       // the last line of the trailer, taken: the body is whole
        Malformed, // not chunks as the library reads them (error() says why)
    };
    struct Result {
        Step step;
        qint64 bytes; // taken (Framing, End) or waiting (Data); 0 for Malformed
    };

    // What comes next at data: framing up to the next body bytes, the body
    // bytes there are, or the end. Bytes after the end are none of its
    // business.
    Result next(const char *data, qint64 size);
    // n of the body bytes next() found were taken.
    void takeData(qint64 n);

    bool ended() const { return m_state == State::Ended; }
    int trailerFields() const { return m_trailerFields; }
    // What is wrong with the chunks, to follow "the answer's chunks ":
    // "are malformed: ..." for bytes out of syntax, "carry more than ..."
    // for framing past its bound.
    QString error() const { return m_error; }

    // The library reads at most 16 hexadecimal digits of a size.
    static constexpr int MaxSizeDigits = 16;
    // Extensions (all that follows a size's digits on its line, blanks
    // included), in all: skipped, never kept, so they cost only bytes.
    static constexpr qint64 MaxExtensionBytes = qint64(16) << 10;
    // Sizes and line ends, beyond the first LineFreeBytes: LineBytesPerByte
    // to each byte of the body as it came (a chunk of one byte costs 5, or 8
    // with a size of four digits).
    static constexpr qint64 LineFreeBytes = qint64(64) << 10;
    static constexpr qint64 LineBytesPerByte = 8;
    // The library keeps a trailer line with its line end, in 4 KiB (its
    // last byte for a string's end).
    static constexpr int MaxTrailerLineBytes = 4093;
    // The trailer as a whole, as a head is bounded.
    static constexpr qint64 MaxTrailerBytes = qint64(64) << 10;

private:
    enum class State {
        Size,      // the size's digits
        SizeLine,  // after the digits: blanks, then ';', a CR or the LF
        SizeCr,    // a CR in the size line: only the LF may follow
        SizeExt,   // after ';': the extensions, up to the LF
        Data,
        DataEnd,
        Trailer,
        TrailerLf,
        TrailerEnd,
        LastLf,
        Ended,
        Failed
    };
    Result malformed(const QString &why);
    Result tooMuch(const QString &what);
    // A byte of a size or of a line end was read: false when past its bound.
    bool lineByte() { return ++m_lineFraming <= LineFreeBytes + LineBytesPerByte * m_data; }

    State m_state = State::Size;
    int m_digits = 0;
    quint64 m_size = 0;      // of the chunk being read
    qint64 m_lineBytes = 0;  // of the trailer line being read
    qint64 m_trailerBytes = 0;
    int m_trailerFields = 0;
    bool m_colon = false;    // of the trailer line being read
    int m_nameFault = -1;    // the first byte out of a token in its name
    qint64 m_extensionBytes = 0;
    qint64 m_lineFraming = 0; // sizes and line ends
    qint64 m_data = 0;        // body bytes taken
    QString m_error;
};
