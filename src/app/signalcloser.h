#pragma once
#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into an orderly end of the event loop: the handler
// only writes a byte to a pipe; the loop reads it and closes the windows, so
// the main window's destructor still saves its settings.
class SignalCloser : public QObject
{
    Q_OBJECT
public:
    explicit SignalCloser(QObject *parent = nullptr);
    ~SignalCloser() override;

    bool isInstalled() const { return m_notifier != nullptr; }
    int lastSignal() const { return m_lastSignal; }

signals:
    void signalReceived(int signum);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
    int m_lastSignal = 0;
};
