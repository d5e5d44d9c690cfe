#pragma once
#include "core/qcanmsg.h"
#include "formats/chunkfile.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Writes a battery firmware image over the Bluetooth line ("BW" lines).
// This build only has the shape the link routes lines to: it ignores every
// line, starts nothing and stays idle (state 0).
class BtBatteryFirmwaredownload : public QObject
{
    Q_OBJECT
public:
    explicit BtBatteryFirmwaredownload(QObject *parent = nullptr);
    ~BtBatteryFirmwaredownload() override;

    int state() const { return m_state; }

signals:
    void sigBtCmd(QByteArray cmd);
    void sigDownloadStatus(QString str, int progress);

public slots:
    void writeFirmware(qbbchunks fw);
    void recBtString(QByteArray event);

private:
    int m_state = 0;
};
