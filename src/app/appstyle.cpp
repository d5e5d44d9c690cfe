#include "app/appstyle.h"

#include "widgets/pngresource.h"

#include <QGuiApplication>
#include <QStyleFactory>
#include <QStyleOption>

#include <initializer_list>

namespace {

QIcon iconOfSizes(const QString &stem, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (int size : sizes)
        icon.addPixmap(pngPixmap(QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png")
                                     .arg(stem)
                                     .arg(size)));
    return icon;
}

} // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QIcon AppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    const Qt::LayoutDirection direction = option ? option->direction : QGuiApplication::layoutDirection();
    QIcon icon;
    if (standardIcon == SP_ToolBarHorizontalExtensionButton && direction == Qt::LeftToRight)
        icon = iconOfSizes(QStringLiteral("toolbar-ext-h"), {8, 16, 32});
    else if (standardIcon == SP_ToolBarVerticalExtensionButton)
        icon = iconOfSizes(QStringLiteral("toolbar-ext-v"), {5, 10, 20});
    // Pictures missing from the toolkit's resources: its own way, whatever it costs.
    if (icon.isNull() || icon.availableSizes().isEmpty())
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    return icon;
}
