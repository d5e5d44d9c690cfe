#include "cantools/ui/dialogkavriusersettings.h"

DialogKavriUserSettings::DialogKavriUserSettings(CanHandler *can, QWidget *parent, const QString &unitName, bool enhanced, bool buhlmann, bool showWait)
    : NotAvailableDialog(tr("KAVRI settings"), parent), m_can(can), m_unitName(unitName), m_enhanced(enhanced), m_buhlmann(buhlmann), m_showWait(showWait)
{
}

void DialogKavriUserSettings::valueUpdateTriggered(const CanZvkRegister *reg)
{
    m_fills.append(reg);
}
