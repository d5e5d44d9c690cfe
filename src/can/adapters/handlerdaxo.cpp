#include "can/adapters/handlerdaxo.h"

HandlerDaxo::HandlerDaxo(const QString &portName, QObject *parent)
    : CanSerialAdapter(portName,
                       Traits{'\n', QStringLiteral("Halvoryn"), QStringLiteral("DAXO port open : "), true,
                              QSerialPort::NoFlowControl},
                       parent)
{
}

void HandlerDaxo::initialiseAdapter()
{
    // The adapter may sit in the middle of a line or in a menu: a few line ends
    // and version queries bring it back before the reset.
    writeAndDiscard(QByteArrayLiteral("\nV\nV\nV\nRESET\n\r"), 500);
}

void HandlerDaxo::onMessageTransmitCan(QCanMsg msg)
{
    writeHexLine(msg.toBytesLE());
}

void HandlerDaxo::writeHexLine(const QByteArray &bytes)
{
    write('[' + bytes.toHex() + "]\n");
}

void HandlerDaxo::handleLine(const QByteArray &line)
{
    if (line.isEmpty())
        return;
    const int open = line.indexOf('[');
    const int close = open < 0 ? -1 : line.indexOf(']', open + 1);
    if (close < 0) {
        emit onMessageReceivedText(line);
        return;
    }
    const QByteArray image = QByteArray::fromHex(line.mid(open + 1, close - open - 1));
    emit onMessageReceivedCan(QCanMsg::fromBytesLE(image));
}
