#pragma once
#include "app/widgets/notavailabledialog.h"
#include "core/qcanmsg.h"

// Stand-in until the unit tool is built: says that it is not available yet.
class SimulationDialog : public NotAvailableDialog
{
    Q_OBJECT
public:
    SimulationDialog(double surfacePressureBar, QWidget *parent = nullptr);

signals:
    void transmitCan(QCanMsg msg);
};
