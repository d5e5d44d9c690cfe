#pragma once
#include "app/widgets/notavailabledialog.h"

// Stand-in until the unit tool is built: says that it is not available yet.
class DialogUserSettings : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogUserSettings(QWidget *parent, bool enhanced, quint32 blValue);
};
