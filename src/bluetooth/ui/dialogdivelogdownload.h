#pragma once
#include "app/widgets/notavailabledialog.h"

class BtHandler;

// Stand-in until the unit tool is built: says that it is not available yet.
class DialogDivelogDownload : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogDivelogDownload(BtHandler *bt, QWidget *parent = nullptr);

    QString m_resultText;
};
