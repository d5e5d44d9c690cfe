#include "bluetooth/ui/dialogusersettings.h"

DialogUserSettings::DialogUserSettings(QWidget *parent, bool enhanced, quint32 blValue)
    : NotAvailableDialog(tr("KAVRI settings"), parent), m_enhanced(enhanced), m_blValue(blValue)
{
}
