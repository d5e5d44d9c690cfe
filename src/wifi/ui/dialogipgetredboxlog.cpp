#include "wifi/ui/dialogipgetredboxlog.h"

DialogIpGetRedboxLog::DialogIpGetRedboxLog(QWidget *parent, const QString &, const QString &)
    : NotAvailableDialog(tr("WIFI Dive log download"), parent)
{
}
