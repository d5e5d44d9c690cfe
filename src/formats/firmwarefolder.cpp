#include "formats/firmwarefolder.h"

#include "formats/chunkfile.h"
#include "formats/firmwareimage.h"

#include <QDir>

namespace {

const char *const PackagePrefix = "fw_kavri_";
const char *const BootloaderPrefix = "bl2_bt_zvk_i010C0600_";
const char *const ControllerPrefix = "fw_zvk_i010C0600_";
const char *const HudPrefix = "fw_plix_i020B0400_";
const char *const DisplayStmPrefix = "fw_morve_i0A0B0200_";
const char *const DisplayAtPrefix = "fw_display_i03070200_";
const char *const BatteryPrefix = "fw_battery_i04030006_";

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
    const struct {
        const char *prefix;
        QString *field;
    } roles[] = {
        {PackagePrefix, &m_packageFile},     {BootloaderPrefix, &m_bootloaderFile},
        {ControllerPrefix, &m_controllerFile}, {HudPrefix, &m_hudFile},
        {DisplayStmPrefix, &m_displayStmFile}, {DisplayAtPrefix, &m_displayAtFile},
        {BatteryPrefix, &m_batteryFile},
    };
    for (const QString &name : packageFiles(m_folder)) {
        for (const auto &role : roles) {
            if (name.startsWith(QLatin1String(role.prefix))) {
                *role.field = name;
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
        m_imageLines << img.identityText() + QLatin1Char(',') + QString::asprintf("0x%08X", img.m_flash_address)
                            + QLatin1Char(',') + QString::asprintf("v%04X", img.m_fw_version) + QLatin1Char(',')
                            + img.unitName().trimmed() + QLatin1Char(',') + QString::number(i);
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
    const struct {
        const char *prefix;
        QString *field;
    } roles[] = {
        {ControllerPrefix, &m_controllerFile}, {HudPrefix, &m_hudFile},       {DisplayStmPrefix, &m_displayStmFile},
        {DisplayAtPrefix, &m_displayAtFile},   {BatteryPrefix, &m_batteryFile},
    };
    for (const QString &name : packageFiles(m_folder)) {
        if (name.startsWith(QLatin1String("bl2_bt_zvk_i010C0600")))
            m_bootloaderFile = name;
        if (name.startsWith(QLatin1String(PackagePrefix) + text))
            m_packageFile = name;
        for (const auto &role : roles) {
            if (name.startsWith(QLatin1String(role.prefix) + text)) {
                *role.field = name;
                break;
            }
        }
    }
    return 0;
}
