#pragma once
#include "app/widgets/notavailabledialog.h"
#include "bluetooth/unitsettingsrecord.h"

class DialogUserSettings : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogUserSettings(QWidget *parent, bool enhanced, quint32 blValue);

    bool m_enhanced;
    quint32 m_blValue;
    UnitSettingsRecord m_record;
};
