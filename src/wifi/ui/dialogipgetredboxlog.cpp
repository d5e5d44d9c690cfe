#include "wifi/ui/dialogipgetredboxlog.h"

DialogIpGetRedboxLog::DialogIpGetRedboxLog(QWidget *parent, const QString &logFolder, const QString &databasePath)
    : NotAvailableDialog(tr("WIFI Dive log download"), parent), m_logFolder(logFolder), m_databasePath(databasePath)
{
}
