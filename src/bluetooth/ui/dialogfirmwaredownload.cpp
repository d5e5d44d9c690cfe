#include "bluetooth/ui/dialogfirmwaredownload.h"

DialogFirmwareDownload::DialogFirmwareDownload(BtHandler *, QWidget *parent)
    : NotAvailableDialog(tr("Firmware update"), parent)
{
}
