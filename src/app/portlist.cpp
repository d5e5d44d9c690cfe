#include "app/portlist.h"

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

int matchIndex(const QStringList &entries, const QString &key)
{
    const QString word = firstWord(key);
    for (int i = 0; i < entries.size(); ++i)
        if (firstWord(entries.at(i)) == word)
            return i;
    return 0;
}

} // namespace PortList
