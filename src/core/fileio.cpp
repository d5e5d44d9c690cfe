#include "core/fileio.h"

#include <QFile>
#include <QSaveFile>

namespace fileio {

int writeWholeFile(const QString &path, const std::function<int(QIODevice &)> &produce, int openFailed,
                   int commitFailed)
{
    QSaveFile file(path);
    // Unbuffered: Qt 5's buffered flush takes a write the disk accepted only
    // in part (a full disk, a size limit) as a success and would commit half
    // a file; unbuffered, each write returns the count that really landed, so
    // the producer sees the short write and the old file stays.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return openFailed;
    if (const int rc = produce(file)) {
        file.cancelWriting();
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
