#include "bluetooth/ui/dialogfirmwaredownload.h"

DialogFirmwareDownload::DialogFirmwareDownload(BtHandler *bt, QWidget *parent)
    : NotAvailableDialog(tr("Firmware update"), parent), m_bt(bt)
{
}
