#pragma once
#include "store/divelogtask.h"
#include "store/logdownloadplan.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class BtRedboxParser;

using BtLogEntry = DownloadLogEntry;

// Copies the logs of the unit on the Bluetooth link that the dive folder
// lacks (or holds shorter), through the link's redbox parser, which writes
// each log. One step per tick; the view re-arms its timer with the period
// each step returns and ends when the run is done.
class BtLogDownload : public QObject, public LogDownloadRun
{
    Q_OBJECT
public:
    // serial: the serial that identifies the unit, asked once when the run
    // starts; it finds the local copies and names the logs written (when not
    // 0). folder: where the parser writes, asked when the scan starts.
    BtLogDownload(BtRedboxParser *parser, std::function<quint32()> serial, std::function<QString()> folder,
                  Timing timing = Timing(), QObject *parent = nullptr);
    // A log still on its way is dropped, so no partial file is left behind.
    ~BtLogDownload() override;

    int tick() override;

    quint32 serial() const { return m_serial; }

private:
    // True when the unit sent nothing for the wait limit.
    bool silentTooLong();

    QPointer<BtRedboxParser> m_parser;
    std::function<quint32()> m_serialSource;
    std::function<QString()> m_folderSource;

    quint32 m_serial = 0;
    quint32 m_lastLines = 0;
};
