// The firmware side of SimBus: what a unit reports after it took an image.
#include "simbus.h"

#include "support/formats/hvrbfixture.h"

#include <QDir>

void SimBus::knowImage(const QByteArray &image, uint32_t version)
{
    imageVersions.insert(image, version);
}

int SimBus::knowPackage(const QString &path, QString *error)
{
    const QJsonObject dump = hvrbfixture::dump(path, error);
    int n = 0;
    for (const QJsonValue &c : dump.value(QStringLiteral("chunks")).toArray()) {
        const QJsonObject image = c.toObject().value(QStringLiteral("image")).toObject();
        if (image.isEmpty())
            continue;
        knowImage(QByteArray::fromHex(image.value(QStringLiteral("fw_hex")).toString().toLatin1()),
                  uint32_t(image.value(QStringLiteral("fw_version")).toDouble()));
        ++n;
    }
    return n;
}

void SimBus::flashCompleted(Unit &u)
{
    const QByteArray &image = u.firmware.flashedImages.last();
    if (!imageVersions.contains(image) && !m_packageFolder.isEmpty()) {
        const QDir dir(m_packageFolder);
        for (const QString &name : dir.entryList({QStringLiteral("*.hvrb")}, QDir::Files))
            knowPackage(dir.filePath(name));
    }
    const auto it = imageVersions.constFind(image);
    if (it != imageVersions.constEnd())
        u.setIdentity(u.identity(), it.value() & 0xFFFF);
}
