#include "cantools/ui/unitboxwidgets.h"

#include "widgets/pngresource.h"
#include "widgets/sharedwidgets.h"
#include "cantools/q44statusboxes.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

void setFittedLabelText(QLabel *label, const QString &text)
{
    if (label->text() == text)
        return;
    label->setText(text);
    const QFontMetrics fm(label->font());
    label->setMinimumHeight(qMax(fm.height(), fm.size(0, text).height()));
}

QProgressBar *addUnitBoxBar(QGroupBox *box, QGridLayout *grid)
{
    auto *bar = new QProgressBar(box);
    bar->setRange(0, 0);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(15);
    bar->hide();
    grid->addWidget(bar, 1, 1, Qt::AlignVCenter);
    return bar;
}

void showPendingPicture(UnitBoxWidgets &u)
{
    if (u.pendingPicture.isEmpty() || !u.icon)
        return;
    u.icon->setPixmap(pngPixmap(u.pendingPicture));
    u.pendingPicture.clear();
}

void showChosenPicture(UnitBoxWidgets &u, int index, const char *path)
{
    if (!u.icon)
        return;
    u.picture = index;
    // The unit's choice stands: the box's first picture, if still waiting
    // for the box to be shown, must not cover it then.
    u.pendingPicture.clear();
    u.icon->setPixmap(pngPixmap(QString::fromLatin1(path)));
}

void showBatteryPicture(UnitBoxWidgets &u, int index)
{
    if (index == u.picture || !u.icon)
        return;
    if (index >= 0 && index <= 5)
        showChosenPicture(u, index, q44page::batteryPicture(index));
    else
        u.picture = index;
}

LinkControls addLinkControls(QWidget *frame, const QPixmap &symbol, const QString &openText,
                             const QString &closeText)
{
    LinkControls c;
    auto *v = new QVBoxLayout(frame);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(frame);
    icon->setPixmap(symbol);
    icon->setAlignment(Qt::AlignCenter);
    c.open = new QPushButton(openText, frame);
    c.close = new QPushButton(closeText, frame);
    row->addWidget(icon);
    row->addWidget(c.open);
    row->addWidget(c.close);
    row->addStretch(1);
    v->addLayout(row);
    c.header = new mQLabel(frame);
    v->addWidget(c.header);
    return c;
}
