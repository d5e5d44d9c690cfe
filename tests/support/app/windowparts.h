#pragma once
// The main window's widgets as a user finds them: the actions, menus,
// toolbars, docks and lists by object name, the pages by their type. A
// missing one ends the test at once with its name, so a rename never turns
// into a quiet null. What has no face is in MainWindow::parts().
#include "app/mainwindow.h"

#include <QAction>
#include <QMenu>
#include <QStackedWidget>

namespace apptest {

template <class T>
T *find(const MainWindow &w, const char *name)
{
    T *found = w.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("The main window has no %s named \"%s\"", T::staticMetaObject.className(), name);
    return found;
}

// A page the window has not built yet is built first, as switching to it would.
template <class T>
T *page(MainWindow &w)
{
    w.finishStartUp();
    T *found = w.findChild<T *>();
    if (!found)
        qFatal("The main window has no page %s", T::staticMetaObject.className());
    return found;
}

inline QAction *action(const MainWindow &w, const char *name)
{
    return find<QAction>(w, name);
}

inline QMenu *menu(const MainWindow &w, const char *name)
{
    return find<QMenu>(w, name);
}

inline int currentPage(const MainWindow &w)
{
    return find<QStackedWidget>(w, "pages")->currentIndex();
}

} // namespace apptest
