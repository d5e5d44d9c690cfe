#include "cantools/ui/dialogcanfirmwaredownload.h"

DialogCanFirmwareDownload::DialogCanFirmwareDownload(CanHandler *can, QWidget *parent)
    : NotAvailableDialog(tr("CAN Firmware update"), parent), m_can(can)
{
}
