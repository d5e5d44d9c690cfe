#pragma once
#include "app/widgets/notavailabledialog.h"

class CanHandler;

// Stand-in until the unit tool is built: says that it is not available yet.
class DialogCanFirmwareDownload : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogCanFirmwareDownload(CanHandler *can, QWidget *parent = nullptr);

    QString m_packagePath;
    int forced_cmd = 0;
    QString m_resultText;
};
