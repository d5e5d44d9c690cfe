#pragma once
#include "app/widgets/notavailabledialog.h"

#include <QMap>

class CanHandler;
class CanZvkRegister;

// Stand-in until the unit tool is built: says that it is not available yet.
class DialogKavriUserSettings : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogKavriUserSettings(CanHandler *can, QWidget *parent, const QString &unitName, bool enhanced, bool buhlmann, bool showWait);

    // Nothing is ever changed here.
    QMap<quint32, quint32> changedRegisters() const { return {}; }

public slots:
    void valueUpdateTriggered(const CanZvkRegister *reg);
};
