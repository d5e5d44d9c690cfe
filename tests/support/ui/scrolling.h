#pragma once
// Whether a widget deep in a page can be seen, and the scroll area that can
// bring it into view.
#include <QRect>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QWidget>

namespace testsupport {

// The nearest scroll area w sits in, or null.
inline QScrollArea *enclosingScrollArea(QWidget *w)
{
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p))
            return area;
    return nullptr;
}

// The part of w that its ancestors leave on screen, in w's coordinates
// (empty when none is): the whole rect when nothing cuts it off.
inline QRect shownPart(const QWidget *w)
{
    return w->visibleRegion().boundingRect();
}

// Scrolls area to w until w is whole in view, for a failure message what
// stood in the way otherwise. Boxes still settling (a text that grows, a
// layout pass to come) may move w after a scroll, so each round scrolls again.
inline bool scrolledIntoView(QScrollArea *area, QWidget *w, QString *why)
{
    area->ensureWidgetVisible(w);
    if (shownPart(w) == w->rect())
        return true;
    const QRect g(w->mapTo(area->widget(), QPoint(0, 0)), w->size());
    *why = QStringLiteral("%11 at %1,%2 %3x%4 in a %5x%6 content, viewport %7x%8 at %9,%10")
               .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
               .arg(area->widget()->width()).arg(area->widget()->height())
               .arg(area->viewport()->width()).arg(area->viewport()->height())
               .arg(area->horizontalScrollBar()->value()).arg(area->verticalScrollBar()->value())
               .arg(w->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
    return false;
}

} // namespace testsupport
