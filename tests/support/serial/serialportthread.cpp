#include "serialportthread.h"

#include <QList>
#include <QSerialPort>
#include <QTimer>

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

SerialPortThread::SerialPortThread(Reader reader) : m_reader(std::move(reader))
{
    m_io.moveToThread(&m_thread);
    m_thread.start();
}

SerialPortThread::~SerialPortThread() { stop(); }

void SerialPortThread::stop()
{
    if (!m_thread.isRunning())
        return;
    close();
    m_thread.quit();
    m_thread.wait();
}

bool SerialPortThread::open(const QString &path)
{
    bool ok = false;
    QMetaObject::invokeMethod(
        &m_io,
        [this, path, &ok] {
            ioClose();
            m_port = new QSerialPort(&m_io);
            m_port->setPortName(path);
            if (!m_port->open(QIODevice::ReadWrite)) {
                delete m_port;
                m_port = nullptr;
                return;
            }
            m_port->setBaudRate(115200);
            QObject::connect(m_port, &QSerialPort::readyRead, &m_io, [this] {
                const QByteArray bytes = m_port->readAll();
                if (!bytes.isEmpty())
                    m_reader(bytes);
            });
            QObject::connect(m_port, &QSerialPort::errorOccurred, &m_io, [this](QSerialPort::SerialPortError e) {
                // The line is gone (the pair was stopped): stop listening to it.
                if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError)
                    ioClose();
            });
            m_open = true;
            ok = true;
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

void SerialPortThread::close()
{
    if (m_thread.isRunning())
        QMetaObject::invokeMethod(&m_io, [this] { ioClose(); }, Qt::BlockingQueuedConnection);
}

void SerialPortThread::ioClose()
{
    m_open = false;
    if (!m_port)
        return;
    m_port->disconnect(&m_io);
    if (m_port->isOpen())
        m_port->close();
    m_port->deleteLater();
    m_port = nullptr;
}

void SerialPortThread::send(const QByteArray &bytes, int delayMs)
{
    QMetaObject::invokeMethod(&m_io, [this, bytes, delayMs] { write(bytes, delayMs); }, Qt::QueuedConnection);
}

void SerialPortThread::write(const QByteArray &bytes, int delayMs)
{
    const auto now = [this, bytes] {
        if (m_port && m_port->isOpen())
            m_port->write(bytes);
    };
    if (delayMs > 0)
        QTimer::singleShot(delayMs, &m_io, now);
    else
        now();
}
