#pragma once
#include "wifi/q44webthread.h"

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;

// Modal progress of the Wi-Fi redbox log download: starts the worker once it
// runs, shows its steps and closes when it is done or cancelled.
class DialogIpGetRedboxLog : public QDialog
{
    Q_OBJECT
public:
    DialogIpGetRedboxLog(QWidget *parent, const QString &folder, const QString &databasePath);
    ~DialogIpGetRedboxLog() override;

    Q44WebThread m_thread;
    // Where the logs go and which database indexes them; kept for the caller's checks.
    const QString m_logFolder;
    const QString m_databasePath;
    // What the synchronisation ended with, for the status bar; empty when
    // the dialog was closed before it ended.
    QString m_resultText;

public slots:
    void on_download();
    void progressText(const QString &str);
    void progressData(qlonglong bytesReceived, qlonglong bytesTotal);
    void progress(int curr, int tot);

private slots:
    void workerDone();

private:
    QProgressBar *m_bar = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_bytes = nullptr;
};
