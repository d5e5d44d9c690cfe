#include "cantools/ui/dialogq44usersettings.h"

DialogQ44UserSettings::DialogQ44UserSettings(CanHandler *, QWidget *parent, bool, bool, bool)
    : NotAvailableDialog(tr("Q44-PMIC settings"), parent)
{
}

void DialogQ44UserSettings::valueUpdateTriggered(const CanQ44Registers *)
{
}

void DialogQ44UserSettings::update_capp_qx_hvr_adc(const CanMessage *)
{
}
