#include "cantools/ui/dialogcanfirmwaredownload.h"

#include "can/canhandler.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Engine states 1-13: an image is being written.
bool engineRunning(const CanHandler *can)
{
    if (!can)
        return false;
    return can->firmwareDownloadRunning();
}
} // namespace

bool firmwaredialog::askStopRun(QWidget *parent)
{
    return QMessageBox::question(parent, QCoreApplication::translate("FirmwareDialog", "Dorvanik 1.44"),
                                 QCoreApplication::translate(
                                     "FirmwareDialog", "Firmware update\nAn update is in progress. Stop it?\nA unit "
                                                       "stopped while its image is written must be updated again."),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

QLabel *firmwaredialog::newWarningLabel(QWidget *parent)
{
    auto *label = new QLabel(QCoreApplication::translate(
                                 "FirmwareDialog",
                                 "<b>Do not turn off the device while the update is in progress. The unit may restart "
                                 "during updating. Please wait until finished. If updates failes, try to update "
                                 "again.</b><br>"),
                             parent);
    label->setFixedWidth(400);
    label->setWordWrap(true);
    return label;
}

QProgressBar *firmwaredialog::newProgressBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setEnabled(false);
    bar->setMaximumHeight(15);
    return bar;
}

DialogCanFirmwareDownload::DialogCanFirmwareDownload(CanHandler *can, QWidget *parent,
                                                     const CanFirmwareTiming &timing)
    : QDialog(parent), m_can(can), m_timing(timing)
{
    if (m_can)
        m_writer = new CanHandlerFirmwareWriter(*m_can);

    auto *layout = new QVBoxLayout(this);
    m_heading = new QLabel(tr("<h2>Firmware update.</h2>"), this);
    m_warning = firmwaredialog::newWarningLabel(this);
    m_status = new QLabel(tr("Press update to start!"), this);
    m_progress = firmwaredialog::newProgressBar(this);
    m_engineStatus = new QLabel(tr("Idle"), this);
    m_update = new QPushButton(tr("Update"), this);
    m_done = new QPushButton(tr("Done"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_update);
    buttons->addWidget(m_done);
    buttons->addStretch();
    layout->addWidget(m_heading);
    layout->addWidget(m_warning);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(m_engineStatus);
    layout->addLayout(buttons);
    setWindowTitle(tr("Firmware update"));
    setMinimumSize(sizeHint());
    setMaximumSize(sizeHint());

    if (m_can)
        connect(m_can, &CanHandler::sigDownloadStatus, this, &DialogCanFirmwareDownload::handleStatusInfo);
    connect(m_update, &QPushButton::clicked, this, &DialogCanFirmwareDownload::on_download);
    connect(m_done, &QPushButton::clicked, this, &DialogCanFirmwareDownload::on_quit);
    m_taskTimer.setSingleShot(true);
    connect(&m_taskTimer, &QTimer::timeout, this, &DialogCanFirmwareDownload::task);
    QTimer::singleShot(m_timing.startDelayMs, this, &DialogCanFirmwareDownload::on_download);
}

DialogCanFirmwareDownload::~DialogCanFirmwareDownload()
{
    m_taskTimer.stop();
    if (m_running)
        stopRun();
    delete m_writer;
}

void DialogCanFirmwareDownload::handleStatusInfo(QString text, int progress)
{
    QMutexLocker lock(&m_mutex);
    m_engineStatus->setText(text);
    m_enginePercent = qBound(0, progress, 100);
}

int DialogCanFirmwareDownload::enginePercent()
{
    QMutexLocker lock(&m_mutex);
    return m_enginePercent;
}

void DialogCanFirmwareDownload::on_download()
{
    if (m_closed)
        return;
    m_taskTimer.stop();
    m_update->setEnabled(false);
    m_running = false;
    {
        QMutexLocker lock(&m_mutex);
        m_enginePercent = 0;
    }
    m_progress->setValue(0);
    m_progress->setEnabled(true);

    const QStringList bus = forced_cmd == FW_BUS && m_can ? m_can->getFirmwareMatchList() : QStringList();
    const int rc = m_work.start(m_packagePath, forced_cmd, bus, m_timing);
    m_resultText = m_work.resultText();
    if (rc != 0) {
        QMessageBox::information(this, tr("Dorvanik 1.44"), tr("Firmware file error"), QMessageBox::Ok);
        m_update->setEnabled(true);
        return;
    }
    updateVersionHeader();
    if (m_work.allUpdated()) {
        m_status->setText(m_resultText);
        on_stop(true);
        return;
    }
    m_running = true;
    m_taskTimer.start(m_timing.itemMs);
    m_done->setEnabled(false);
}

void DialogCanFirmwareDownload::on_quit()
{
    reject();
}

void DialogCanFirmwareDownload::on_stop(bool done)
{
    m_running = false;
    m_update->setEnabled(true);
    m_done->setEnabled(true);
    m_progress->setValue(0);
    m_progress->setEnabled(false);
    if (done)
        QTimer::singleShot(m_timing.closeMs, this, &DialogCanFirmwareDownload::on_quit);
}

void DialogCanFirmwareDownload::updateVersionHeader()
{
    const QString heading = canfw::versionHeading(m_work.version());
    if (!heading.isEmpty())
        m_heading->setText(heading);
}

void DialogCanFirmwareDownload::task()
{
    m_taskTimer.stop();
    if (!m_running || !m_writer)
        return;
    const CanFirmwareWork::Tick t = m_work.tick(*m_writer, enginePercent());
    m_progress->setValue(m_work.percent());
    if (t.clearEngine) {
        QMutexLocker lock(&m_mutex);
        m_engineStatus->clear();
    }
    if (t.finished) {
        m_resultText = m_work.resultText();
        m_status->setText(m_work.statusText());
        on_stop(!m_work.failed());
        return;
    }
    m_status->setText(m_work.statusText());
    m_taskTimer.start(t.periodMs);
}

void DialogCanFirmwareDownload::stopRun()
{
    m_taskTimer.stop();
    // The engine stops before the caller takes the link back: a download left
    // running would go on writing blocks into a unit nobody watches any more.
    if (engineRunning(m_can))
        m_can->abortFirmware();
    m_work.stop();
    m_resultText = m_work.resultText();
    m_running = false;
}

void DialogCanFirmwareDownload::reject()
{
    if (m_asking)
        return;
    if (m_running) {
        m_asking = true;
        const bool stop = firmwaredialog::askStopRun(this);
        m_asking = false;
        if (!stop)
            return;
        if (m_running) {
            stopRun();
            m_status->setText(m_resultText);
            on_stop(false);
        }
    }
    // The start is armed when the dialog is built; closed before it comes
    // round, the dialog must not start a run (and its boxes) while hidden.
    m_closed = true;
    QDialog::reject();
}

void DialogCanFirmwareDownload::showEvent(QShowEvent *event)
{
    m_closed = false;
    QDialog::showEvent(event);
}
