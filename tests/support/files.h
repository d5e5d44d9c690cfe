#pragma once
// Small file chores of the tests: read a file whole, write one, make an empty one.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace testsupport {

// The whole file; ifUnreadable when it cannot be opened (a test that must
// tell an empty file from a missing one passes a marker).
inline QByteArray readFile(const QString &path, const QByteArray &ifUnreadable = QByteArray())
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : ifUnreadable;
}

// Replaces the file with bytes; true when every byte was written.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An empty file at path.
inline bool touch(const QString &path)
{
    return writeFile(path, QByteArray());
}

} // namespace testsupport
