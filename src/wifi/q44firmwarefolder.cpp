#include "wifi/q44firmwarefolder.h"

#include <QDir>
#include <QStringList>

Q44FirmwareFolder::Q44FirmwareFolder() = default;

int Q44FirmwareFolder::findNewest()
{
    m_selectedFile.clear();
    if (m_folder.isEmpty())
        return -1;
    const QDir dir(m_folder);
    const QStringList names = dir.entryList({QStringLiteral("*.hvrm")},
                                            QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    uint best = 0;
    for (const QString &name : names) {
        const uint v = versionFromFileName(name);
        if (v > best) {
            best = v;
            m_selectedFile = name;
        }
    }
    return 0;
}

uint Q44FirmwareFolder::versionFromFileName(const QString &fileName)
{
    if (!fileName.startsWith(QLatin1String("fw-v")) || !fileName.endsWith(QLatin1String(".hvrm")))
        return 0;
    const QStringList fields = fileName.split(QLatin1Char('-'));
    if (fields.size() < 3 || !fields.at(2).startsWith(QLatin1String("q44v1")))
        return 0;
    const QStringList parts = fields.at(1).mid(1).split(QLatin1Char('.'));
    if (parts.size() < 3)
        return 0;
    bool ok[3] = {};
    const uint major = parts.at(0).toUInt(&ok[0]);
    const uint minor = parts.at(1).toUInt(&ok[1]);
    const uint patch = parts.at(2).toUInt(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2] || major > 255 || minor > 255 || patch > 255)
        return 0;
    return (major << 16) | (minor << 8) | patch;
}
