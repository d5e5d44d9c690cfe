#include "cantools/ui/dialogkavriusersettings.h"

DialogKavriUserSettings::DialogKavriUserSettings(CanHandler *, QWidget *parent, const QString &, bool, bool, bool)
    : NotAvailableDialog(tr("KAVRI settings"), parent)
{
}

void DialogKavriUserSettings::valueUpdateTriggered(const CanZvkRegister *)
{
}
