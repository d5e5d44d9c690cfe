#pragma once
#include "bluetooth/btlogdownload.h"
#include "cantools/ui/logdownloaddialog.h"

#include <QString>

class BtHandler;
class BtRedboxParser;

// Copies the unit's logs into the dive folder over the Bluetooth link; the
// steps are BtLogDownload's, this only shows them and re-arms the tick.
class DialogDivelogDownload : public LogDownloadDialog
{
    Q_OBJECT
public:
    DialogDivelogDownload(BtHandler *bt, QWidget *parent = nullptr,
                          BtLogDownload::Timing timing = BtLogDownload::Timing());
    // Over a parser of the caller's, for a unit of the given serial whose
    // logs go to folder.
    DialogDivelogDownload(BtRedboxParser *parser, quint32 serial, const QString &folder, QWidget *parent = nullptr,
                          BtLogDownload::Timing timing = BtLogDownload::Timing());
    ~DialogDivelogDownload() override;

    BtLogDownload &download() { return m_download; }

    BtHandler *m_bt = nullptr;

private:
    BtLogDownload m_download;
};
