#pragma once
#include <QProxyStyle>

// The program's look: Fusion. Only the extension arrows of the menu bar and
// the toolbars come from here: the toolkit's own PNG files, read as PNG by
// name when an arrow is first drawn. The toolkit reads them at once, through
// a probe that loads every image plugin on the machine, for every bar made
// before the first frame, though an arrow shows only on a bar out of room.
class AppStyle : public QProxyStyle
{
public:
    AppStyle();
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
