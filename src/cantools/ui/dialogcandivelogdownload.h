#pragma once
#include "cantools/canlogdownload.h"
#include "cantools/ui/logdownloaddialog.h"

#include <QString>

class CanHandler;
class QLabel;

// Copies the logs of one unit into the dive folder over CAN; the steps are
// CanLogDownload's, this only shows them and re-arms the tick.
class DialogCanDivelogDownload : public LogDownloadDialog
{
    Q_OBJECT
public:
    DialogCanDivelogDownload(CanHandler *can, bool q44, quint32 serial, quint8 node, const QString &logFolder,
                             QWidget *parent = nullptr, CanLogDownload::Timing timing = CanLogDownload::Timing());
    ~DialogCanDivelogDownload() override;

    CanLogDownload &download() { return m_download; }

    // Constructor arguments as given.
    CanHandler *m_can;
    bool m_q44;
    quint32 m_serial;
    quint8 m_node;
    QString m_logFolder;

    QLabel *m_heading = nullptr;

private:
    CanLogDownload m_download;
};
