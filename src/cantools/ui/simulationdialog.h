#pragma once
#include "app/widgets/notavailabledialog.h"
#include "core/qcanmsg.h"

// Stand-in until the unit tool is built: says that it is not available yet,
// and keeps the surface pressure it was given; a test emits transmitCan.
class SimulationDialog : public NotAvailableDialog
{
    Q_OBJECT
public:
    SimulationDialog(double surfacePressureBar, QWidget *parent = nullptr);

    double m_surfacePressure;

signals:
    void transmitCan(QCanMsg msg);
};
