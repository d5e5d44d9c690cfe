#pragma once
#include "app/widgets/notavailabledialog.h"

// Stand-in until the Q44 update is built: shows the two files it would use.
class DialogSelectQ44FirmwareFiles : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogSelectQ44FirmwareFiles(QString *mainImagePath, QString *packagePath, QWidget *parent = nullptr);

    QString m_mainImagePath;
    QString m_packagePath;
};
