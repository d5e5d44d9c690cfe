#pragma once
#include "app/widgets/notavailabledialog.h"

// Stand-in until the unit tool is built: says that it is not available yet.
class DialogIpGetRedboxLog : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogIpGetRedboxLog(QWidget *parent, const QString &logFolder, const QString &databasePath);
};
