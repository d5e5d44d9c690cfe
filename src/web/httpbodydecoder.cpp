#include "web/httpbodydecoder.h"

#include <QList>

#include <zlib.h>

struct HttpBodyDecoder::Stream {
    z_stream z{};
    bool open = false;
    ~Stream()
    {
        if (open)
            inflateEnd(&z);
    }
};

namespace {
constexpr int OutBytes = 64 << 10;
} // namespace

HttpBodyDecoder::HttpBodyDecoder() = default;
HttpBodyDecoder::~HttpBodyDecoder() = default;

void HttpBodyDecoder::reset()
{
    m_kind = Kind::Plain;
    m_stream.reset();
    m_began = false;
    m_ended = false;
}

bool HttpBodyDecoder::start(const QByteArray &contentEncoding, QString *why)
{
    QList<QByteArray> codings;
    for (const QByteArray &c : contentEncoding.split(',')) {
        const QByteArray name = c.trimmed().toLower();
        if (!name.isEmpty() && name != "identity")
            codings.append(name);
    }
    if (codings.isEmpty()) {
        m_kind = Kind::Plain;
        return true;
    }
    if (codings.size() == 1 && (codings.first() == "gzip" || codings.first() == "x-gzip")) {
        m_kind = Kind::Gzip;
        return init(MAX_WBITS + 16);
    }
    if (codings.size() == 1 && codings.first() == "deflate") {
        // zlib's wrapping, or the bare stream some servers send: told apart
        // by the first byte.
        m_kind = Kind::Deflate;
        return true;
    }
    *why = QStringLiteral("the answer's coding \"%1\" cannot be undone").arg(QString::fromLatin1(contentEncoding.left(64)));
    return false;
}

bool HttpBodyDecoder::init(int windowBits)
{
    m_stream = std::make_unique<Stream>();
    m_stream->open = inflateInit2(&m_stream->z, windowBits) == Z_OK;
    m_out.resize(OutBytes);
    return m_stream->open;
}

qint64 HttpBodyDecoder::decode(const char *data, qint64 size, const Sink &sink, const Go &go, QString *why)
{
    if (m_kind == Kind::Deflate && !m_stream) {
        if (size < 1)
            return 0;
        // zlib's first byte names the method (8) and a window of at most 32 KiB.
        const auto b0 = uchar(data[0]);
        const bool wrapped = (b0 & 0x0F) == Z_DEFLATED && (b0 >> 4) <= 7;
        if (!init(wrapped ? MAX_WBITS : -MAX_WBITS)) {
            *why = QStringLiteral("cannot inflate the answer");
            return -1;
        }
    }
    if (!m_stream || !m_stream->open) {
        *why = QStringLiteral("cannot inflate the answer");
        return -1;
    }
    z_stream &z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(size);
    if (size > 0)
        m_began = true;
    while (go()) {
        if (m_ended) {
            if (z.avail_in == 0)
                break;
            // gzip may come in several members, one after another: each is
            // inflated, the whole body or none of it. A deflate stream is one.
            if (m_kind != Kind::Gzip) {
                *why = QStringLiteral("the answer goes on after its deflate stream");
                return -1;
            }
            inflateReset(&z);
            m_ended = false;
        }
        z.next_out = reinterpret_cast<Bytef *>(m_out.data());
        z.avail_out = uInt(m_out.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        const qint64 made = m_out.size() - qint64(z.avail_out);
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
            *why = QStringLiteral("the answer is not the %1 stream it claims: %2")
                       .arg(m_kind == Kind::Gzip ? QStringLiteral("gzip") : QStringLiteral("deflate"),
                            QString::fromLatin1(z.msg ? z.msg : "bad data"));
            return -1;
        }
        if (made > 0 && !sink(m_out.constData(), made))
            break;
        if (r == Z_STREAM_END) {
            m_ended = true;
            continue;
        }
        // Nothing more to make from what came: wait for the next bytes.
        if (r == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out > 0))
            break;
    }
    const qint64 taken = size - qint64(z.avail_in);
    z.avail_in = 0;
    z.next_in = nullptr;
    return taken;
}

bool HttpBodyDecoder::finish(const Sink &sink, QString *why)
{
    if (m_kind == Kind::Plain || !m_began)
        return true;
    if (!m_ended)
        decode(nullptr, 0, sink, [] { return true; }, why);
    if (!m_ended) {
        *why = QStringLiteral("the compressed answer ended before its end");
        return false;
    }
    return true;
}
