#pragma once
#include "can/adapters/serialportlist.h"
#include "core/qcanmsg.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

// The part the three USB/Bluetooth CAN adapter drivers share: finding the
// adapter's serial port, opening it, polling it, cutting the received bytes
// into lines, and losing and finding the port again. A driver adds its opening
// sequence, its line format and its status text.
class CanSerialAdapter : public QObject
{
    Q_OBJECT
public:
    // A line that has not ended after this many bytes is no adapter line: it is
    // dropped, and so is the rest of it up to its line end.
    static constexpr int MaxLineLength = 4096;

    static constexpr int FirstProbeMs = 100;
    static constexpr int ProbeIntervalMs = 2000;
    static constexpr int PollIntervalMs = 500;

    ~CanSerialAdapter() override;

    bool isOpen() const;
    const QString &configuredPortName() const { return m_portName; }
    QSerialPort *serialPort() const { return m_port; }
    QTimer *probeTimer() const { return m_probeTimer; }
    const QByteArray &receiveTail() const { return m_tail; }

    void processReceived(const QByteArray &bytes);

signals:
    void sigPortStatusText(QString str);
    void onMessageReceivedText(QByteArray msg);
    void onMessageReceivedCan(QCanMsg msg);

public slots:
    void onMessageTransmitText(QByteArray msg);
    virtual void onMessageTransmitCan(QCanMsg msg) = 0;
    void probeForSerial();
    virtual void onReadyRead();
    void onError(QSerialPort::SerialPortError error);

protected:
    struct Traits
    {
        char lineEnd;                         // '\n' or '\r'
        QString manufacturer;                 // matched when the name is empty; empty: never
        QString openText;                     // status text before the port name
        bool clearErrorBeforeOpen;
        QSerialPort::FlowControl flowControl;
    };

    CanSerialAdapter(const QString &portName, const Traits &traits, QObject *parent);

    bool openSerial(const SerialPortEntry &entry);
    void startProbeTimer();
    void write(const QByteArray &bytes);
    // Writes text and discards whatever the adapter answers within waitMs.
    void writeAndDiscard(const QByteArray &text, int waitMs);
    void discardBuffered();
    // Reads what the port holds (or waits briefly for it) and cuts it into lines.
    void readPort();

    // Runs with the port's signals blocked, right after the port is configured.
    virtual void initialiseAdapter() {}
    virtual void afterOpen() {}
    virtual void handleLine(const QByteArray &line) = 0;
    // The unfinished last piece of a chunk before it is kept as the tail.
    virtual QByteArray keepAsTail(const QByteArray &piece) const { return piece; }

private:
    void dropPort();

    const QString m_portName;
    const Traits m_traits;
    QSerialPort *m_port = nullptr;
    QTimer *m_probeTimer = nullptr;
    QByteArray m_tail;
    bool m_skipToLineEnd = false; // inside a line that was too long
    QTimer m_pollTimer;
};
