#include "can/adapters/serialportlist.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace SerialPortList {

namespace {
Source &sourceOverride()
{
    static Source s;
    return s;
}

QList<SerialPortEntry> systemPorts()
{
    QList<SerialPortEntry> out;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        out.append(SerialPortEntry{info.portName(), info.systemLocation(), info.manufacturer()});
    return out;
}
} // namespace

void setSource(Source source)
{
    sourceOverride() = std::move(source);
}

QList<SerialPortEntry> available(const QString &configuredName)
{
    QList<SerialPortEntry> ports = sourceOverride() ? sourceOverride()() : systemPorts();
    if (configuredName.startsWith(QLatin1Char('/')) && QFileInfo::exists(configuredName)) {
        bool listed = false;
        for (const SerialPortEntry &p : qAsConst(ports))
            listed = listed || p.systemLocation == configuredName;
        if (!listed)
            ports.append(SerialPortEntry{QFileInfo(configuredName).fileName(), configuredName, QString()});
    }
    return ports;
}

bool pick(const QList<SerialPortEntry> &ports, const QString &name, const QString &manufacturer,
          SerialPortEntry *found)
{
    bool any = false;
    for (const SerialPortEntry &p : ports) {
        const bool match = name.isEmpty()
                               ? (!manufacturer.isEmpty() && p.manufacturer == manufacturer)
                               : p.systemLocation.endsWith(name, Qt::CaseSensitive);
        if (match) {
            any = true;
            if (found)
                *found = p;
        }
    }
    return any;
}

bool deviceGone(QSerialPort *port)
{
    if (!port || !port->isOpen())
        return false;
#ifdef Q_OS_UNIX
    pollfd pfd{};
    pfd.fd = int(port->handle());
    pfd.events = POLLIN;
    if (pfd.fd < 0)
        return true;
    if (::poll(&pfd, 1, 0) < 0)
        return false;
    return (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return false;
#endif
}

} // namespace SerialPortList
