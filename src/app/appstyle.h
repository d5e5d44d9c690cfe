#pragma once
#include <QProxyStyle>

// The program's look: Fusion. Only the extension arrows of the menu bar and
// the toolbars are read here, straight from the toolkit's own PNG files: the
// toolkit reads them through a probe that loads every image plugin on the
// machine, and every window shows such a bar before its first frame.
class AppStyle : public QProxyStyle
{
public:
    AppStyle();
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
