#include "core/fileio.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <unistd.h>
#endif

namespace fileio {

PendingFile::PendingFile(const QString &target)
{
    // A link is written through, as an editor would: the file it points to
    // gets the new content, the link stays.
    const QFileInfo info(target);
    m_target = info.isSymLink() ? info.symLinkTarget() : target;
}

PendingFile::~PendingFile()
{
    if (!m_committed)
        discard();
}

bool PendingFile::open()
{
    const QFileInfo info(m_target);
    // Only a file is replaced: a folder or a device under that name is not
    // written over.
    if (info.exists() && !info.isFile())
        return false;
    const QDir dir = info.absoluteDir();
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString suffix;
        for (int i = 0; i < 8; ++i)
            suffix += QLatin1Char(Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))]);
        const QString name =
            dir.filePath(QLatin1Char('.') + info.fileName() + QLatin1Char('.') + suffix + QStringLiteral(".part"));
        m_file.setFileName(name);
        // NewOnly creates with O_EXCL and mode 0666, so the kernel applies the
        // umask itself: the mode the user gets for any file of his own.
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        const bool clash = QFileInfo::exists(name);
        // Whatever holds that name is not ours to remove.
        m_file.setFileName(QString());
        if (!clash)
            return false; // the folder cannot take a file
    }
    return false;
}

bool PendingFile::sync()
{
    if (!m_file.isOpen() || m_committed)
        return false;
#ifdef Q_OS_UNIX
    return ::fsync(m_file.handle()) == 0;
#else
    return m_file.flush();
#endif
}

bool PendingFile::commitTo(const QString &target, Commit how)
{
    if (!m_file.isOpen() || m_committed)
        return false;
#ifdef Q_OS_UNIX
    // The new name must never point at bytes that are not on the disk yet.
    if (::fsync(m_file.handle()) != 0)
        return false;
#endif
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        return false;
    bool moved = false;
    if (how == Commit::KeepExisting) {
        // Qt refuses an existing target and takes the name in one step where
        // the system allows it.
        moved = QFile::rename(m_file.fileName(), target);
    } else {
#ifdef Q_OS_UNIX
        moved = ::rename(QFile::encodeName(m_file.fileName()).constData(), QFile::encodeName(target).constData()) == 0;
#else
        QFile::remove(target);
        moved = QFile::rename(m_file.fileName(), target);
#endif
    }
    m_committed = moved;
    return moved;
}

void PendingFile::discard()
{
    if (m_file.fileName().isEmpty())
        return;
    m_file.close();
    m_file.remove();
    m_file.setFileName(QString());
}

int writeWholeFile(const QString &path, const std::function<int(QIODevice &)> &produce, int openFailed,
                   int commitFailed)
{
    PendingFile file(path);
    if (!file.open())
        return openFailed;
    if (const int rc = produce(file.device())) {
        file.discard();
        return rc;
    }
    return file.commit() ? 0 : commitFailed;
}

int writeWholeFile(const QString &path, const QByteArray &bytes)
{
    return writeWholeFile(
        path, [&bytes](QIODevice &out) { return out.write(bytes) == bytes.size() ? 0 : -1; }, -1, -1);
}

int readWholeFile(const QString &path, QByteArray *bytes)
{
    bytes->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QByteArray all = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return -1;
    *bytes = all;
    return 0;
}

} // namespace fileio
