#pragma once
#include <QString>

class QGridLayout;
class QGroupBox;
class QLabel;
class QPixmap;
class QProgressBar;
class QPushButton;
class QWidget;
class mQLabel;

// The widgets of one unit box on a status page: group box, picture, text
// and (battery, tanks) a bar.
struct UnitBoxWidgets
{
    QGroupBox *box = nullptr;
    QLabel *icon = nullptr;
    mQLabel *text = nullptr;
    QProgressBar *bar = nullptr;
    int picture = -1; // index shown from the box's picture table
    // The picture a box gets when it is first shown: most boxes stay hidden
    // until a unit answers, so the page's first frame reads none of them.
    QString pendingPicture;
};

// Gives the icon its pending picture, once; call it before showing the box.
void showPendingPicture(UnitBoxWidgets &u);
// Shows the picture the unit's values chose (index into the box's picture
// table, path its file) in place of the box's own, shown or pending.
void showChosenPicture(UnitBoxWidgets &u, int index, const char *path);

// Sets a label's text and lets it grow to the text's height; an unchanged
// text costs no relayout.
void setFittedLabelText(QLabel *label, const QString &text);

// The hidden, empty bar under a unit box's text (row 1, column 1).
QProgressBar *addUnitBoxBar(QGroupBox *box, QGridLayout *grid);

// Shows a battery picture (0 none .. 5 black) in the box's icon; the same
// index again, or one outside the table, keeps what it shows.
void showBatteryPicture(UnitBoxWidgets &u, int index);

// The connect row of a status page's frame: the link's symbol and the open
// and close buttons, with the status line below it.
struct LinkControls
{
    QPushButton *open = nullptr;
    QPushButton *close = nullptr;
    mQLabel *header = nullptr;
};
LinkControls addLinkControls(QWidget *frame, const QPixmap &symbol, const QString &openText,
                             const QString &closeText);
