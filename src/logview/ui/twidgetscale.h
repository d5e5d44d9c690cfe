#pragma once

#include "logview/graphscale.h"

#include <QWidget>

// A widget holding the linear transform of both axes between data values and
// its pixels. The arithmetic lives in GraphScale; this adds the widget's size.
class tWidgetScale : public QWidget, public virtual GraphScale
{
    Q_OBJECT
public:
    explicit tWidgetScale(QWidget *parent = nullptr);
    ~tWidgetScale() override;

    // Fit the scales to the widget's current width and height.
    void fitXScale();
    void fitYScale();
};
