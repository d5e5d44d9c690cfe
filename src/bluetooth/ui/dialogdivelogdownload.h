#pragma once
#include "app/widgets/notavailabledialog.h"

class BtHandler;

// Stand-in until the unit tool is built: says that it is not available yet,
// and keeps what its caller handed it, so the launcher can be checked.
class DialogDivelogDownload : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogDivelogDownload(BtHandler *bt, QWidget *parent = nullptr);

    BtHandler *m_bt;
    // The summary a finished run leaves; a test sets it.
    QString m_resultText;
};
