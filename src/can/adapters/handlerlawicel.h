#pragma once
#include "can/adapters/canserialadapter.h"

// Driver of a Lawicel CANUSB adapter (SLCAN): commands and frames as text lines
// ended by a carriage return; extended frames as "T" + 8 identifier digits +
// length digit + data digits.
class HandlerLawicel : public CanSerialAdapter
{
    Q_OBJECT
public:
    static constexpr int ReadTimeoutMs = 1000;
    static constexpr int StatusIntervalMs = 1000;

    explicit HandlerLawicel(const QString &portName, QObject *parent = nullptr);
    ~HandlerLawicel() override;

    bool openSerial(const SerialPortEntry &entry) { return CanSerialAdapter::openSerial(entry); }
    void writeFrameLine(const QByteArray &image);
    // The 12-byte frame image (identifier least significant byte first) of a
    // "T" line with length code 8, or an empty array.
    static QByteArray parseFrameLine(const QByteArray &line);

    QTimer *readTimeoutTimer() const { return m_readTimeout; }
    QTimer *statusTimer() const { return m_statusTimer; }

public slots:
    void onMessageTransmitCan(QCanMsg msg) override;
    void onReadyRead() override;
    void onReadyReadTimeout();
    void checkError();

protected:
    void initialiseAdapter() override;
    void afterOpen() override;
    void handleLine(const QByteArray &line) override;
    QByteArray keepAsTail(const QByteArray &piece) const override;

private:
    QTimer *m_readTimeout;
    QTimer *m_statusTimer;
};
