#pragma once
#include "store/logdownloadplan.h"

#include <QDialog>
#include <QMutex>
#include <QString>

class QLabel;
class QProgressBar;
class QTimer;

// The view both dive log download dialogs share: it shows the run's texts and
// progress and re-arms the tick with the period each step returns; the run's
// steps are its own.
class LogDownloadDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LogDownloadDialog(QWidget *parent = nullptr);
    ~LogDownloadDialog() override;

    // Empty until the run ends; the caller shows it in the status bar.
    QString m_resultText;

    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_detail = nullptr;
    QLabel *m_elapsed = nullptr;
    QTimer *m_tick = nullptr;

public slots:
    void handleDownloadTick();
    void handleScanProgressInfo(QString info);
    void handleStatusInfo(QString text, int progress);

protected:
    // Lays the view out, with heading (if any) on top, and starts stepping
    // run, which must outlive the dialog's timer.
    void startRun(LogDownloadRun &run, QLabel *heading = nullptr);

private:
    LogDownloadRun *m_run = nullptr;
    QMutex m_mutex;
};
