#pragma once
#include <QString>
#include <QStringList>

namespace Startup {

constexpr int ExtendedUserLevel = 14;
constexpr int PlainUserLevel = 0;

// The folders under the home folder the program keeps its data in, in the
// order they are made.
QStringList dataFolders(const QString &homePath);

// True when the folder exists afterwards; a folder that cannot be made gets
// a critical box naming the support address.
bool ensureDataFolder(const QString &path);

// Folders, then the agreement. 0 to go on to the main window; -1 to end the
// program (folders missing, or agreement declined).
int prepare(const QString &homePath);

} // namespace Startup
