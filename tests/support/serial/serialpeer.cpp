#include "serialpeer.h"

#include <QList>

SerialPeer::SerialPeer(char lineEnd, QObject *parent)
    : QObject(parent), m_lineEnd(lineEnd), m_line([this](const QByteArray &bytes) { ioRead(bytes); })
{
}

SerialPeer::~SerialPeer() { m_line.stop(); }

bool SerialPeer::open(const QString &path)
{
    m_line.close();
    m_ioTail.clear(); // the port's thread is idle with no port
    const bool ok = m_line.open(path);
    m_tail.clear();
    return ok;
}

void SerialPeer::close() { m_line.close(); }

void SerialPeer::sendRaw(const QByteArray &bytes) { m_line.send(bytes); }

QByteArray SerialPeer::immediateAnswer(const QByteArray &) const
{
    return QByteArray();
}

void SerialPeer::ioRead(const QByteArray &bytes)
{
    m_ioTail += bytes;
    for (const QByteArray &line : takeLines(m_ioTail, m_lineEnd)) {
        const QByteArray reply = immediateAnswer(line);
        if (!reply.isEmpty())
            m_line.write(reply);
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
