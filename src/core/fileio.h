#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

class QIODevice;

// Whole files are written to a temporary file beside the target and renamed
// over it only once every byte has landed, so a full disk, a failed write or
// a crash leaves the old file exactly as it was, never half a file under the
// real name. Every writer of a whole file goes through here.
//
// Every file written here gets the mode the user's umask gives a new file,
// whether it is new or replaces an older one: a temporary file's private
// mode, or whatever mode the replaced file had, never carries over.
namespace fileio {

// A file under construction beside its target. It is created new (never an
// existing file reopened), unbuffered, so every write returns the count that
// really landed (Qt 5's buffered flush takes a write the disk accepted only
// in part as a success). Hidden and without the target's suffix, so no
// folder scan takes it for a finished file. Removed unless committed.
class PendingFile
{
public:
    explicit PendingFile(const QString &target);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    // Creates the temporary file; false when it cannot be made, or when the
    // target is there but no plain file (a folder is never written over).
    bool open();
    QFile &device() { return m_file; }
    QString temporaryPath() const { return m_file.fileName(); }
    QString target() const { return m_target; }

    // Syncs the bytes written so far to disk, the slow part of a commit,
    // which may then come at once.
    bool sync();

    enum class Commit { Replace, KeepExisting };
    // Syncs the bytes to disk and gives the file the target's name: over an
    // existing file, or (KeepExisting) only while the name is free, checked
    // and taken in one step. false leaves the target as it was and the
    // temporary file still to be removed.
    bool commit(Commit how = Commit::Replace) { return commitTo(m_target, how); }
    // The same under another name in the same folder (a name learnt only
    // once the content was in). A link at that name is replaced, not followed.
    bool commitTo(const QString &target, Commit how);
    // Closes and removes the temporary file.
    void discard();

private:
    QString m_target;
    QFile m_file;
    bool m_committed = false;
};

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
