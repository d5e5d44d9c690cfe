#include "cantools/ui/dialogcandivelogdownload.h"

DialogCanDivelogDownload::DialogCanDivelogDownload(CanHandler *, bool, quint32, quint8, const QString &, QWidget *parent)
    : NotAvailableDialog(tr("Dive log download"), parent)
{
}
