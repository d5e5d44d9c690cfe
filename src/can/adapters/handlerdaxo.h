#pragma once
#include "can/adapters/canserialadapter.h"

// Driver of the DAXO USB-CAN adapter: one frame per line, "[" + the 12-byte
// frame image in hex (identifier least significant byte first) + "]" + "\n".
// Lines that are not frames pass through as text.
class HandlerDaxo : public CanSerialAdapter
{
    Q_OBJECT
public:
    explicit HandlerDaxo(const QString &portName, QObject *parent = nullptr);

    bool openSerial(const SerialPortEntry &entry) { return CanSerialAdapter::openSerial(entry); }
    void writeHexLine(const QByteArray &bytes);

public slots:
    void onMessageTransmitCan(QCanMsg msg) override;

protected:
    void initialiseAdapter() override;
    void handleLine(const QByteArray &line) override;
};
