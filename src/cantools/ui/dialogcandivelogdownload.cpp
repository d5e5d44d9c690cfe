#include "cantools/ui/dialogcandivelogdownload.h"

#include "can/canhandler.h"

#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

DialogCanDivelogDownload::DialogCanDivelogDownload(CanHandler *can, bool q44, quint32 serial, quint8 node,
                                                   const QString &logFolder, QWidget *parent,
                                                   CanLogDownload::Timing timing)
    : QDialog(parent), m_can(can), m_q44(q44), m_serial(serial), m_node(node), m_logFolder(logFolder),
      m_download(can, q44, serial, node, logFolder, timing)
{
    setWindowTitle(tr("Dive log download"));
    auto *layout = new QVBoxLayout(this);
    m_heading = new QLabel(q44 ? QString::asprintf("Q44-%d (0x%02X) redbox download...", int(serial), node)
                               : QString::asprintf("rb%08X (0x%02X) redbox download...", serial, node),
                           this);
    m_status = new QLabel(this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setMinimumWidth(300);
    m_progress->setMaximumHeight(15);
    m_detail = new QLabel(this);
    m_elapsed = new QLabel(tr("Ready"), this);
    layout->addWidget(m_heading);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(m_detail);
    layout->addWidget(m_elapsed);
    setMinimumSize(sizeHint());
    setMaximumSize(sizeHint());

    if (can)
        connect(can, &CanHandler::sigDownloadStatus, this, &DialogCanDivelogDownload::handleStatusInfo);
    connect(&m_download.folderTask(), &DiveLogTask::sigProgressInfo, this,
            &DialogCanDivelogDownload::handleScanProgressInfo);
    m_tick = new QTimer(this);
    connect(m_tick, &QTimer::timeout, this, &DialogCanDivelogDownload::handleDownloadTick);
    m_tick->start(100);
}

DialogCanDivelogDownload::~DialogCanDivelogDownload() = default;

void DialogCanDivelogDownload::handleDownloadTick()
{
    m_tick->stop();
    const int period = m_download.tick();
    m_progress->setValue(m_download.progress());
    if (m_download.isDone()) {
        m_resultText = m_download.doneText();
        done(0);
        return;
    }
    if (period < 0)
        return;
    m_status->setText(m_download.statusText());
    m_elapsed->setText(m_download.elapsedText());
    m_tick->start(period);
}

void DialogCanDivelogDownload::handleScanProgressInfo(QString info)
{
    QMutexLocker lock(&m_mutex);
    m_detail->setText(info);
}

void DialogCanDivelogDownload::handleStatusInfo(QString text, int)
{
    QMutexLocker lock(&m_mutex);
    m_detail->setText(text);
}
