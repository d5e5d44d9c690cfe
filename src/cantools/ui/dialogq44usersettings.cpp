#include "cantools/ui/dialogq44usersettings.h"

DialogQ44UserSettings::DialogQ44UserSettings(CanHandler *can, QWidget *parent, bool enhanced, bool unused, bool showWait)
    : NotAvailableDialog(tr("Q44-PMIC settings"), parent), m_can(can), m_enhanced(enhanced), m_unused(unused), m_showWait(showWait)
{
}

void DialogQ44UserSettings::valueUpdateTriggered(const CanQ44Registers *reg)
{
    m_fills.append(reg);
}

void DialogQ44UserSettings::update_capp_qx_hvr_adc(const CanMessage *msg)
{
    m_adcUpdates.append(msg);
}
