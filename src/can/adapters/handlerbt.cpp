#include "can/adapters/handlerbt.h"

#include "can/adapters/canlinecodec.h"

HandlerBt::HandlerBt(const QString &portName, QObject *parent)
    : CanSerialAdapter(portName,
                       Traits{'\n', QString(), QStringLiteral("Bluetooth port open : "), false,
                              QSerialPort::HardwareControl},
                       parent)
{
}

void HandlerBt::onMessageTransmitCan(QCanMsg msg)
{
    if (isOpen())
        write(CanLineCodec().canFrameToLine(msg));
}

void HandlerBt::handleLine(const QByteArray &line)
{
    if (line.isEmpty())
        return;
    if (line.at(0) == 't') {
        // A line that fails its checksum comes out as the all-zero frame, which
        // the receiver drops as a frame of no class.
        emit onMessageReceivedCan(CanLineCodec().canFrameFromLine(line));
        return;
    }
    emit onMessageReceivedText(line);
}
