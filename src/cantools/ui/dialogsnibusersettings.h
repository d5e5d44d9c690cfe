#pragma once
#include "app/widgets/notavailabledialog.h"

#include <QMap>

class CanHandler;
class CanSnibRegister;

// Stand-in until the unit tool is built: says that it is not available yet.
class DialogSnibUserSettings : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogSnibUserSettings(int podIndex, CanHandler *can, QWidget *parent, bool enhanced, bool showWait);

    // Nothing is ever changed here.
    QMap<quint32, quint32> changedRegisters() const { return {}; }

public slots:
    void valueUpdateTriggered(const CanSnibRegister *reg);
};
