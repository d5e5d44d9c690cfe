#include "widgets/viewbase.h"

#include "core/conversions.h"

viewBase::viewBase(QWidget *parent)
    : QWidget(parent, Qt::WindowFlags())
{
}

double viewBase::celsiusToFahrenheit(double value) const
{
    return ::celsiusToFahrenheit(value);
}

void viewBase::setMetricSystem(bool metric)
{
    m_metric = metric;
}
