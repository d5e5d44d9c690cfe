#pragma once
#include "can/adapters/canserialadapter.h"

// CAN frames over a Bluetooth virtual serial port as checksummed text lines:
// "T" lines to the unit, "t" lines from it (CanLineCodec). The port is found by
// its configured name only; there is no manufacturer to look for.
class HandlerBt : public CanSerialAdapter
{
    Q_OBJECT
public:
    explicit HandlerBt(const QString &portName, QObject *parent = nullptr);

    bool openSerial(const SerialPortEntry &entry) { return CanSerialAdapter::openSerial(entry); }

public slots:
    void onMessageTransmitCan(QCanMsg msg) override;

protected:
    void handleLine(const QByteArray &line) override;
};
