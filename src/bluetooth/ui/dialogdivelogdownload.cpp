#include "bluetooth/ui/dialogdivelogdownload.h"

DialogDivelogDownload::DialogDivelogDownload(BtHandler *bt, QWidget *parent)
    : NotAvailableDialog(tr("Dive log download"), parent), m_bt(bt)
{
}
