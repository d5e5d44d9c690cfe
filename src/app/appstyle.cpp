#include "app/appstyle.h"

#include "widgets/pngresource.h"

#include <QFile>
#include <QGuiApplication>
#include <QStyleFactory>
#include <QStyleOption>

#include <initializer_list>

namespace {

// The toolkit's own pictures of one icon, one per size; none when a file is
// missing.
QStringList toolkitPictures(const QString &stem, std::initializer_list<int> sizes)
{
    QStringList paths;
    for (int size : sizes) {
        const QString path = QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png").arg(stem).arg(size);
        if (!QFile::exists(path))
            return {};
        paths << path;
    }
    return paths;
}

} // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QIcon AppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    const Qt::LayoutDirection direction = option ? option->direction : QGuiApplication::layoutDirection();
    QStringList pictures;
    if (standardIcon == SP_ToolBarHorizontalExtensionButton && direction == Qt::LeftToRight)
        pictures = toolkitPictures(QStringLiteral("toolbar-ext-h"), {8, 16, 32});
    else if (standardIcon == SP_ToolBarVerticalExtensionButton)
        pictures = toolkitPictures(QStringLiteral("toolbar-ext-v"), {5, 10, 20});
    // Anything else, or pictures the toolkit no longer has: its own way.
    if (pictures.isEmpty())
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // Read only if a bar ever runs out of room and shows its arrow.
    return lazyPngIcon(pictures);
}
