#pragma once
#include <QString>

// The acceptance file under the home folder: accepted once per program
// version, stored with the text codec.
namespace Agreement {

constexpr const char *Tag = "Dorvanik_v1.44";

QString filePath(const QString &homePath);
// True when the decoded file, up to its first zero byte, is exactly the tag.
bool isAccepted(const QString &homePath);
// Writes the tag; false when the file could not be written.
bool storeAcceptance(const QString &homePath);
// Writes the file without the tag, so the next start asks again.
bool revoke(const QString &homePath);

} // namespace Agreement
