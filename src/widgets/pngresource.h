#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The program's pictures are PNG files (resources or files). Reading them as
// PNG by name spares the image reader its format probe, which loads every
// image plugin on the machine the first time it runs.

// The picture at path; a null pixmap when it cannot be read as PNG.
QPixmap pngPixmap(const QString &path);

// An icon that reads its picture the first time it is drawn or measured, so
// icons that only menus show cost nothing until a menu opens.
QIcon lazyPngIcon(const QString &path);
// The same with one picture per size.
QIcon lazyPngIcon(const QStringList &paths);
