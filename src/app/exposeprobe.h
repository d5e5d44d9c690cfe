#pragma once
#include <QObject>
#include <QString>

class QWidget;

// Marks the moment a window is first on screen: writes the monotonic clock in
// nanoseconds to a file (through a temporary name, so a reader never sees half
// a number). Used to time the start-up from outside the program.
class ExposeProbe : public QObject
{
public:
    static constexpr const char *Variable = "DORVANIK_EXPOSE_PROBE";

    // Watches window when the variable names a file; otherwise does nothing.
    static void installFromEnvironment(QWidget *window);
    ExposeProbe(QWidget *window, const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_path;
    bool m_done = false;
};
