#include "cantools/ui/dialogcandivelogdownload.h"

DialogCanDivelogDownload::DialogCanDivelogDownload(CanHandler *can, bool q44, quint32 serial, quint8 node,
                                                   const QString &logFolder, QWidget *parent)
    : NotAvailableDialog(tr("Dive log download"), parent), m_can(can), m_q44(q44), m_serial(serial), m_node(node),
      m_logFolder(logFolder)
{
}
