#include "cantools/ui/dialogkavrifactorysettings.h"

DialogKavriFactorySettings::DialogKavriFactorySettings(CanHandler *, QWidget *parent, const QString &, bool, bool)
    : NotAvailableDialog(tr("KAVRI Factory Settings"), parent)
{
}

void DialogKavriFactorySettings::valueUpdateTriggered(const CanZvkFactoryRegister *)
{
}
