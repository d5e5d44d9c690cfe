#include "wifi/q44firmwarefolder.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QStringList>

namespace {

QStringList hvrmFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.hvrm")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                                  QDir::Name);
}

// The five fields of an image name, or an empty list when it breaks the
// scheme. Only the file's own name is split: a "-" in a folder name would
// otherwise shift every field.
QStringList imageFields(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    name.replace(QStringLiteral(".hvrm"), QStringLiteral("-hvrm"));
    const QStringList parts = name.split(QLatin1Char('-'));
    if (parts.size() != 5 || !parts.at(0).endsWith(QLatin1String("fw")) || !parts.at(1).startsWith(QLatin1Char('v')) ||
        !parts.at(2).startsWith(QLatin1String("q44")) || parts.at(4) != QLatin1String("hvrm"))
        return QStringList();
    return parts;
}

} // namespace

Q44FirmwareFolder::Q44FirmwareFolder() = default;

quint32 Q44FirmwareFolder::versionFromField(const QByteArray &text)
{
    if (text.isEmpty() || !text.startsWith('v'))
        return 0;
    const QList<QByteArray> parts = text.mid(1).split('.');
    quint32 numbers[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int v = parts.at(i).toInt(&ok, 10);
        numbers[i] = ok ? quint32(v) : 0;
    }
    return (numbers[0] << 16) | ((numbers[1] & 0xFF) << 8) | (numbers[2] & 0xFF);
}

quint32 Q44FirmwareFolder::versionFromFileName(const QString &name)
{
    if (name.isEmpty() || !name.startsWith(QLatin1String("fw-v")) || !name.endsWith(QLatin1String(".hvrm")) ||
        !name.contains(QLatin1String("q44v1")))
        return 0;
    const QList<QByteArray> parts = name.toLatin1().split('-');
    if (parts.size() < 3 || parts.at(0) != "fw" || !parts.at(2).startsWith("q44v1"))
        return 0;
    return versionFromField(parts.at(1));
}

int Q44FirmwareFolder::findNewest()
{
    m_fileName.clear();
    if (m_folder.isEmpty())
        return -1;
    for (const QString &name : hvrmFiles(m_folder)) {
        if (!name.startsWith(QLatin1String("fw-v")) || !name.contains(QLatin1String("q44v1")))
            continue;
        if (versionFromFileName(name) > versionFromFileName(m_fileName))
            m_fileName = name;
    }
    return 0;
}

int Q44FirmwareFolder::findVersion(const QString &versionText)
{
    m_fileName.clear();
    if (m_folder.isEmpty() || versionText.isEmpty())
        return -1;
    const QString prefix = QStringLiteral("fw-") + versionText + QStringLiteral("-q44v1");
    for (const QString &name : hvrmFiles(m_folder))
        if (name.startsWith(prefix))
            m_fileName = name;
    return 0;
}

QString Q44FirmwareFolder::imageVersionText(const QString &path)
{
    return imageFields(path).value(1);
}

QString Q44FirmwareFolder::imageSystemName(const QString &path)
{
    return imageFields(path).value(2);
}

QDateTime Q44FirmwareFolder::imageBuildTime(const QString &path)
{
    const QStringList fields = imageFields(path);
    if (fields.isEmpty())
        return QDateTime::fromSecsSinceEpoch(0);
    return QDateTime::fromString(fields.at(3), QStringLiteral("yyyyMMdd'_'hhmmss"));
}
