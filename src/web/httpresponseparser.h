#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// Reads one HTTP/1.x answer from the bytes of a connection as they come, in
// pieces of any size, and hands its body on as it is read. Every part of an
// answer is bounded before it is kept: one head line, the whole head (interim
// answers and trailers counted in), the number of fields, and the body, whose
// announced length, chunk sizes and received bytes are each held against the
// cap before anything is taken. A peer gets no further with an endless line,
// endless fields or a chunk of any size than with an endless body.
//
// Bodies framed by Content-Length, by the chunked coding (extensions and
// trailers read and dropped) or by the connection's close; interim (1xx)
// answers are passed over. Lines may end in CRLF or a bare LF. Any other
// transfer coding is refused: nothing here inflates, and an inflated body
// would be another unbounded path.
class HttpResponseParser
{
public:
    struct Limits {
        qint64 maxBody = 0;
        int maxLine = 8 << 10;   // one status, header, chunk-size or trailer line
        int maxHead = 64 << 10;  // every head and trailer line of the answer together
        int maxFields = 128;     // header and trailer fields together
    };

    enum class State { Head, Body, Done, Failed };
    enum class Failure {
        None,
        Malformed, // not an HTTP/1 answer, or a part over its bound
        TooLarge,  // a body announced or received over maxBody
        Cut,       // the connection closed before the answer was whole
    };

    // Receives each piece of the body; false stops the reading (the caller
    // has ended the exchange).
    using BodySink = std::function<bool(const char *data, qint64 size)>;

    explicit HttpResponseParser(const Limits &limits);

    // The answer to a HEAD request carries no body, whatever it announces.
    void setHeadRequest(bool head) { m_headRequest = head; }

    // Reads what it can of data; returns the bytes taken. Fewer than size
    // only once the answer is whole (the rest is not part of it), it failed,
    // or sink refused a piece.
    qint64 feed(const char *data, qint64 size, const BodySink &sink);
    // The peer closed the connection: ends a body that runs to the close,
    // and any other unfinished answer as cut.
    void closed();

    State state() const { return m_state; }
    Failure failure() const { return m_failure; }
    QString failureText() const { return m_failureText; }
    // Whether any byte of an answer came.
    bool started() const { return m_wireBytes > 0; }

    int status() const { return m_status; }
    QByteArray reason() const { return m_reason; }
    // The fields of the final answer, as sent.
    const QList<QPair<QByteArray, QByteArray>> &fields() const { return m_fields; }
    // The value of a field (the name in any case); several fields of that
    // name give their values joined by ", "; null when there is none.
    QByteArray field(const QByteArray &name) const;
    // The announced body length; -1 when none was announced.
    qint64 contentLength() const { return m_contentLength; }
    bool isChunked() const { return m_framing == Framing::Chunked; }
    qint64 bodyReceived() const { return m_bodyReceived; }
    // Whether the connection may carry another request once this answer is
    // whole: HTTP/1.1 without "close", the body framed by its own length.
    bool keepsConnection() const;

private:
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class ChunkPart { Size, Data, DataEnd, Trailer };

    // Collects one line of at most maxLine bytes; true when it is complete
    // (in m_line, without its line end). *used counts the bytes taken.
    bool takeLine(const char *data, qint64 size, qint64 *used, const char *what);
    void statusLine();
    void headerLine();
    void endOfHead();
    bool chunkSizeLine();
    bool trailerLine();
    bool addField(const QByteArray &line, QList<QPair<QByteArray, QByteArray>> *to);
    bool body(const char *data, qint64 size, const BodySink &sink);
    bool room(qint64 more);
    void fail(Failure failure, const QString &text);
    void done();

    Limits m_limits;
    bool m_headRequest = false;
    State m_state = State::Head;
    Failure m_failure = Failure::None;
    QString m_failureText;

    QByteArray m_line;
    bool m_lineDone = false;
    bool m_haveStatus = false;
    qint64 m_headBytes = 0;
    qint64 m_wireBytes = 0;
    int m_fieldCount = 0;

    int m_minorVersion = 0;
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_fields;
    QList<QPair<QByteArray, QByteArray>> m_trailers;

    Framing m_framing = Framing::None;
    ChunkPart m_chunkPart = ChunkPart::Size;
    qint64 m_contentLength = -1;
    qint64 m_left = 0; // of the length, or of the current chunk
    qint64 m_bodyReceived = 0;
    qint64 m_framingBytes = 0;
};
