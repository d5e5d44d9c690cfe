#pragma once
#include <QString>

// Finds the newest Q44 system image (".hvrm") in the firmware folder by the
// version in its file name.
class Q44FirmwareFolder
{
public:
    Q44FirmwareFolder();

    // 0 after a scan (m_selectedFile empty when nothing qualifies); -1 without a folder.
    int findNewest();
    // (major << 16) | (minor << 8) | patch of a name "fw-vM.m.p-q44v1...hvrm"; 0 otherwise.
    static uint versionFromFileName(const QString &fileName);

    QString m_folder;
    QString m_selectedFile;
};
