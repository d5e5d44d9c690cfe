#pragma once
#include <QString>
#include <QStringList>

// The firmware packages of the firmware folder, one file per role, chosen by
// file-name prefix; the newest name in name order wins.
class FirmwareFolder
{
public:
    FirmwareFolder();

    void clear();
    int scan();
    int readPackage(const QString &fileName);
    QString packagePath() const;
    int scanForVersion(const QString &text);

    QString m_folder;
    QString m_packageFile;
    QStringList m_imageLines;
    int m_packageVersion = 0;
    QString m_bootloaderFile;
    QString m_controllerFile;
    QString m_hudFile;
    QString m_displayStmFile;
    QString m_displayAtFile;
    QString m_batteryFile;
};
