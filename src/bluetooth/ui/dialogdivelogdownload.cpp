#include "bluetooth/ui/dialogdivelogdownload.h"

DialogDivelogDownload::DialogDivelogDownload(BtHandler *, QWidget *parent)
    : NotAvailableDialog(tr("Dive log download"), parent)
{
}
