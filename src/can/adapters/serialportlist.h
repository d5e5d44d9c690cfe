#pragma once
#include <QList>
#include <QString>
#include <functional>

class QSerialPort;

// One serial port as the adapter drivers see it when they look for their adapter.
struct SerialPortEntry
{
    QString portName;       // short name, e.g. ttyUSB0 or COM3
    QString systemLocation; // what the port is opened by, e.g. /dev/ttyUSB0
    QString manufacturer;   // USB manufacturer string, empty when unknown
};

// The port list the adapter drivers walk, and the rules they pick a port by.
// The system list never shows pseudo-terminals or other devices that are not
// USB or built-in serial ports, so a configured name that is an absolute path
// to an existing device is offered as one more port; everything else goes
// through the usual matching rules.
namespace SerialPortList {

using Source = std::function<QList<SerialPortEntry>()>;

// Replaces the system list (a null source restores it). Lets a caller supply the
// port descriptions, e.g. to check the manufacturer rule without the hardware.
void setSource(Source source);

// The ports to walk for a driver configured with name.
QList<SerialPortEntry> available(const QString &configuredName);

// The last port in ports whose system location ends with name (case-sensitive);
// with an empty name, the last port whose manufacturer string equals manufacturer
// (never any port when manufacturer is empty too). Returns false without a match.
bool pick(const QList<SerialPortEntry> &ports, const QString &name, const QString &manufacturer,
          SerialPortEntry *found);

// True when the device behind an open port has gone (adapter unplugged, far end
// of a pseudo-terminal closed). Linux reports such a loss as a read error, which
// on its own would be ignored as a passing fault.
bool deviceGone(QSerialPort *port);

} // namespace SerialPortList
