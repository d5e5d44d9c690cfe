#pragma once
#include <QWidget>

// Base of the main window's pages: carries the unit system the pages print
// temperatures in.
class viewBase : public QWidget
{
    Q_OBJECT
public:
    explicit viewBase(QWidget *parent = nullptr);

    double celsiusToFahrenheit(double value) const;

    bool m_metric = true;

public slots:
    void setMetricSystem(bool metric);
};
