#include "cantools/ui/dialogkavrifactorysettings.h"

DialogKavriFactorySettings::DialogKavriFactorySettings(CanHandler *can, QWidget *parent, const QString &unitName, bool enhanced, bool showWait)
    : NotAvailableDialog(tr("KAVRI Factory settings"), parent), m_can(can), m_unitName(unitName), m_enhanced(enhanced), m_showWait(showWait)
{
}

void DialogKavriFactorySettings::valueUpdateTriggered(const CanZvkFactoryRegister *reg)
{
    m_fills.append(reg);
}
