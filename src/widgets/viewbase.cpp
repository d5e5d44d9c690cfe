#include "widgets/viewbase.h"

#include "core/conversions.h"

#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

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

void viewBase::setScrolledLayout(QLayout *layout)
{
    auto *content = new QWidget;
    content->setLayout(layout);
    m_scrollArea = new QScrollArea;
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so a flowing layout wraps its
    // rows there and asks for the height those rows need.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scrollArea);
}
