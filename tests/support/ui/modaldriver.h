#pragma once
// Drives the modal dialogs and message boxes that code under test opens with
// exec(): each new modal widget is handed, on the event loop, to the next
// queued handler. A modal widget nobody expected is rejected and recorded, so
// a test fails instead of hanging.
#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace testsupport {

class ModalDriver : public QObject
{
public:
    using Handler = std::function<void(QWidget *)>;

    explicit ModalDriver(QObject *parent = nullptr);

    // Queues a handler for the next modal widget that appears.
    ModalDriver &then(Handler handler);
    int pending() const { return m_handlers.size(); }

    // Title and text of every modal widget seen, in order.
    QStringList seen;
    QStringList unexpected;

private:
    void poll();

    QQueue<Handler> m_handlers;
    QTimer m_timer;
};

// The text a message box shows, or the window title of any other dialog.
QString modalText(QWidget *w);
// Handlers for the common answers.
ModalDriver::Handler clickButton(QMessageBox::StandardButton button);
ModalDriver::Handler clickButtonText(const QString &text);
ModalDriver::Handler pressEscape();
// Runs inspect on the widget first, then answers with answer.
ModalDriver::Handler inspectThen(std::function<void(QWidget *)> inspect, ModalDriver::Handler answer);

// Runs act on the open dialog of type D, then accepts or rejects it. Any other
// modal widget is an error: it is named in a warning and rejected, so the
// test sees the road it did not expect instead of hanging on it.
template <class D>
ModalDriver::Handler onDialog(std::function<void(D *)> act, bool accept)
{
    return [act, accept](QWidget *w) {
        auto *d = qobject_cast<D *>(w);
        if (!d) {
            qWarning("unexpected modal widget %s: %s", qPrintable(w->windowTitle()), qPrintable(modalText(w)));
            if (auto *any = qobject_cast<QDialog *>(w))
                any->reject();
            return;
        }
        act(d);
        if (accept)
            d->accept();
        else
            d->reject();
    };
}

} // namespace testsupport
