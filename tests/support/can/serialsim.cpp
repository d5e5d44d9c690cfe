#include "serialsim.h"

#include "can/adapters/handlerbt.h"
#include "can/adapters/handlerdaxo.h"
#include "can/adapters/handlerlawicel.h"
#include "core/crc.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

bool fireProbeTimer(CanSerialAdapter *driver)
{
    QTimer *t = driver ? driver->probeTimer() : nullptr;
    if (!t || !t->isActive() || !t->isSingleShot() || t->interval() != 2000)
        return false;
    t->stop();
    return QMetaObject::invokeMethod(t, "timeout");
}

// ---- SerialAdapterPeer ----

namespace {
bool isSlcanFrameLine(const QByteArray &line)
{
    return line.size() == 26 && line[0] == 'T' && line[9] == '8';
}
} // namespace

SerialAdapterPeer::SerialAdapterPeer(Mode mode, QObject *parent)
    : SerialPeer(mode == Slcan ? '\r' : '\n', parent), m_mode(mode)
{
    QCanMsg::registerMetaType();
}

SerialAdapterPeer::~SerialAdapterPeer()
{
    // The port's thread calls immediateAnswer until the port is closed.
    close();
}

QByteArray SerialAdapterPeer::lineFor(Mode mode, const QCanMsg &msg)
{
    switch (mode) {
    case Daxo:
        return '[' + msg.toBytesLE().toHex() + "]\n";
    case Slcan: {
        QByteArray line = QByteArray("T") + QByteArray::number(msg.id, 16).rightJustified(8, '0').toUpper() + '8';
        for (uint8_t b : msg.data)
            line += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
        return line + '\r';
    }
    case Bluetooth:
        break;
    }
    QByteArray image = msg.toBytesBE();
    image.append(char(crc8(0, image)));
    return 't' + image.toHex() + "\r\n";
}

void SerialAdapterPeer::sendToTool(QCanMsg msg)
{
    sendRaw(lineFor(m_mode, msg));
}

void SerialAdapterPeer::sendFramesToTool(const QList<QCanMsg> &msgs)
{
    QByteArray bytes;
    for (const QCanMsg &m : msgs)
        bytes += lineFor(m_mode, m);
    if (!bytes.isEmpty())
        sendRaw(bytes);
}

QByteArray SerialAdapterPeer::immediateAnswer(const QByteArray &line) const
{
    if (m_mode == Daxo)
        return !line.startsWith('[') && line.contains("RESET") ? QByteArray("OK\n") : QByteArray();
    if (m_mode != Slcan)
        return QByteArray();
    if (isSlcanFrameLine(line))
        return "Z\r";
    switch (line[0]) {
    case 'V': return "V1013\r";
    case 'N': return "NA123\r";
    case 'F': return "F00\r";
    default: return "\r";
    }
}

void SerialAdapterPeer::lineFromTool(const QByteArray &line)
{
    QCanMsg msg;
    bool isFrame = false;
    if (m_mode == Daxo) {
        if (line.indexOf('[') == 0 && line.indexOf(']') == 25) {
            const QByteArray image = QByteArray::fromHex(line.mid(1, 24));
            msg.id = quint32(quint8(image[0])) | quint32(quint8(image[1])) << 8
                     | quint32(quint8(image[2])) << 16 | quint32(quint8(image[3])) << 24;
            for (int i = 0; i < 8; ++i)
                msg.data[i] = quint8(image[4 + i]);
            isFrame = true;
        }
    } else if (m_mode == Slcan) {
        if (isSlcanFrameLine(line)) {
            bool ok = false;
            msg.id = line.mid(1, 8).toUInt(&ok, 16);
            for (int i = 0; i < 8; ++i)
                msg.data[i] = quint8(line.mid(10 + 2 * i, 2).toUInt(nullptr, 16));
            isFrame = ok;
        }
    } else {
        const QByteArray image = QByteArray::fromHex(line.mid(1));
        if (line[0] == 'T' && image.size() == 13 && quint8(image[12]) == crc8(0, image.left(12))) {
            msg.id = quint32(quint8(image[0])) << 24 | quint32(quint8(image[1])) << 16
                     | quint32(quint8(image[2])) << 8 | quint32(quint8(image[3]));
            for (int i = 0; i < 8; ++i)
                msg.data[i] = quint8(image[4 + i]);
            isFrame = true;
        }
    }
    if (isFrame) {
        frames.append(msg);
        emit frameFromTool(msg);
    } else {
        textLines.append(line);
    }
}

std::unique_ptr<CanSerialAdapter> makeAdapterDriver(SerialAdapterPeer::Mode mode, const QString &portName)
{
    switch (mode) {
    case SerialAdapterPeer::Daxo:
        return std::make_unique<HandlerDaxo>(portName);
    case SerialAdapterPeer::Slcan:
        return std::make_unique<HandlerLawicel>(portName);
    case SerialAdapterPeer::Bluetooth:
        break;
    }
    return std::make_unique<HandlerBt>(portName);
}

// ---- SerialSimUnit ----

SerialSimUnit::SerialSimUnit(SerialAdapterPeer::Mode mode, uint8_t node, QObject *parent)
    : QObject(parent), peer(mode), unit(node), firmware(node)
{
    connect(&peer, &SerialAdapterPeer::frameFromTool, this, &SerialSimUnit::fromTool);
    connect(&unit, &SimUnit::canMsgOut, &peer, &SerialAdapterPeer::sendToTool);
    connect(&m_presence, &QTimer::timeout, this, &SerialSimUnit::broadcastPresence);
}

void SerialSimUnit::setBroadcasting(bool on)
{
    if (on) {
        broadcastPresence();
        m_presence.start(500);
    } else {
        m_presence.stop();
    }
}

void SerialSimUnit::broadcastPresence()
{
    QCanMsg m;
    m.id = 0x0C401C00u | unit.node(); // message 28: identity and firmware version
    for (int i = 0; i < 4; ++i) {
        m.data[i] = quint8(identity >> (8 * i));
        m.data[4 + i] = quint8(firmwareVersion >> (8 * i));
    }
    peer.sendToTool(m);
}

void SerialSimUnit::fromTool(const QCanMsg &msg)
{
    // The download announcement (message 0xFFF at priority 5) puts the unit
    // into its loader; the finish command brings it back.
    if (msg.id == 0x144FFFFEu)
        firmwareMode = true;
    if (firmwareMode) {
        const int before = firmware.finishRequests;
        const auto replies = firmware.handle(msg);
        for (const QCanMsg &r : replies)
            peer.sendToTool(r);
        if (firmware.finishRequests != before && !firmware.blockCounters.isEmpty())
            firmwareMode = false;
        return;
    }
    unit.receiveCanMsg(msg);
}
