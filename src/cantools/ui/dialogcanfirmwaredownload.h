#pragma once
#include "app/widgets/notavailabledialog.h"

class CanHandler;

// Stand-in until the unit tool is built: says that it is not available yet,
// and keeps what its caller handed it, so the launcher can be checked.
class DialogCanFirmwareDownload : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogCanFirmwareDownload(CanHandler *can, QWidget *parent = nullptr);

    CanHandler *m_can;
    QString m_packagePath;
    int forced_cmd = 0;
    // The summary a finished run leaves; a test sets it.
    QString m_resultText;
};
