#include "logview/ui/twidgetscale.h"

tWidgetScale::tWidgetScale(QWidget *parent)
    : QWidget(parent)
{
}

tWidgetScale::~tWidgetScale() = default;

void tWidgetScale::fitXScale()
{
    fitXScaleTo(geometry().width());
}

void tWidgetScale::fitYScale()
{
    fitYScaleTo(geometry().height());
}
