#include "can/adapters/handlerlawicel.h"

HandlerLawicel::HandlerLawicel(const QString &portName, QObject *parent)
    : CanSerialAdapter(portName,
                       Traits{'\r', QStringLiteral("LAWICEL"), QStringLiteral("Lawicel port open : "), false,
                              QSerialPort::NoFlowControl},
                       parent),
      m_readTimeout(new QTimer(this)), m_statusTimer(new QTimer(this))
{
    connect(m_readTimeout, &QTimer::timeout, this, &HandlerLawicel::onReadyReadTimeout);
    connect(m_statusTimer, &QTimer::timeout, this, &HandlerLawicel::checkError);
    m_statusTimer->start(StatusIntervalMs);
}

HandlerLawicel::~HandlerLawicel()
{
    m_statusTimer->stop();
    m_readTimeout->stop();
}

void HandlerLawicel::initialiseAdapter()
{
    // Close the channel (it may have been left open), bit timing 0x03/0x94,
    // no time stamps, version and serial number, open the channel. The answers
    // only tell that the adapter is alive and are not needed.
    writeAndDiscard(QByteArrayLiteral("C\rC\rC\r"), 200);
    writeAndDiscard(QByteArrayLiteral("s0394\r"), 200);
    writeAndDiscard(QByteArrayLiteral("Z0\r"), 200);
    writeAndDiscard(QByteArrayLiteral("V\r"), 200);
    writeAndDiscard(QByteArrayLiteral("N\r"), 200);
    writeAndDiscard(QByteArrayLiteral("O\r"), 200);
}

void HandlerLawicel::afterOpen()
{
    m_readTimeout->start(ReadTimeoutMs);
}

void HandlerLawicel::onReadyRead()
{
    m_readTimeout->stop();
    if (!isOpen())
        return;
    readPort();
    if (isOpen())
        m_readTimeout->start(ReadTimeoutMs);
}

void HandlerLawicel::onReadyReadTimeout()
{
    onReadyRead();
}

void HandlerLawicel::checkError()
{
    write(QByteArrayLiteral("F\r"));
}

void HandlerLawicel::onMessageTransmitCan(QCanMsg msg)
{
    writeFrameLine(msg.toBytesLE());
}

void HandlerLawicel::writeFrameLine(const QByteArray &image)
{
    if (!isOpen() || image.size() != 12)
        return;
    QByteArray id(4, '\0');
    for (int i = 0; i < 4; ++i)
        id[i] = image[3 - i];
    write('T' + id.toHex() + '8' + image.mid(4, 8).toHex() + '\r');
}

QByteArray HandlerLawicel::keepAsTail(const QByteArray &piece) const
{
    // An error answer (BEL) or DEL at the end of a chunk ends a line as soon as
    // more data arrives.
    QByteArray tail = piece;
    tail.replace('\x7f', '\r');
    tail.replace('\x07', '\r');
    return tail;
}

QByteArray HandlerLawicel::parseFrameLine(const QByteArray &line)
{
    if (line.size() <= 16 || line.at(0) != 'T' || line.at(9) != '8')
        return QByteArray();
    const QByteArray id = QByteArray::fromHex(line.mid(1, 8));
    const QByteArray data = QByteArray::fromHex(line.mid(10, 16));
    QByteArray image(4, '\0');
    for (int i = 0; i < 4; ++i)
        image[i] = i < id.size() ? id.at(id.size() - 1 - i) : '\0';
    return image + data;
}

void HandlerLawicel::handleLine(const QByteArray &line)
{
    if (line.isEmpty())
        return;
    if (line.at(0) != 'T') {
        emit onMessageReceivedText(line);
        return;
    }
    const QByteArray image = parseFrameLine(line);
    if (!image.isEmpty())
        emit onMessageReceivedCan(QCanMsg::fromBytesLE(image));
}
