#pragma once
#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// Whole files are written to a temporary file beside the target and renamed
// over it only once every byte has landed, so a full disk, a failed write or
// a crash leaves the old file exactly as it was, never half a file under the
// real name. Every writer of a whole file goes through here.
namespace fileio {

// Writes bytes as the whole content of path; 0, or -1 unless all of it landed.
int writeWholeFile(const QString &path, const QByteArray &bytes);

// For content produced piece by piece. produce writes to the temporary file
// (unbuffered: write few, large pieces, and compare every write's count) and
// returns 0 to keep it or its own failure code, which discards it and is
// returned. openFailed is returned when the temporary file cannot be made,
// commitFailed when the final rename fails.
int writeWholeFile(const QString &path, const std::function<int(QIODevice &)> &produce, int openFailed,
                   int commitFailed);

// Empties *bytes, then reads the whole file into it; 0, or -1 (and *bytes
// stays empty) when the file cannot be opened or read.
int readWholeFile(const QString &path, QByteArray *bytes);

} // namespace fileio
