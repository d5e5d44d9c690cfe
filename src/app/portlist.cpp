#include "app/portlist.h"

#include <QCoreApplication>
#include <QSerialPortInfo>

#include <algorithm>

int comPortNumber(const QString &entry)
{
    QString s = entry.toLower();
    s.remove(QStringLiteral("com"));
    const QStringList parts = s.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return 0;
    bool ok = false;
    const int n = parts.first().toInt(&ok, 10);
    return ok ? n : 0;
}

bool comPortLess(const QString &a, const QString &b)
{
    return comPortNumber(a) < comPortNumber(b);
}

namespace PortList {

namespace {
Source &source()
{
    static Source s;
    return s;
}
} // namespace

void setSource(Source s)
{
    source() = std::move(s);
}

Ports available()
{
    if (source())
        return source()();
    Ports out;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        out.append({info.portName(), info.description()});
    return out;
}

QString bluetoothEntry(const QString &name, const QString &description)
{
    return name + QStringLiteral(" \t ") + description;
}

QString canEntry(const QString &name, const QString &description)
{
    QString entry = name.simplified();
    if (!description.isEmpty())
        entry += QStringLiteral(" (") + description + QStringLiteral(")");
    return entry;
}

void sortByNumber(QStringList &entries)
{
    std::stable_sort(entries.begin(), entries.end(), comPortLess);
}

QString firstWord(const QString &text)
{
    return text.split(QLatin1Char(' ')).first();
}

Field field(QStringList entries, const QString &stored)
{
    sortByNumber(entries);
    Field f;
    const QString word = firstWord(stored);
    for (int i = 0; i < entries.size(); ++i) {
        if (firstWord(entries.at(i)) == word) {
            f.items = entries;
            f.current = i;
            return f;
        }
    }
    f.items = QStringList{notFoundItem(stored)} + entries;
    f.storedItem = 0;
    return f;
}

QString notFoundItem(const QString &stored)
{
    // Only the blanks at the end go: a leading blank is part of what is kept.
    QString shown = stored;
    while (!shown.isEmpty() && shown.back().isSpace())
        shown.chop(1);
    return shown + QCoreApplication::translate("PortList", " (not found)");
}

bool keepsStored(const Field &field, const QString &fieldText)
{
    return field.storedItem >= 0 && fieldText == field.items.at(field.storedItem);
}

} // namespace PortList
