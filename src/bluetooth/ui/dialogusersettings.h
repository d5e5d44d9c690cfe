#pragma once
#include "app/widgets/notavailabledialog.h"

#include <QBitArray>

// Stand-in until the unit tool is built: says that it is not available yet,
// and keeps what its caller handed it. Its record is, for now, the valid
// marks of the 21 settings fields; a test marks the fields it "edited".
class DialogUserSettings : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogUserSettings(QWidget *parent, bool enhanced, quint32 blValue);

    bool m_enhanced;
    quint32 m_blValue;
    QBitArray m_settingsValid{21};
};
