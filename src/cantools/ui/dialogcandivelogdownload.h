#pragma once
#include "cantools/canlogdownload.h"

#include <QDialog>
#include <QMutex>
#include <QString>

class CanHandler;
class QLabel;
class QProgressBar;
class QTimer;

// Copies the logs of one unit into the dive folder over CAN; the steps are
// CanLogDownload's, this only shows them and re-arms the tick.
class DialogCanDivelogDownload : public QDialog
{
    Q_OBJECT
public:
    DialogCanDivelogDownload(CanHandler *can, bool q44, quint32 serial, quint8 node, const QString &logFolder,
                             QWidget *parent = nullptr, CanLogDownload::Timing timing = CanLogDownload::Timing());
    ~DialogCanDivelogDownload() override;

    CanLogDownload &download() { return m_download; }

    // Constructor arguments as given.
    CanHandler *m_can;
    bool m_q44;
    quint32 m_serial;
    quint8 m_node;
    QString m_logFolder;
    // Empty until the run ends; the caller shows it in the status bar.
    QString m_resultText;

    QLabel *m_heading = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_detail = nullptr;
    QLabel *m_elapsed = nullptr;
    QTimer *m_tick = nullptr;

public slots:
    void handleDownloadTick();
    void handleScanProgressInfo(QString info);
    void handleStatusInfo(QString text, int progress);

private:
    CanLogDownload m_download;
    QMutex m_mutex;
};
