#include "bluetooth/ui/dialogfirmwaredownload.h"

#include "bluetooth/bthandler.h"
#include "bluetooth/bthandlerfirmwarelink.h"
#include "cantools/ui/dialogcanfirmwaredownload.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

DialogFirmwareDownload::DialogFirmwareDownload(BtHandler *bt, QWidget *parent)
    : QDialog(parent), m_bt(bt), m_ownLink(std::make_unique<BtHandlerFirmwareLink>(*bt)),
      m_planner(std::make_unique<BtFirmwarePlanner>(*m_ownLink))
{
    build();
    connect(bt, &BtHandler::sigDownloadStatus, this, &DialogFirmwareDownload::handleStatusInfo);
}

DialogFirmwareDownload::DialogFirmwareDownload(BtFirmwareLink &link, const BtFirmwarePlannerTimings &timings,
                                               QWidget *parent)
    : QDialog(parent), m_planner(std::make_unique<BtFirmwarePlanner>(link, timings))
{
    build();
}

// The planner hands the relay back ("r0") as it goes; the link outlives both.
DialogFirmwareDownload::~DialogFirmwareDownload() = default;

void DialogFirmwareDownload::build()
{
    setWindowTitle(QStringLiteral("Firmware update"));
    auto *layout = new QVBoxLayout(this);
    m_heading = new QLabel(tr("<h2>Firmware update.</h2>"), this);
    m_warning = firmwaredialog::newWarningLabel(this);
    m_engineStatus = new QLabel(tr("Idle"), this);
    m_progress = firmwaredialog::newProgressBar(this);
    m_status = new QLabel(QStringLiteral("Press update to start!"), this);
    // A result that names the units left behind takes more than one line.
    m_status->setWordWrap(true);
    m_status->setFixedWidth(m_warning->maximumWidth());
    m_update = new QPushButton(tr("Update"), this);
    m_done = new QPushButton(tr("Done"), this);
    auto *row = new QHBoxLayout;
    row->addWidget(m_update);
    row->addWidget(m_done);
    row->addStretch();
    layout->addWidget(m_heading);
    layout->addWidget(m_warning);
    layout->addWidget(m_engineStatus);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addLayout(row);
    // Fixed to what it shows: it grows when the result needs more lines.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->activate();

    connect(m_update, &QPushButton::clicked, this, &DialogFirmwareDownload::on_download);
    connect(m_done, &QPushButton::clicked, this, &DialogFirmwareDownload::on_quit);
    connect(m_planner.get(), &BtFirmwarePlanner::changed, this, &DialogFirmwareDownload::refresh);
    connect(m_planner.get(), &BtFirmwarePlanner::stopped, this, &DialogFirmwareDownload::on_stop);
    m_startTimer.setSingleShot(true);
    connect(&m_startTimer, &QTimer::timeout, this, &DialogFirmwareDownload::on_download);
    m_startTimer.start(m_planner->timings().startDelayMs);
}

void DialogFirmwareDownload::refresh()
{
    m_heading->setText(m_planner->heading());
    m_engineStatus->setText(m_planner->engineText());
    m_status->setText(m_planner->statusText());
    // The buttons are off exactly while a run goes on.
    const bool running = m_planner->isRunning();
    m_update->setEnabled(!running);
    m_done->setEnabled(!running);
    m_progress->setEnabled(running);
    m_progress->setValue(running ? m_planner->progress() : 0);
    m_resultText = m_planner->resultText();
}

void DialogFirmwareDownload::handleStatusInfo(QString text, int progress)
{
    m_planner->handleStatusInfo(text, progress);
}

void DialogFirmwareDownload::on_download()
{
    m_startTimer.stop();
    // A dialog already closed (or not yet shown by its caller) starts nothing.
    if (!isVisible())
        return;
    m_update->setEnabled(false);
    m_planner->setPackagePath(m_packagePath);
    if (m_planner->start() == BtFirmwarePlanner::FileError)
        QMessageBox::information(this, tr("Dorvanik 1.44"), tr("Firmware file error"), QMessageBox::Ok);
    refresh();
}

void DialogFirmwareDownload::on_quit()
{
    reject();
}

void DialogFirmwareDownload::on_stop(bool done)
{
    refresh();
    if (done)
        reject();
}

void DialogFirmwareDownload::reject()
{
    if (m_asking)
        return;
    if (m_planner->isRunning()) {
        m_asking = true;
        const bool stop = firmwaredialog::askStopRun(this);
        m_asking = false;
        if (!stop)
            return;
        // The run may have ended while the question was open.
        m_planner->abort();
    }
    m_startTimer.stop();
    QDialog::reject();
}

void DialogFirmwareDownload::firmwareDownloadTick()
{
    m_planner->tick();
}
