#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>

// Q44 system images (".hvrm") are known by their file names alone:
// "fw-v<major>.<minor>.<patch>-<system>-<yyyyMMdd_hhmmss>.hvrm". The locator
// picks the newest "q44v1" image of the firmware folder; the field readers
// tell what an image is from its name.
class Q44FirmwareFolder
{
public:
    Q44FirmwareFolder();

    // 0 after a scan (m_fileName empty when nothing qualifies); -1 without a folder.
    int findNewest();
    // Selects the last image of that version text ("v1.2.3") in name order.
    int findVersion(const QString &versionText);
    void clearFileName() { m_fileName.clear(); }

    // (major << 16) | ((minor & 0xFF) << 8) | (patch & 0xFF) of a locator name; 0 otherwise.
    static quint32 versionFromFileName(const QString &name);
    static quint32 versionFromField(const QByteArray &text);

    // The fields of an image's name; the path may carry any folder.
    static QString imageVersionText(const QString &path);
    static QString imageSystemName(const QString &path);
    // Local build time; Unix time 0 for a name that breaks the scheme,
    // invalid for a build field that is no time.
    static QDateTime imageBuildTime(const QString &path);

    QString m_folder;
    QString m_fileName;
};
