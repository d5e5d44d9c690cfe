#pragma once
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// An answer's content coding undone as its bytes come: gzip and deflate (the
// codings every request asks for) through zlib, or none. It inflates a piece
// at a time into a small buffer and hands each piece on, so a small coded
// answer that would inflate to gigabytes is counted, and can be stopped, as
// it grows; the caller may also stop it between pieces and go on later with
// the input it did not take.
class HttpBodyDecoder
{
public:
    // Gives the next inflated piece; false stops the decoding (a cap, a sink).
    using Sink = std::function<bool(const char *data, qint64 size)>;
    // Asked before each piece: false stops for now, true goes on.
    using Go = std::function<bool()>;

    HttpBodyDecoder();
    ~HttpBodyDecoder();
    HttpBodyDecoder(const HttpBodyDecoder &) = delete;
    HttpBodyDecoder &operator=(const HttpBodyDecoder &) = delete;

    // The Content-Encoding value of the answer; false, with why, for a
    // coding that cannot be undone here.
    bool start(const QByteArray &contentEncoding, QString *why);
    // Back to no coding: another answer's head is coming.
    void reset();
    bool isPlain() const { return m_kind == Kind::Plain; }

    // Inflates from the front of data until it is used up, sink says stop
    // or go says wait. The bytes of data taken; -1 when they are not what
    // the coding says (why is set). Bytes the caller did not see taken come
    // again, first, with the next call.
    qint64 decode(const char *data, qint64 size, const Sink &sink, const Go &go, QString *why);
    // After the last byte: what zlib still holds goes to sink. False, with
    // why, when the coded stream stopped short of its end.
    bool finish(const Sink &sink, QString *why);

private:
    enum class Kind { Plain, Gzip, Deflate };
    bool init(int windowBits);

    Kind m_kind = Kind::Plain;
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    QByteArray m_out;
    bool m_began = false; // any coded byte taken
    bool m_ended = false; // the coded stream's end (of its last member so far) was read
};
