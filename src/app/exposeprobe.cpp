#include "app/exposeprobe.h"

#include <QEvent>
#include <QFile>
#include <QWidget>
#include <QWindow>

#include <chrono>

void ExposeProbe::installFromEnvironment(QWidget *window)
{
    const QString path = qEnvironmentVariable(Variable);
    if (!path.isEmpty())
        new ExposeProbe(window, path);
}

ExposeProbe::ExposeProbe(QWidget *window, const QString &path)
    : QObject(window), m_path(path)
{
    window->winId();  // makes the native window, so its expose events can be watched
    window->windowHandle()->installEventFilter(this);
}

bool ExposeProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_done && event->type() == QEvent::Expose) {
        auto *w = qobject_cast<QWindow *>(watched);
        if (w && w->isExposed()) {
            m_done = true;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
            const QString tmp = m_path + QStringLiteral(".tmp");
            QFile f(tmp);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                f.write(QByteArray::number(qlonglong(ns)));
                f.close();
                QFile::remove(m_path);
                QFile::rename(tmp, m_path);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
