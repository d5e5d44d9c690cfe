#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Whether the dive index file is whole, by SQLite's own check, and setting a
// damaged one aside so that a new one can be built from the dive folder.
//
// The index holds nothing the dive folder cannot give again but the upload
// state of each log, so a damaged file is not worth repairing in place; it
// is not worth losing either (a person may want to look at it): it is kept
// beside the new one under a name of its own.
namespace IndexCheck {

enum class State {
    Whole,   // opened and checked, or nothing there yet
    Damaged, // not a database, or SQLite finds it malformed
    Unknown, // could not be checked now (locked by another program, ...)
};

struct Verdict
{
    State state = State::Unknown;
    // What is wrong, in words for the user; empty unless damaged.
    QString what;
};

// Opens the file on a connection of its own (so SQLite first rolls back a
// journal left by a cut-off write) and runs SQLite's quick check, which reads
// every page of every table. A missing or empty file is whole: the scan
// builds the tables in it.
Verdict check(const QString &databaseFile, const QString &connectionName);

// The side files SQLite keeps beside a database; they belong to it, and
// left beside a new file SQLite would apply or remove them there.
QStringList sideFileSuffixes();

struct Kept
{
    bool ok = false;
    // Where the damaged file is now; its side files carry the same name
    // with their suffixes.
    QString keptPath;
    // Why it could not be set aside; empty when ok.
    QString failure;
};

// Renames the file and its side files beside it, to a name no earlier kept
// copy has (dorvanik.damaged-<date>-<time>[-n].db). Nothing is deleted or
// overwritten. The file must not be open on any connection.
Kept setAside(const QString &databaseFile, const QDateTime &now = QDateTime::currentDateTime());

} // namespace IndexCheck
