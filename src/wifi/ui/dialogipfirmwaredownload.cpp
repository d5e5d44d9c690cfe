#include "wifi/ui/dialogipfirmwaredownload.h"

DialogIpFirmwareDownload::DialogIpFirmwareDownload(QWidget *parent, const QString &mainImagePath,
                                                   const QString &packagePath, CanHandler *can)
    : NotAvailableDialog(tr("Q44 update"), parent), m_mainImagePath(mainImagePath), m_packagePath(packagePath),
      m_can(can)
{
}
