#pragma once
#include "wifi/q44firmwareupdatethread.h"

#include <QDialog>
#include <QString>

#include <functional>

class CanHandler;
class QLabel;
class QProgressBar;

// Modal progress of the Q44 system update: runs the update worker, shows its
// steps, has the power board flashed over CAN when the worker asks for it,
// asks the serial-number question, and closes when the worker is done or the
// user cancels.
class DialogIpFirmwareDownload : public QDialog
{
    Q_OBJECT
public:
    // Runs the CAN firmware dialog for one package over every unit that
    // needs it (forced command 0) and gives back its result text. The CAN
    // tools sit beside this folder, not below it, so the program hands it in.
    using CanUpdateRunner = std::function<QString(QWidget *parent, CanHandler *can, const QString &package)>;

    DialogIpFirmwareDownload(QWidget *parent, const QString &mainFile, const QString &pmicFile, CanHandler *can);
    ~DialogIpFirmwareDownload() override;

    // Set by the caller before exec(); without it the power board cannot be
    // flashed and a run that needs it ends on the error.
    CanUpdateRunner m_canUpdate;
    // How the update ended, for the status bar, once the dialog has closed:
    // done, failed with the worker's text, or cancelled.
    QString m_resultText;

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
    void done(int r) override;

private:
    bool m_finished = false;
    QString m_failure;
    QProgressBar *m_bar = nullptr;
    QLabel *m_status = nullptr;
};
