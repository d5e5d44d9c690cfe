#include "cantools/ui/dialogsnibusersettings.h"

DialogSnibUserSettings::DialogSnibUserSettings(int, CanHandler *, QWidget *parent, bool, bool)
    : NotAvailableDialog(tr("SNIB settings"), parent)
{
}

void DialogSnibUserSettings::valueUpdateTriggered(const CanSnibRegister *)
{
}
