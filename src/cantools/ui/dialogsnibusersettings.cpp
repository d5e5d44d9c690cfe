#include "cantools/ui/dialogsnibusersettings.h"

DialogSnibUserSettings::DialogSnibUserSettings(int podIndex, CanHandler *can, QWidget *parent, bool enhanced, bool showWait)
    : NotAvailableDialog(tr("SNIB settings"), parent), m_podIndex(podIndex), m_can(can), m_enhanced(enhanced), m_showWait(showWait)
{
}

void DialogSnibUserSettings::valueUpdateTriggered(const CanSnibRegister *reg)
{
    m_fills.append(reg);
}
