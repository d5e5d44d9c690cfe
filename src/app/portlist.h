#pragma once
// The rules of the two port dialogs, free of widgets: how an entry is built
// from a serial port's name and description, how entries are ordered by their
// port number, which entry a stored port name selects, and how a stored port
// the system does not list stays the choice.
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

// What the port field shows when a dialog opens on the stored port.
struct Field
{
    QStringList items; // in the order shown
    int current = 0;
    // The stored port's own item when the system does not list it, else -1.
    int storedItem = -1;
};

// The entries sorted by number, the one the stored port matches current. A
// stored port that none of them matches (an adapter unplugged for a moment,
// a pseudo-terminal) is not replaced by another port: it comes first, marked
// as not found, and is current, so OK without a change keeps it.
Field field(QStringList entries, const QString &stored);

// The stored port's item when the system does not list it.
QString notFoundItem(const QString &stored);

// True when the accepted field still shows the stored port's own item, so the
// stored port stays as it was; otherwise the field's text is the choice.
bool keepsStored(const Field &field, const QString &fieldText);

} // namespace PortList
