#include "cantools/ui/simulationdialog.h"

SimulationDialog::SimulationDialog(double, QWidget *parent)
    : NotAvailableDialog(tr("Depth"), parent)
{
}
