#include "wifi/ui/dialogipfirmwaredownload.h"

DialogIpFirmwareDownload::DialogIpFirmwareDownload(QWidget *parent, const QString &, const QString &, CanHandler *)
    : NotAvailableDialog(tr("Q44 update"), parent)
{
}
