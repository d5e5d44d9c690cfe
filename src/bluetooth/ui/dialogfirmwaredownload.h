#pragma once
#include "bluetooth/btfirmwareplanner.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <memory>

class BtHandler;
class QLabel;
class QProgressBar;
class QPushButton;

// Updates every unit of a Kavri rebreather over the Bluetooth link from one
// firmware package. The planner decides and sequences; this dialog shows its
// texts and progress and forwards the two buttons. The update starts by
// itself shortly after the dialog opens.
class DialogFirmwareDownload : public QDialog
{
    Q_OBJECT
public:
    DialogFirmwareDownload(BtHandler *bt, QWidget *parent = nullptr);
    // Over any link, with the given pacing (tests).
    DialogFirmwareDownload(BtFirmwareLink &link, const BtFirmwarePlannerTimings &timings,
                           QWidget *parent = nullptr);
    ~DialogFirmwareDownload() override;

    BtFirmwarePlanner &planner() { return *m_planner; }

    BtHandler *m_bt = nullptr;
    // Set by the caller before the dialog runs.
    QString m_packagePath;
    // The last result line, for the caller's status bar.
    QString m_resultText;

public slots:
    void handleStatusInfo(QString text, int progress);
    void on_download();
    void on_quit();
    void on_stop(bool done);
    void firmwareDownloadTick();
    // Escape and the window's close: while a run goes on, ask first, and stop
    // it before the dialog goes.
    void reject() override;

private:
    void build();
    void refresh();

    std::unique_ptr<BtFirmwareLink> m_ownLink;
    std::unique_ptr<BtFirmwarePlanner> m_planner;
    QTimer m_startTimer;
    QLabel *m_heading = nullptr;
    QLabel *m_warning = nullptr;
    QLabel *m_engineStatus = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_update = nullptr;
    QPushButton *m_done = nullptr;
    bool m_asking = false;
};
