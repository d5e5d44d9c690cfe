#pragma once
#include <QByteArray>
#include <QObject>

#include "serialportthread.h"

// The far end of a serial line, the base of every serial stand-in (USB-CAN
// adapters, the Bluetooth line, a unit's text protocol). Its port is served by
// a thread of its own, which answers command lines at once, as a real device
// does, even while the tool's driver blocks the test's thread waiting for the
// answer. Everything else happens in the thread the peer was made in: the
// bytes are recorded and each complete line is handed to lineFromTool.
class SerialPeer : public QObject
{
    Q_OBJECT
public:
    // lineEnd ends the lines the tool sends ('\n' or '\r').
    explicit SerialPeer(char lineEnd, QObject *parent = nullptr);
    ~SerialPeer() override;

    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_line.isOpen(); }

    QByteArray received; // every byte from the tool

public slots:
    void sendRaw(const QByteArray &bytes);

protected:
    // Runs in the port's thread for each line, trimmed and not empty; what it
    // returns is written back at once. It must touch no state of the peer's
    // own thread.
    virtual QByteArray immediateAnswer(const QByteArray &line) const;
    // Runs in the peer's thread for each line, trimmed and not empty.
    virtual void lineFromTool(const QByteArray &line) = 0;

private:
    void ioRead(const QByteArray &bytes);
    void fromTool(const QByteArray &bytes);

    const char m_lineEnd;
    QByteArray m_ioTail; // the port's thread only
    QByteArray m_tail;
    SerialPortThread m_line; // last: its thread stops before the tails go
};
