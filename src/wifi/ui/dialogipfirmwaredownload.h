#pragma once
#include "wifi/q44firmwareupdatethread.h"

#include <QDialog>
#include <QString>

class CanHandler;
class QLabel;
class QProgressBar;

// Modal progress of the Q44 system update: runs the update worker, shows its
// steps, flashes the power board with the CAN firmware dialog when the worker
// asks for it, asks the serial-number question, and closes when the worker is
// done or the user cancels.
class DialogIpFirmwareDownload : public QDialog
{
    Q_OBJECT
public:
    DialogIpFirmwareDownload(QWidget *parent, const QString &mainFile, const QString &pmicFile, CanHandler *can);
    ~DialogIpFirmwareDownload() override;

    // Kept for the caller's checks.
    const QString m_mainFile;
    const QString m_pmicFile;
    CanHandler *const m_can;
    // Declared after the paths: destroyed (and so stopped) before them.
    Q44FirmwareUpdateThread m_thread;

public slots:
    void on_download();
    void progressText(const QString &str);
    void progress(int curr, int tot);
    void update_pmic();
    void versionDifferQuestion();

private:
    QProgressBar *m_bar = nullptr;
    QLabel *m_status = nullptr;
};
