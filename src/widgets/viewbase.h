#pragma once
#include <QWidget>

class QLayout;
class QScrollArea;

// Base of the main window's pages: carries the unit system the pages print
// temperatures in, and lets a page scroll what does not fit the window.
class viewBase : public QWidget
{
    Q_OBJECT
public:
    explicit viewBase(QWidget *parent = nullptr);

    double celsiusToFahrenheit(double value) const;

    // Lays the page out with layout inside a frameless scroll area that fills
    // the page: as long as everything fits, the page looks as if the layout
    // were its own; when it does not (many units, a small window, the docks
    // taking their share), scroll bars reach the rest.
    void setScrolledLayout(QLayout *layout);
    // Null until setScrolledLayout.
    QScrollArea *scrollArea() const { return m_scrollArea; }

    bool m_metric = true;

public slots:
    void setMetricSystem(bool metric);

private:
    QScrollArea *m_scrollArea = nullptr;
};
