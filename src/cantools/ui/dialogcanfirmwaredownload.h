#pragma once
#include "cantools/canfirmwarework.h"

#include <QDialog>
#include <QMutex>
#include <QString>
#include <QTimer>

class CanHandler;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// What every firmware update dialog shows the same way, CAN or Bluetooth.
namespace firmwaredialog {
// The bold "do not turn off" notice, wrapped to the dialog's width.
QLabel *newWarningLabel(QWidget *parent);
// 0-100, empty and greyed until a run starts.
QProgressBar *newProgressBar(QWidget *parent);
// Asks whether to stop the update in progress; true for Yes.
bool askStopRun(QWidget *parent);
} // namespace firmwaredialog

// Writes the images of one firmware package into the units on the CAN bus
// (or into one kind of unit, forced_cmd), item by item through the CAN
// object's download engine. Callers build it on the stack, set the package
// path (and the forced command), hold the register task around exec() and
// show m_resultText afterwards; the run starts by itself once exec() runs.
//
// A run that ends with every item written closes the dialog by itself; a
// failed run stays open and names the units left without a new image, until
// the user closes it (failed() tells the caller). Closing a running update
// asks first and stops the engine before exec() returns.
class DialogCanFirmwareDownload : public QDialog
{
    Q_OBJECT
public:
    explicit DialogCanFirmwareDownload(CanHandler *can, QWidget *parent = nullptr,
                                       const CanFirmwareTiming &timing = CanFirmwareTiming());
    ~DialogCanFirmwareDownload() override;

    // Set by the caller before exec().
    QString m_packagePath;
    int forced_cmd = FW_BUS;
    // The run's last result line, for the caller's status bar.
    QString m_resultText;
    CanHandler *m_can;

    // The last run ended without every item written, or was stopped.
    bool failed() const { return m_work.failed(); }
    bool running() const { return m_running; }
    const CanFirmwareWork &work() const { return m_work; }

    QLabel *headingLabel() const { return m_heading; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *engineLabel() const { return m_engineStatus; }
    QProgressBar *progressBar() const { return m_progress; }
    QPushButton *updateButton() const { return m_update; }
    QPushButton *doneButton() const { return m_done; }

public slots:
    void handleStatusInfo(QString text, int progress);
    void on_download();
    void on_quit();
    void on_stop(bool done);
    void updateVersionHeader();
    void task();
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    int enginePercent();
    void stopRun();

    CanFirmwareTiming m_timing;
    CanHandlerFirmwareWriter *m_writer = nullptr;
    CanFirmwareWork m_work;
    QMutex m_mutex;
    int m_enginePercent = 0;
    bool m_running = false;
    bool m_asking = false;
    bool m_closed = false; // closed before its start came round: no run
    QTimer m_taskTimer;

    QLabel *m_heading;
    QLabel *m_warning;
    QLabel *m_status;
    QLabel *m_engineStatus;
    QProgressBar *m_progress;
    QPushButton *m_update;
    QPushButton *m_done;
};
