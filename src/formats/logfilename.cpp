#include "formats/logfilename.h"

#include <QFile>
#include <QStringList>

namespace LogFileName {

namespace {

const QLatin1String kBackpack("rb");
const QLatin1String kQ44("q44-");
const QLatin1String kDive("dive");

// Shared by both readings once the name's start has been chosen.
Fields fieldsOf(const QString &name)
{
    Fields f;
    if (name.startsWith(kQ44)) {
        const QStringList parts = name.mid(4).split(QLatin1Char('_'));
        f.family = Family::Q44;
        f.serial = parts.at(0);
        if (parts.size() == 2) {
            f.number = parts.at(1);
            f.hasNumber = true;
        } else if (parts.size() >= 3) {
            if (parts.at(1) == kDive) {
                f.family = Family::Q44Dive;
                f.number = parts.at(2);
            } else {
                f.number = parts.at(1);
            }
            f.hasNumber = true;
        }
    } else if (name.startsWith(kBackpack)) {
        const QStringList parts = name.split(QLatin1Char('_'));
        f.family = Family::Backpack;
        f.serial = parts.at(0).mid(2);
        if (parts.size() >= 2) {
            f.number = parts.at(1);
            f.hasNumber = true;
        }
    }
    return f;
}

} // namespace

Fields fieldsOfBaseName(const QString &fileName)
{
    QString base = fileName.section(QLatin1Char('.'), 0, 0);
    if (base.startsWith(QLatin1String("Dorvanik"))) {
        const int at = base.indexOf(kBackpack, 1);
        if (at > 0)
            base = base.mid(at);
    }
    return fieldsOf(base);
}

Fields fieldsOfFullName(const QString &fileName) { return fieldsOf(fileName); }

bool backpackSerialAsDecimal(const QString &field, qint64 *serial)
{
    bool ok = false;
    const qint64 v = field.trimmed().toLongLong(&ok, 10);
    if (ok && serial)
        *serial = v;
    return ok;
}

quint32 backpackSerialAsHex(const QString &field)
{
    bool ok = false;
    const uint v = field.trimmed().toUInt(&ok, 16);
    return ok ? v : 0;
}

quint32 unsignedOrZero(const QString &text)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, 10);
    return ok ? v : 0;
}

QString startStamp(const QDateTime &utc) { return utc.toUTC().toString(QStringLiteral("yyyyMMdd_hhmmss")); }
QString downloadStamp(const QDateTime &utc) { return utc.toUTC().toString(QStringLiteral("yyyyMMdd_hhmm")); }

QString backpackName(quint32 serial, quint32 logNumber, quint32 eventCount)
{
    return QString::asprintf("rb%08X_%u_%u", serial, logNumber, eventCount);
}

QString backpackName(quint32 serial, quint32 logNumber, quint32 eventCount, const QDateTime &startUtc)
{
    return backpackName(serial, logNumber, eventCount) + QLatin1Char('_') + startStamp(startUtc);
}

QString backpackFallbackName(quint32 serial, quint32 index, const QDateTime &nowUtc)
{
    return QString::asprintf("rb%08X_%u_", serial, index) + downloadStamp(nowUtc);
}

QString q44Name(int serial, quint32 logNumber, quint32 eventCount)
{
    return QString::asprintf("q44-%d_%u_%u", serial, logNumber, eventCount);
}

QString q44Name(int serial, quint32 logNumber, quint32 eventCount, const QDateTime &startUtc)
{
    return q44Name(serial, logNumber, eventCount) + QLatin1Char('_') + startStamp(startUtc);
}

QString q44FallbackName(int serial, quint32 index, const QDateTime &nowUtc)
{
    return QString::asprintf("q44-%d_%u_", serial, index) + downloadStamp(nowUtc);
}

QString timeoutSuffix() { return QStringLiteral("_timeout"); }

QString uniqueFilePath(const QString &basePath, const QString &extension)
{
    const QString plain = basePath + extension;
    if (!QFile::exists(plain))
        return plain;
    for (int n = 1; n <= 99; ++n) {
        const QString candidate = basePath + QString::asprintf("(%d)", n) + extension;
        if (!QFile::exists(candidate))
            return candidate;
    }
    return QString();
}

bool q44LogIndex(const QString &fileName, quint32 serial, quint32 *index)
{
    if (!fileName.startsWith(kQ44))
        return false;
    const QStringList parts = QString(fileName).remove(QStringLiteral(".hvrb")).mid(4).split(QLatin1Char('_'));
    if (parts.size() < 2 || unsignedOrZero(parts.at(0)) != serial)
        return false;
    bool ok = false;
    const uint v = parts.at(1).toUInt(&ok, 10);
    if (!ok)
        return false;
    if (index)
        *index = v;
    return true;
}

QString q44NameFilter(quint32 serial) { return QString::asprintf("q44-%u_*.hvrb", serial); }

} // namespace LogFileName
