#include "formats/redboxfileindex.h"

#include <QDir>
#include <algorithm>

namespace {

quint32 partNumber(const QStringList &parts, int i)
{
    // A name with fewer parts than expected reads the missing ones as 0.
    if (i >= parts.size())
        return 0;
    bool ok = false;
    const uint v = parts.at(i).toUInt(&ok, 10);
    return ok ? quint32(v) : 0;
}

} // namespace

int RedboxFileIndex::scanFolder(const QString &folder)
{
    const QDir dir(folder);
    const QString prefix = QString::asprintf("rb%08X", serial);
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : names) {
        const QString base = name.section(QLatin1Char('.'), 0, 0);
        if (base.isEmpty())
            continue;
        const QStringList parts = base.split(QLatin1Char('_')); // empty parts kept
        if (parts.first() != prefix)
            continue;
        RedboxFileEntry e;
        e.fileName = name;
        e.logNumber = partNumber(parts, 1);
        e.eventCount = partNumber(parts, 2);
        insert(e);
    }
    return 0;
}

void RedboxFileIndex::insert(const RedboxFileEntry &entry)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).logNumber != entry.logNumber)
            continue;
        if (entry.eventCount > entries.at(i).eventCount) {
            entries.remove(i);
            entries.append(entry);
        }
        return;
    }
    entries.append(entry);
}

void RedboxFileIndex::sort(bool ascending)
{
    if (ascending) {
        std::sort(entries.begin(), entries.end(), [](const RedboxFileEntry &a, const RedboxFileEntry &b) {
            if ((a.flag != 0) != (b.flag != 0))
                return a.flag == 0;
            if (qint32(a.logNumber) != qint32(b.logNumber))
                return qint32(a.logNumber) < qint32(b.logNumber);
            return a.eventCount < b.eventCount;
        });
    } else {
        std::sort(entries.begin(), entries.end(), [](const RedboxFileEntry &a, const RedboxFileEntry &b) {
            if ((a.flag != 0) != (b.flag != 0))
                return a.flag != 0;
            if (qint32(a.logNumber) != qint32(b.logNumber))
                return qint32(a.logNumber) > qint32(b.logNumber);
            return a.eventCount > b.eventCount;
        });
    }
}
