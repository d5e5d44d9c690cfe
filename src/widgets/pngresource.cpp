#include "widgets/pngresource.h"

#include <QFile>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>

QPixmap pngPixmap(const QString &path)
{
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

namespace {

class LazyPngIconEngine : public QIconEngine
{
public:
    explicit LazyPngIconEngine(const QStringList &paths) : m_paths(paths) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override
    {
        return icon().availableSizes(mode, state);
    }
    QString key() const override { return QStringLiteral("LazyPngIconEngine"); }
    QIconEngine *clone() const override { return new LazyPngIconEngine(*this); }
    void virtual_hook(int id, void *data) override
    {
        if (id == IsNullHook) {
            // Asked before anything drew it (a window's icon is): a file
            // that is there counts, and is read when it is first drawn.
            *static_cast<bool *>(data) = m_read ? m_icon.isNull() : !anyFileThere();
            return;
        }
        QIconEngine::virtual_hook(id, data);
    }

private:
    const QIcon &icon() const
    {
        if (!m_read) {
            m_read = true;
            for (const QString &path : m_paths) {
                const QPixmap picture = pngPixmap(path);
                if (!picture.isNull())
                    m_icon.addPixmap(picture);
            }
        }
        return m_icon;
    }
    bool anyFileThere() const
    {
        for (const QString &path : m_paths)
            if (QFile::exists(path))
                return true;
        return false;
    }

    QStringList m_paths;
    mutable QIcon m_icon;
    mutable bool m_read = false;
};

} // namespace

QIcon lazyPngIcon(const QString &path)
{
    return lazyPngIcon(QStringList{path});
}

QIcon lazyPngIcon(const QStringList &paths)
{
    return QIcon(new LazyPngIconEngine(paths));
}
