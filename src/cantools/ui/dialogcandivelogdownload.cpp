#include "cantools/ui/dialogcandivelogdownload.h"

#include "can/canhandler.h"

#include <QLabel>

DialogCanDivelogDownload::DialogCanDivelogDownload(CanHandler *can, bool q44, quint32 serial, quint8 node,
                                                   const QString &logFolder, QWidget *parent,
                                                   CanLogDownload::Timing timing)
    : LogDownloadDialog(parent), m_can(can), m_q44(q44), m_serial(serial), m_node(node), m_logFolder(logFolder),
      m_download(can, q44, serial, node, logFolder, timing)
{
    m_heading = new QLabel(q44 ? QString::asprintf("Q44-%d (0x%02X) redbox download...", int(serial), node)
                               : QString::asprintf("rb%08X (0x%02X) redbox download...", serial, node),
                           this);
    startRun(m_download, m_heading);
    if (can)
        connect(can, &CanHandler::sigDownloadStatus, this, &DialogCanDivelogDownload::handleStatusInfo);
}

DialogCanDivelogDownload::~DialogCanDivelogDownload() = default;
