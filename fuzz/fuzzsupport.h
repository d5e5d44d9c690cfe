#pragma once
// Shared by the fuzz targets: the input as Qt bytes, a scratch file for the
// parsers that read files, and a check that stops the run with a report.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

// One scratch file per process (libFuzzer's workers are processes).
inline QString scratchPath()
{
    static const QString path =
        QDir::tempPath() + QStringLiteral("/dorvanik-fuzz-%1.bin").arg(QString::number(getpid()));
    return path;
}

inline QString writeScratch(const QByteArray &content)
{
    QFile f(scratchPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        std::abort();
    return scratchPath();
}

// A broken invariant is a finding: say which and abort so libFuzzer keeps the input.
inline void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace fuzz
