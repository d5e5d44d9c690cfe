#pragma once
#include "core/qcanmsg.h"
#include "formats/chunkfile.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Writes a firmware image to a node of the unit's CAN bus, tunnelled over
// the Bluetooth line as "T"/"t" lines.
// This build only has the shape the link routes lines to: it ignores every
// line, starts nothing and stays idle (state 0).
class BtCanFirmwaredownload : public QObject
{
    Q_OBJECT
public:
    explicit BtCanFirmwaredownload(QObject *parent = nullptr);
    ~BtCanFirmwaredownload() override;

    int state() const { return m_state; }

signals:
    void sigCanMsg(QCanMsg msg);
    void sigDownloadStatus(QString str, int progress);

public slots:
    void writeFirmware(qbbchunks fw, ushort unit_TA);
    void recCanMsg(QCanMsg msg);

private:
    int m_state = 0;
};
