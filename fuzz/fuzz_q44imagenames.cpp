// Q44 system image names (from the server's document or the firmware
// folder) and the unit's system facts they are compared with: any name
// reads as a version, a system and a build time or as none, and only a name
// that follows the scheme can match what the unit runs.
//
// Input: the image name, a newline, then the unit's system-info text.
#include "wifi/q44firmwarefolder.h"
#include "wifi/q44firmwareupdatethread.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const int cut = input.indexOf('\n');
    const QString name = QString::fromUtf8(cut < 0 ? input : input.left(cut));
    const QString info = cut < 0 ? QString() : QString::fromUtf8(input.mid(cut + 1));

    const quint32 version = Q44FirmwareFolder::versionFromFileName(name);
    if (version != 0)
        fuzz::check(name.startsWith(QLatin1String("fw-v")) && name.endsWith(QLatin1String(".hvrm")),
                    "a version only from an image name");
    Q44FirmwareFolder::versionFromField(input);
    Q44FirmwareFolder::versionFromField(name.toLatin1());
    const QString versionText = Q44FirmwareFolder::imageVersionText(name);
    const QString system = Q44FirmwareFolder::imageSystemName(name);
    Q44FirmwareFolder::imageBuildTime(name);
    Q44FirmwareFolder::imageBuildTime(QStringLiteral("/some/fw-dir/") + name);
    Q44FirmwareUpdateThread::webSerial(info);
    Q44FirmwareUpdateThread::pmicPackageVersionText(name);
    if (Q44FirmwareUpdateThread::runsImage(info, name))
        fuzz::check(!versionText.isEmpty() && system.startsWith(QLatin1String("q44")),
                    "a match needs a name that follows the scheme");
    return 0;
}
