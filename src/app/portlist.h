#pragma once
// The rules of the two port dialogs, free of widgets: how an entry is built
// from a serial port's name and description, how entries are ordered by their
// port number, and which entry a stored port name selects.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// Number of a port entry: "com" removed wherever it stands, the first
// blank-separated word read as a decimal number; 0 when there is none.
// Linux names (ttyUSB0, /dev/pts/3) therefore all count as 0.
int comPortNumber(const QString &entry);
bool comPortLess(const QString &a, const QString &b);

namespace PortList {

// (port name, description) of each serial port, in the order the system lists them.
using Ports = QList<QPair<QString, QString>>;
using Source = std::function<Ports()>;

// The system's ports, or what a test put in place with setSource (null restores).
Ports available();
void setSource(Source source);

// Entry of the Bluetooth dialog: name, " \t " and the description, even an empty one.
QString bluetoothEntry(const QString &name, const QString &description);
// Entry of the CAN dialog: the simplified name, " (description)" when there is one.
QString canEntry(const QString &name, const QString &description);

// Sorted by port number; entries with equal numbers keep the listing order.
void sortByNumber(QStringList &entries);

// First blank-separated word, splitting at single blanks and keeping empty
// parts, so a name that starts with a blank has an empty first word.
QString firstWord(const QString &text);

// Index of the entry whose first word equals the key's; 0 when none does.
int matchIndex(const QStringList &entries, const QString &key);

} // namespace PortList
