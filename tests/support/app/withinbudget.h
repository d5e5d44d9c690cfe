#pragma once
// A road of the window driven within a time budget, so that one that went
// wrong fails instead of hanging.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace apptest {

// Runs launch (which returns when the user's action is over) within
// budgetMs; false when it stalled: its dialogs are then closed, answering
// Yes to a question (a run asked to stop asks whether to).
inline bool withinBudget(int budgetMs, const std::function<void()> &launch)
{
    bool stalled = false;
    QTimer closer;
    closer.setInterval(100);
    QObject::connect(&closer, &QTimer::timeout, [] {
        QWidget *top = QApplication::activeModalWidget();
        auto *box = qobject_cast<QMessageBox *>(top);
        if (box && box->button(QMessageBox::Yes))
            box->button(QMessageBox::Yes)->click();
        else if (auto *d = qobject_cast<QDialog *>(top))
            d->reject();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        stalled = true;
        closer.start();
    });
    watchdog.start(budgetMs);
    launch();
    return !stalled;
}

} // namespace apptest
