#include "serialpeer.h"

#include <QList>
#include <QSerialPort>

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

SerialPeer::SerialPeer(char lineEnd, QObject *parent) : QObject(parent), m_lineEnd(lineEnd)
{
    m_io.moveToThread(&m_ioThread);
    m_ioThread.start();
}

SerialPeer::~SerialPeer()
{
    close();
    m_ioThread.quit();
    m_ioThread.wait();
}

bool SerialPeer::open(const QString &path)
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

void SerialPeer::close()
{
    QMetaObject::invokeMethod(&m_io, [this] { ioClose(); }, Qt::BlockingQueuedConnection);
}

void SerialPeer::ioClose()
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

void SerialPeer::sendRaw(const QByteArray &bytes)
{
    QMetaObject::invokeMethod(
        &m_io,
        [this, bytes] {
            if (m_port && m_port->isOpen())
                m_port->write(bytes);
        },
        Qt::QueuedConnection);
}

QByteArray SerialPeer::immediateAnswer(const QByteArray &) const
{
    return QByteArray();
}

void SerialPeer::ioRead()
{
    if (!m_port)
        return;
    const QByteArray bytes = m_port->readAll();
    if (bytes.isEmpty())
        return;
    m_ioTail += bytes;
    for (const QByteArray &line : takeLines(m_ioTail, m_lineEnd)) {
        const QByteArray reply = immediateAnswer(line);
        if (!reply.isEmpty())
            m_port->write(reply);
    }
    QMetaObject::invokeMethod(this, [this, bytes] { fromTool(bytes); }, Qt::QueuedConnection);
}

void SerialPeer::fromTool(const QByteArray &bytes)
{
    received += bytes;
    m_tail += bytes;
    for (const QByteArray &line : takeLines(m_tail, m_lineEnd))
        lineFromTool(line);
}
