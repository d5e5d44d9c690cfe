#include "web/multipartbody.h"

#include <QRandomGenerator>

#include <cstring>

MultipartFormBody::MultipartFormBody()
{
    // 24 random bytes, 32 characters of Base64: no content holds it.
    quint32 random[6];
    QRandomGenerator::global()->fillRange(random);
    m_boundary = "boundary_.oOo._" + QByteArray(reinterpret_cast<const char *>(random), sizeof random).toBase64();
}

MultipartFormBody::~MultipartFormBody() = default;

QByteArray MultipartFormBody::contentType() const
{
    return "multipart/form-data; boundary=\"" + m_boundary + '"';
}

QByteArray MultipartFormBody::partHead(const Fields &fields) const
{
    QByteArray head = "--" + m_boundary + "\r\n";
    for (const auto &f : fields)
        head += f.first + ": " + f.second + "\r\n";
    return head + "\r\n";
}

void MultipartFormBody::appendText(const QByteArray &text)
{
    if (!m_segments.empty() && !m_segments.back().file)
        m_segments.back().bytes += text;
    else {
        Segment s;
        s.bytes = text;
        m_segments.push_back(std::move(s));
    }
}

void MultipartFormBody::addPart(const Fields &fields, const QByteArray &content)
{
    appendText(partHead(fields) + content + "\r\n");
}

bool MultipartFormBody::addFilePart(const Fields &fields, const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return false;
    appendText(partHead(fields));
    Segment s;
    s.fileSize = file->size();
    s.file = std::move(file);
    m_segments.push_back(std::move(s));
    appendText("\r\n");
    return true;
}

void MultipartFormBody::close()
{
    if (m_closed)
        return;
    appendText("--" + m_boundary + "--\r\n");
    m_closed = true;
}

qint64 MultipartFormBody::size() const
{
    const_cast<MultipartFormBody *>(this)->close();
    qint64 n = 0;
    for (const Segment &s : m_segments)
        n += s.length();
    return n;
}

bool MultipartFormBody::rewind()
{
    for (Segment &s : m_segments)
        if (s.file && !s.file->seek(0))
            return false;
    m_index = 0;
    m_offset = 0;
    m_error.clear();
    return true;
}

qint64 MultipartFormBody::read(char *data, qint64 maxSize)
{
    close();
    qint64 done = 0;
    while (done < maxSize && m_index < m_segments.size()) {
        Segment &s = m_segments[m_index];
        const qint64 want = qMin(maxSize - done, s.length() - m_offset);
        if (!s.file) {
            std::memcpy(data + done, s.bytes.constData() + m_offset, size_t(want));
        } else if (want > 0) {
            // Exactly the size announced: a file that shrank since fails the
            // body, one that grew is sent as long as it was.
            const qint64 got = s.file->read(data + done, want);
            if (got <= 0) {
                m_error = QStringLiteral("%1 ended early while it was sent").arg(s.file->fileName());
                return -1;
            }
            m_offset += got;
            done += got;
            if (m_offset == s.length()) {
                ++m_index;
                m_offset = 0;
            }
            continue;
        }
        m_offset += want;
        done += want;
        if (m_offset == s.length()) {
            ++m_index;
            m_offset = 0;
        }
    }
    return done;
}
