#pragma once
#include "web/httpexchange.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <vector>

// A multipart/form-data request body, read out in pieces as it is sent: a
// file's part is read from the file piece by piece, so an image of hundreds
// of MiB is never whole in memory. Each part is the boundary line, its header
// lines, an empty line, its content and a line end; the closing boundary
// line ends the body.
class MultipartFormBody : public HttpBodySource
{
public:
    using Fields = QList<QPair<QByteArray, QByteArray>>;

    MultipartFormBody();
    ~MultipartFormBody() override;

    void addPart(const Fields &fields, const QByteArray &content);
    // The content is read from path while the body is sent; false (and no
    // part) when it cannot be opened. The file's size now is what is sent.
    bool addFilePart(const Fields &fields, const QString &path);

    QByteArray boundary() const { return m_boundary; }
    // The value of the request's Content-Type field.
    QByteArray contentType() const;

    qint64 size() const override;
    qint64 read(char *data, qint64 maxSize) override;
    QString errorString() const override { return m_error; }
    bool rewind() override;

private:
    struct Segment {
        QByteArray bytes;
        std::unique_ptr<QFile> file;
        qint64 fileSize = 0;
        qint64 length() const { return file ? fileSize : bytes.size(); }
    };
    void appendText(const QByteArray &text);
    QByteArray partHead(const Fields &fields) const;
    void close();

    QByteArray m_boundary;
    std::vector<Segment> m_segments;
    bool m_closed = false;
    size_t m_index = 0;
    qint64 m_offset = 0; // within the current segment
    QString m_error;
};
