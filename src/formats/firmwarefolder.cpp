#include "formats/firmwarefolder.h"

#include "formats/chunkfile.h"
#include "formats/firmwareimage.h"

#include <QDir>

namespace {

struct Role
{
    const char *prefix;
    QString FirmwareFolder::*field;
};

// In the order the prefixes are tried; a file takes the first role it fits.
const Role Roles[] = {
    {"fw_kavri_", &FirmwareFolder::m_packageFile},
    {"bl2_bt_zvk_i010C0600_", &FirmwareFolder::m_bootloaderFile},
    {"fw_zvk_i010C0600_", &FirmwareFolder::m_controllerFile},
    {"fw_plix_i020B0400_", &FirmwareFolder::m_hudFile},
    {"fw_morve_i0A0B0200_", &FirmwareFolder::m_displayStmFile},
    {"fw_display_i03070200_", &FirmwareFolder::m_displayAtFile},
    {"fw_battery_i04030006_", &FirmwareFolder::m_batteryFile},
};
const Role &PackageRole = Roles[0];
// The single-unit roles, after the package and the bootloader.
const int FirstUnitRole = 2;

QStringList packageFiles(const QString &folder)
{
    return QDir(folder).entryList(QStringList{QStringLiteral("*.hvrb")},
                                  QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
}

} // namespace

FirmwareFolder::FirmwareFolder()
{
    clear();
}

void FirmwareFolder::clear()
{
    m_packageFile.clear();
    m_imageLines.clear();
    m_packageVersion = 0;
    m_bootloaderFile.clear();
    m_controllerFile.clear();
    m_hudFile.clear();
    m_displayStmFile.clear();
    m_displayAtFile.clear();
    m_batteryFile.clear();
}

int FirmwareFolder::scan()
{
    clear();
    if (m_folder.isEmpty())
        return -1;
    for (const QString &name : packageFiles(m_folder)) {
        for (const Role &role : Roles) {
            if (name.startsWith(QLatin1String(role.prefix))) {
                this->*role.field = name;
                break;
            }
        }
    }
    return 0;
}

int FirmwareFolder::readPackage(const QString &fileName)
{
    if (m_folder.isEmpty() || fileName.isEmpty())
        return 0;
    m_imageLines.clear();
    m_packageVersion = 0;

    ChunkFile file;
    if (file.load(QDir(m_folder).absoluteFilePath(fileName)) < 0)
        return 0;

    int version = 0;
    for (int i = 0; i < file.chunks.size(); ++i) {
        if (file.chunks.at(i).tag != ChunkTag::FWG2)
            continue;
        const FirmwareImage img(file.chunks.at(i));
        m_imageLines << img.listLine(i);
        // The backpack controller's application sits above its bootloader.
        if (img.unitTA() == 1 && img.m_flash_address > 0x0800BFFFu)
            version = int(img.m_fw_version & 0xFFFF);
    }
    m_packageVersion = version;
    return version;
}

QString FirmwareFolder::packagePath() const
{
    return QDir::toNativeSeparators(m_folder + QLatin1Char('/') + m_packageFile);
}

int FirmwareFolder::scanForVersion(const QString &text)
{
    clear();
    if (m_folder.isEmpty())
        return -1;
    for (const QString &name : packageFiles(m_folder)) {
        if (name.startsWith(QLatin1String("bl2_bt_zvk_i010C0600")))
            m_bootloaderFile = name;
        if (name.startsWith(QLatin1String(PackageRole.prefix) + text))
            m_packageFile = name;
        for (int i = FirstUnitRole; i < int(sizeof Roles / sizeof Roles[0]); ++i) {
            if (name.startsWith(QLatin1String(Roles[i].prefix) + text)) {
                this->*Roles[i].field = name;
                break;
            }
        }
    }
    return 0;
}
