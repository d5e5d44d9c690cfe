#include "can/adapters/canserialadapter.h"

CanSerialAdapter::CanSerialAdapter(const QString &portName, const Traits &traits, QObject *parent)
    : QObject(parent), m_portName(portName), m_traits(traits), m_pollTimer(this)
{
    QCanMsg::registerMetaType();
    QTimer::singleShot(FirstProbeMs, this, &CanSerialAdapter::probeForSerial);
    // The poll reads even when the port's readyRead was missed, e.g. while its
    // signals were blocked during opening. As a member it dies with the driver.
    connect(&m_pollTimer, &QTimer::timeout, this, &CanSerialAdapter::onReadyRead);
    m_pollTimer.start(PollIntervalMs);
}

CanSerialAdapter::~CanSerialAdapter()
{
    emit sigPortStatusText(QStringLiteral("Closed"));
    m_pollTimer.stop();
    if (m_probeTimer)
        m_probeTimer->stop();
    if (m_port) {
        // The wait below also reads, and what it reads would go to a driver
        // whose own part is already destroyed.
        disconnect(m_port, nullptr, this, nullptr);
        if (m_port->isOpen()) {
            // Let the last frames reach the adapter; with nothing pending the
            // wait would only hold up the closing for its whole second.
            if (m_port->bytesToWrite() > 0)
                m_port->waitForBytesWritten(1000);
            m_port->close();
        }
        delete m_port;
        m_port = nullptr;
    }
}

bool CanSerialAdapter::isOpen() const
{
    return m_port && m_port->isOpen();
}

void CanSerialAdapter::onMessageTransmitText(QByteArray msg)
{
    write(msg);
}

void CanSerialAdapter::write(const QByteArray &bytes)
{
    if (isOpen())
        m_port->write(bytes);
}

void CanSerialAdapter::probeForSerial()
{
    if (isOpen())
        return;
    emit sigPortStatusText(QStringLiteral("Scan after port"));
    SerialPortEntry entry;
    const bool found = SerialPortList::pick(SerialPortList::available(m_portName), m_portName,
                                            m_traits.manufacturer, &entry);
    if (found && openSerial(entry))
        return;
    startProbeTimer();
}

void CanSerialAdapter::startProbeTimer()
{
    if (!m_probeTimer) {
        m_probeTimer = new QTimer(this);
        m_probeTimer->setSingleShot(true);
        m_probeTimer->setInterval(ProbeIntervalMs);
        connect(m_probeTimer, &QTimer::timeout, this, &CanSerialAdapter::probeForSerial);
    }
    if (!m_probeTimer->isActive())
        m_probeTimer->start();
}

bool CanSerialAdapter::openSerial(const SerialPortEntry &entry)
{
    delete m_port;
    m_port = new QSerialPort(this);
    m_port->setPortName(entry.systemLocation);
    if (m_traits.clearErrorBeforeOpen)
        m_port->clearError();
    m_port->setReadBufferSize(0);
    if (!m_port->open(QIODevice::ReadWrite)) {
        delete m_port;
        m_port = nullptr;
        return false;
    }
    m_port->setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(m_traits.flowControl);
    connect(m_port, &QSerialPort::readyRead, this, &CanSerialAdapter::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &CanSerialAdapter::onError);

    m_port->blockSignals(true);
    discardBuffered();
    initialiseAdapter();
    m_port->blockSignals(false);
    // Whatever was cut off before opening is not the start of a line of this port.
    m_tail.clear();
    m_skipToLineEnd = false;

    afterOpen();
    emit sigPortStatusText(m_traits.openText + m_port->portName());
    onReadyRead();
    return true;
}

void CanSerialAdapter::discardBuffered()
{
    if (m_port)
        m_port->readAll();
}

void CanSerialAdapter::writeAndDiscard(const QByteArray &text, int waitMs)
{
    if (!m_port)
        return;
    m_port->write(text);
    m_port->waitForReadyRead(waitMs);
    m_port->readAll();
}

void CanSerialAdapter::onReadyRead()
{
    readPort();
}

void CanSerialAdapter::readPort()
{
    if (!isOpen())
        return;
    QSerialPort *port = m_port;
    if (port->bytesAvailable() <= 0) {
        // Whatever arrives meanwhile comes back in through readyRead.
        port->waitForReadyRead(10);
    } else {
        processReceived(port->readAll());
    }
    // A vanished device does not always raise an error of its own on Linux;
    // the poll notices it here at the latest.
    if (m_port == port && SerialPortList::deviceGone(port))
        onError(QSerialPort::ReadError);
}

void CanSerialAdapter::onError(QSerialPort::SerialPortError error)
{
    if (!m_port)
        return;
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    QString text = m_port->errorString().simplified();
    if (error == QSerialPort::ReadError) {
        // A passing read fault is ignored; a read error because the device went
        // away is the loss of the adapter and reported like one.
        if (!SerialPortList::deviceGone(m_port))
            return;
        error = QSerialPort::ResourceError;
        text = tr("The device is no longer available");
    }
    emit sigPortStatusText(QStringLiteral("Error %1 port:").arg(int(error)) + text);
    dropPort();
    startProbeTimer();
}

void CanSerialAdapter::dropPort()
{
    QSerialPort *port = m_port;
    m_port = nullptr;
    port->disconnect(this);
    if (port->isOpen())
        port->close();
    port->deleteLater();
    m_tail.clear();
    m_skipToLineEnd = false;
}

void CanSerialAdapter::processReceived(const QByteArray &bytes)
{
    const char end = m_traits.lineEnd;
    QByteArray data = m_tail + bytes;
    m_tail.clear();
    if (m_skipToLineEnd) {
        const int at = data.indexOf(end);
        if (at < 0)
            return;
        data.remove(0, at + 1);
        m_skipToLineEnd = false;
    }
    if (data.isEmpty())
        return;

    QList<QByteArray> pieces = data.split(end);
    if (!data.endsWith(end)) {
        m_tail = keepAsTail(pieces.takeLast());
        if (m_tail.size() > MaxLineLength) {
            m_tail.clear();
            m_skipToLineEnd = true;
        }
    } else {
        pieces.removeLast(); // the empty piece behind the final line end
    }
    for (const QByteArray &piece : qAsConst(pieces)) {
        if (piece.size() > MaxLineLength)
            continue;
        const QByteArray line = piece.trimmed();
        if (!line.isEmpty())
            handleLine(line);
    }
}
