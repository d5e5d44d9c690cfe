#pragma once
#include "app/widgets/notavailabledialog.h"

#include <QMap>

class CanHandler;
class CanZvkFactoryRegister;

// Stand-in until the unit tool is built: says that it is not available yet.
class DialogKavriFactorySettings : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogKavriFactorySettings(CanHandler *can, QWidget *parent, const QString &unitName, bool enhanced, bool showWait);

    // Nothing is ever changed here.
    QMap<quint32, quint32> changedRegisters() const { return {}; }

public slots:
    void valueUpdateTriggered(const CanZvkFactoryRegister *reg);
};
