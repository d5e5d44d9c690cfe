#include "formats/logfilename.h"

#include "core/datetime2000.h"
#include "formats/chunkfile.h"
#include "formats/eventrecord.h"

#include <QDir>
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

NewLogName newLogName(Writer writer, const EvgList2 &events, quint32 serial, quint32 index, const QDateTime &nowUtc,
                      bool timeout)
{
    const bool q44 = writer == Writer::CanQ44;
    NewLogName out;
    out.serial = serial;
    EvgEntry first;
    if (events.find(0, 0x100, &first) < 0) {
        out.base = q44 ? q44FallbackName(int(serial), index, nowUtc) : backpackFallbackName(serial, index, nowUtc);
    } else {
        out.fromLog = true;
        const quint32 number = first.value;
        quint32 count = quint32(events.entries.size());
        quint16 seconds = first.seconds; // of the last entry the searches found
        EvgEntry e;
        // An erased record ends at its first blank entry.
        const int end = events.find(0, 0xFFFF, &e);
        if (end >= 0) {
            seconds = e.seconds;
            if (e.value == 0xFFFFFFFFu)
                count = quint32(end);
        }
        bool dated = false;
        quint32 startTime = 0;
        if (writer == Writer::Bluetooth) {
            if (events.find(0, 0x1B4, &e) >= 0 && e.seconds < e.value) {
                dated = true;
                startTime = e.value - e.seconds;
            }
        } else {
            const quint16 clock = q44 ? 0x8051 : 0x1B4;
            const quint16 laterClock = q44 ? 0x800D : 0x1E8;
            const quint16 serialCode = q44 ? 0x8050 : 0x5002;
            quint32 t = 0;
            if (events.find(0, clock, &e) >= 0) {
                t = e.value;
                seconds = e.seconds;
            }
            if (events.find(0, laterClock, &e) >= 0) {
                t = qMax(t, e.value);
                seconds = e.seconds;
            }
            if (events.find(0, serialCode, &e) >= 0) {
                seconds = e.seconds;
                if (q44 || e.value != 0xFFFFFFFFu)
                    out.serial = e.value;
            }
            if (seconds < t) {
                dated = true;
                startTime = t - seconds;
            }
        }
        const QDateTime start = DateTime2000(startTime).dateTime;
        if (q44)
            out.base = dated ? q44Name(int(out.serial), number, count, start) : q44Name(int(out.serial), number, count);
        else
            out.base = dated ? backpackName(out.serial, number, count, start) : backpackName(out.serial, number, count);
    }
    if (timeout)
        out.base += timeoutSuffix();
    return out;
}

SaveResult saveNewLog(ChunkFile &file, const QString &folder, const QString &base)
{
    SaveResult r;
    const QDir dir(folder);
    // Hidden and without the log extension, so no folder scan takes it for a log.
    const QString part = dir.filePath(QStringLiteral(".") + base + QStringLiteral(".part"));
    const int rc = file.save(part, false);
    if (rc != 0) {
        QFile::remove(part);
        r.rc = rc;
        r.error = QStringLiteral("Can not save %1 (%2)").arg(base).arg(rc);
        return r;
    }
    // A name can be taken between the look and the move; the move refuses to
    // replace, so look again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString path = uniqueFilePath(dir.filePath(base), QStringLiteral(".hvrb"));
        if (path.isEmpty())
            break;
        if (QFile::rename(part, path)) {
            r.path = path;
            return r;
        }
        if (!QFile::exists(path)) {
            QFile::remove(part);
            r.rc = -12;
            r.error = QStringLiteral("Can not save %1").arg(path);
            return r;
        }
    }
    QFile::remove(part);
    r.rc = NamesTaken;
    r.error = QStringLiteral("Log %1 not saved: all 99 file names are taken").arg(base);
    return r;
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
