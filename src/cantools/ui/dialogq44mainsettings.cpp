#include "cantools/ui/dialogq44mainsettings.h"

DialogQ44MainSettings::DialogQ44MainSettings(CanHandler *can, QWidget *parent)
    : NotAvailableDialog(tr("Q44-Main settings"), parent), m_can(can)
{
}

void DialogQ44MainSettings::valueUpdateTriggered(const CanQ44MainRegisters *reg)
{
    m_fills.append(reg);
}
