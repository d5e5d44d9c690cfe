#pragma once
#include <QByteArray>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>

class QSerialPort;

// A serial port served by a thread of its own, so a stand-in on the far end of
// a line answers at once, as a real device does, even while the tool's driver
// blocks the test's thread waiting for the answer. Every read hands its bytes
// to the reader in the port's thread.
class SerialPortThread
{
public:
    using Reader = std::function<void(const QByteArray &bytes)>;

    explicit SerialPortThread(Reader reader);
    ~SerialPortThread();

    bool open(const QString &path); // closes the port first if it is open
    void close();
    // Closes the port and ends the thread; the reader is not called after it.
    // The owner calls it before the state its reader touches goes away.
    void stop();
    bool isOpen() const { return m_open; }

    // Any thread: queued to the port's thread, written after delayMs.
    void send(const QByteArray &bytes, int delayMs = 0);
    // Port thread only (from the reader): written now, or after delayMs.
    void write(const QByteArray &bytes, int delayMs = 0);

private:
    void ioClose();

    const Reader m_reader;
    QThread m_thread;
    QObject m_io;                  // lives in m_thread
    QSerialPort *m_port = nullptr; // m_thread only
    std::atomic<bool> m_open{false};
};

// Cuts the complete lines off the front of tail, trimmed and not empty.
QList<QByteArray> takeLines(QByteArray &tail, char end);
