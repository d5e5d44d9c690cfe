#pragma once
#include "app/widgets/notavailabledialog.h"

#include <QMap>

class CanHandler;
class CanQ44Registers;
class CanMessage;

// Stand-in until the unit tool is built: says that it is not available yet.
class DialogQ44UserSettings : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogQ44UserSettings(CanHandler *can, QWidget *parent, bool enhanced, bool unused, bool showWait);

    // Nothing is ever changed here.
    QMap<quint32, quint32> changedRegisters() const { return {}; }

public slots:
    void valueUpdateTriggered(const CanQ44Registers *reg);
    void update_capp_qx_hvr_adc(const CanMessage *msg);
};
