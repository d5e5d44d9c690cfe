#include "cantools/ui/logdownloaddialog.h"

#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

LogDownloadDialog::LogDownloadDialog(QWidget *parent) : QDialog(parent) {}

LogDownloadDialog::~LogDownloadDialog() = default;

void LogDownloadDialog::startRun(LogDownloadRun &run, QLabel *heading)
{
    m_run = &run;
    setWindowTitle(tr("Dive log download"));
    auto *layout = new QVBoxLayout(this);
    m_status = new QLabel(this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setMinimumWidth(300);
    m_progress->setMaximumHeight(15);
    m_detail = new QLabel(this);
    m_elapsed = new QLabel(tr("Ready"), this);
    if (heading)
        layout->addWidget(heading);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(m_detail);
    layout->addWidget(m_elapsed);
    setMinimumSize(sizeHint());
    setMaximumSize(sizeHint());

    connect(&run.folderTask(), &DiveLogTask::sigProgressInfo, this, &LogDownloadDialog::handleScanProgressInfo);
    m_tick = new QTimer(this);
    connect(m_tick, &QTimer::timeout, this, &LogDownloadDialog::handleDownloadTick);
    m_tick->start(100);
}

void LogDownloadDialog::handleDownloadTick()
{
    m_tick->stop();
    const int period = m_run->tick();
    m_progress->setValue(m_run->progress());
    if (m_run->isDone()) {
        m_resultText = m_run->doneText();
        done(0);
        return;
    }
    if (period < 0)
        return;
    m_status->setText(m_run->statusText());
    m_elapsed->setText(m_run->elapsedText());
    m_tick->start(period);
}

void LogDownloadDialog::handleScanProgressInfo(QString info)
{
    QMutexLocker lock(&m_mutex);
    m_detail->setText(info);
}

void LogDownloadDialog::handleStatusInfo(QString text, int)
{
    QMutexLocker lock(&m_mutex);
    m_detail->setText(text);
}
