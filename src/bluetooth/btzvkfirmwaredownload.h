#pragma once
#include "core/qcanmsg.h"
#include "formats/chunkfile.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Writes a backpack firmware image over the Bluetooth line ("E"/"W" lines).
// This build only has the shape the link routes lines to: it ignores every
// line, starts nothing and stays idle (state 0).
class bt_zvk_firmwaredownload : public QObject
{
    Q_OBJECT
public:
    explicit bt_zvk_firmwaredownload(QObject *parent = nullptr);
    ~bt_zvk_firmwaredownload() override;

    int state() const { return m_state; }

signals:
    void sigBtCmd(QByteArray cmd);
    void sigDownloadStatus(QString str, int progress);

public slots:
    void writeFirmwareBtCmd(qbbchunks fw);
    void recBtString(QByteArray event);

private:
    int m_state = 0;
};
