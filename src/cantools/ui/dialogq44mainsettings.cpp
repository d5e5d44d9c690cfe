#include "cantools/ui/dialogq44mainsettings.h"

DialogQ44MainSettings::DialogQ44MainSettings(CanHandler *, QWidget *parent)
    : NotAvailableDialog(tr("Q44-Main settings"), parent)
{
}

void DialogQ44MainSettings::valueUpdateTriggered(const CanQ44MainRegisters *)
{
}
