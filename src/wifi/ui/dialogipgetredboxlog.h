#pragma once
#include "app/widgets/notavailabledialog.h"

// Stand-in until the unit tool is built: says that it is not available yet,
// and keeps what its caller handed it, so the launcher can be checked.
class DialogIpGetRedboxLog : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogIpGetRedboxLog(QWidget *parent, const QString &logFolder, const QString &databasePath);

    QString m_logFolder;
    QString m_databasePath;
};
