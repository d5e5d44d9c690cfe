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

bool waitUntil(const std::function<bool()> &done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(1);
    deadline.start(ms);
    loop.exec();
    return done();
}

bool waitForPrefix(QSignalSpy &spy, const QString &prefix, int ms)
{
    return waitUntil(
        [&spy, &prefix] {
            for (const auto &args : qAsConst(spy))
                if (args.at(0).toString().startsWith(prefix))
                    return true;
            return false;
        },
        ms);
}

bool fireProbeTimer(CanSerialAdapter *driver)
{
    QTimer *t = driver ? driver->probeTimer() : nullptr;
    if (!t || !t->isActive() || !t->isSingleShot() || t->interval() != 2000)
        return false;
    t->stop();
    return QMetaObject::invokeMethod(t, "timeout");
}

// ---- PtyPair ----

PtyPair::PtyPair(const QString &dir) : m_dir(dir)
{
    QDir().mkpath(dir);
}

PtyPair::~PtyPair()
{
    stop();
}

bool PtyPair::start(int timeoutMs)
{
    stop();
    QFile::remove(adapterPath());
    QFile::remove(unitPath());
    m_socat.start(QStringLiteral("socat"),
                  {QStringLiteral("pty,raw,echo=0,link=") + adapterPath(),
                   QStringLiteral("pty,raw,echo=0,link=") + unitPath()});
    if (!m_socat.waitForStarted(timeoutMs))
        return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (QFileInfo::exists(adapterPath()) && QFileInfo::exists(unitPath()))
            return true;
        if (m_socat.state() != QProcess::Running)
            return false;
        QThread::msleep(5); // socat creates the links within a few milliseconds
    }
    return false;
}

void PtyPair::stop()
{
    if (m_socat.state() != QProcess::NotRunning) {
        m_socat.terminate();
        if (!m_socat.waitForFinished(3000)) {
            m_socat.kill();
            m_socat.waitForFinished(3000);
        }
    }
}

bool PtyPair::running() const
{
    return m_socat.state() == QProcess::Running;
}

// ---- SerialAdapterPeer ----

namespace {
bool isSlcanFrameLine(const QByteArray &line)
{
    return line.size() == 26 && line[0] == 'T' && line[9] == '8';
}
} // namespace

SerialAdapterPeer::SerialAdapterPeer(Mode mode, QObject *parent) : QObject(parent), m_mode(mode)
{
    QCanMsg::registerMetaType();
    m_io.moveToThread(&m_ioThread);
    m_ioThread.start();
}

SerialAdapterPeer::~SerialAdapterPeer()
{
    close();
    m_ioThread.quit();
    m_ioThread.wait();
}

bool SerialAdapterPeer::open(const QString &path)
{
    bool ok = false;
    QMetaObject::invokeMethod(
        &m_io,
        [this, path, &ok] {
            ioClose();
            m_ioTail.clear();
            m_port = new QSerialPort(&m_io);
            m_port->setPortName(path);
            if (!m_port->open(QIODevice::ReadWrite)) {
                delete m_port;
                m_port = nullptr;
                return;
            }
            m_port->setBaudRate(115200);
            QObject::connect(m_port, &QSerialPort::readyRead, &m_io, [this] { ioRead(); });
            QObject::connect(m_port, &QSerialPort::errorOccurred, &m_io, [this](QSerialPort::SerialPortError e) {
                // The line is gone (the pair was stopped): stop listening to it.
                if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError)
                    ioClose();
            });
            m_portOpen = true;
            ok = true;
        },
        Qt::BlockingQueuedConnection);
    m_tail.clear();
    return ok;
}

void SerialAdapterPeer::close()
{
    QMetaObject::invokeMethod(&m_io, [this] { ioClose(); }, Qt::BlockingQueuedConnection);
}

void SerialAdapterPeer::ioClose()
{
    m_portOpen = false;
    if (!m_port)
        return;
    m_port->disconnect(&m_io);
    if (m_port->isOpen())
        m_port->close();
    m_port->deleteLater();
    m_port = nullptr;
}

void SerialAdapterPeer::sendRaw(const QByteArray &bytes)
{
    QMetaObject::invokeMethod(
        &m_io,
        [this, bytes] {
            if (m_port && m_port->isOpen())
                m_port->write(bytes);
        },
        Qt::QueuedConnection);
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

namespace {
// Cuts the complete lines off the front of tail, trimmed and not empty.
QList<QByteArray> takeLines(QByteArray &tail, char end)
{
    QList<QByteArray> lines;
    int at;
    while ((at = tail.indexOf(end)) >= 0) {
        const QByteArray line = tail.left(at).trimmed();
        tail.remove(0, at + 1);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}
} // namespace

void SerialAdapterPeer::ioRead()
{
    if (!m_port)
        return;
    const QByteArray bytes = m_port->readAll();
    if (bytes.isEmpty())
        return;
    m_ioTail += bytes;
    for (const QByteArray &line : takeLines(m_ioTail, m_mode == Slcan ? '\r' : '\n'))
        answer(line);
    QMetaObject::invokeMethod(this, [this, bytes] { fromTool(bytes); }, Qt::QueuedConnection);
}

void SerialAdapterPeer::answer(const QByteArray &line)
{
    if (m_mode == Daxo) {
        if (!line.startsWith('[') && line.contains("RESET"))
            m_port->write("OK\n");
    } else if (m_mode == Slcan) {
        if (isSlcanFrameLine(line)) {
            m_port->write("Z\r");
            return;
        }
        switch (line[0]) {
        case 'V': m_port->write("V1013\r"); break;
        case 'N': m_port->write("NA123\r"); break;
        case 'F': m_port->write("F00\r"); break;
        default: m_port->write("\r"); break;
        }
    }
}

void SerialAdapterPeer::fromTool(const QByteArray &bytes)
{
    received += bytes;
    m_tail += bytes;
    for (const QByteArray &line : takeLines(m_tail, m_mode == Slcan ? '\r' : '\n'))
        handleLine(line);
}

void SerialAdapterPeer::handleLine(const QByteArray &line)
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
