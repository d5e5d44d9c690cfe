#include "cantools/ui/dialogcanfirmwaredownload.h"

DialogCanFirmwareDownload::DialogCanFirmwareDownload(CanHandler *, QWidget *parent)
    : NotAvailableDialog(tr("CAN Firmware update"), parent)
{
}
