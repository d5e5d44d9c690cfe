#include "support/ui/modaldriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTest>

namespace testsupport {

namespace {
const char *const HandledMark = "testsupportModalHandled";
}

ModalDriver::ModalDriver(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
    m_timer.start();
}

ModalDriver &ModalDriver::then(Handler handler)
{
    m_handlers.enqueue(std::move(handler));
    return *this;
}

void ModalDriver::poll()
{
    QWidget *w = QApplication::activeModalWidget();
    if (!w || w->property(HandledMark).toBool() || !w->isVisible())
        return;
    w->setProperty(HandledMark, true);
    seen << w->windowTitle() + QStringLiteral(" | ") + modalText(w);
    if (m_handlers.isEmpty()) {
        unexpected << seen.last();
        pressEscape()(w);
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
        return;
    }
    m_handlers.dequeue()(w);
}

QString modalText(QWidget *w)
{
    if (auto *box = qobject_cast<QMessageBox *>(w))
        return box->text();
    return w->windowTitle();
}

ModalDriver::Handler clickButton(QMessageBox::StandardButton button)
{
    return [button](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QAbstractButton *b = box ? box->button(button) : nullptr;
        if (b)
            b->click();
        else if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
    };
}

ModalDriver::Handler clickButtonText(const QString &text)
{
    return [text](QWidget *w) {
        for (QAbstractButton *b : w->findChildren<QAbstractButton *>()) {
            if (b->text() == text) {
                b->click();
                return;
            }
        }
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
    };
}

ModalDriver::Handler pressEscape()
{
    return [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); };
}

ModalDriver::Handler inspectThen(std::function<void(QWidget *)> inspect, ModalDriver::Handler answer)
{
    return [inspect, answer](QWidget *w) {
        inspect(w);
        answer(w);
    };
}

} // namespace testsupport
