#pragma once
#include "app/widgets/notavailabledialog.h"

#include <QMap>

class CanHandler;
class CanQ44MainRegisters;

// Stand-in until the unit tool is built: says that it is not available yet.
class DialogQ44MainSettings : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogQ44MainSettings(CanHandler *can, QWidget *parent = nullptr);

    // Nothing is ever changed here.
    QMap<quint32, quint32> changedRegisters() const { return {}; }

public slots:
    void valueUpdateTriggered(const CanQ44MainRegisters *reg);
};
