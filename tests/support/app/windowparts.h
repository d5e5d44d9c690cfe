#pragma once
// The main window's widgets as a user finds them: the actions, menus,
// toolbars, docks and lists by object name, the pages by their type. A
// missing one ends the test at once with its name, so a rename never turns
// into a quiet null. What has no face is in MainWindow::parts().
#include "app/mainwindow.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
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

// An entry of a menu that has no name of its own (the forced firmware kinds),
// by its text, in the menu or its submenus; null when there is none.
inline QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->menu()) {
            if (QAction *inner = entry(a->menu(), text))
                return inner;
        } else if (a->text() == text) {
            return a;
        }
    }
    return nullptr;
}

// A push button of a dialog or page, by its text; null when there is none.
inline QPushButton *button(QWidget *in, const QString &text)
{
    for (QPushButton *b : in->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace apptest
