#pragma once
// Drives the modal dialogs and message boxes that code under test opens with
// exec(): each new modal widget is handed, on the event loop, to the next
// queued handler. A modal widget nobody expected is rejected and recorded, so
// a test fails instead of hanging.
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

} // namespace testsupport
