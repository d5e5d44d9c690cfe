#include "cantools/ui/simulationdialog.h"

SimulationDialog::SimulationDialog(double surfacePressureBar, QWidget *parent)
    : NotAvailableDialog(tr("Depth"), parent), m_surfacePressure(surfacePressureBar)
{
}
