#pragma once
#include "bluetooth/btlogdownload.h"

#include <QDialog>
#include <QMutex>
#include <QString>

class BtHandler;
class BtRedboxParser;
class QLabel;
class QProgressBar;
class QTimer;

// Copies the unit's logs into the dive folder over the Bluetooth link; the
// steps are BtLogDownload's, this only shows them and re-arms the tick.
class DialogDivelogDownload : public QDialog
{
    Q_OBJECT
public:
    DialogDivelogDownload(BtHandler *bt, QWidget *parent = nullptr,
                          BtLogDownload::Timing timing = BtLogDownload::Timing());
    // Over a parser of the caller's, for a unit of the given serial whose
    // logs go to folder.
    DialogDivelogDownload(BtRedboxParser *parser, quint32 serial, const QString &folder, QWidget *parent = nullptr,
                          BtLogDownload::Timing timing = BtLogDownload::Timing());
    ~DialogDivelogDownload() override;

    BtLogDownload &download() { return m_download; }

    BtHandler *m_bt = nullptr;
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

private:
    void build();

    BtLogDownload m_download;
    QMutex m_mutex;
};
