#include "bluetooth/ui/dialogusersettings.h"

DialogUserSettings::DialogUserSettings(QWidget *parent, bool, quint32)
    : NotAvailableDialog(tr("KAVRI settings"), parent)
{
}
