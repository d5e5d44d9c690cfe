#include "wifi/ui/dialogipfirmwaredownload.h"

#include "can/canhandler.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int StartDelayMs = 100;
}

DialogIpFirmwareDownload::DialogIpFirmwareDownload(QWidget *parent, const QString &mainFile,
                                                   const QString &pmicFile, CanHandler *can)
    : QDialog(parent)
    , m_mainFile(mainFile)
    , m_pmicFile(pmicFile)
    , m_can(can)
{
    setWindowTitle(QStringLiteral("Q44 firmware update"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("<h2>Q44 firmware update</h2>"), this));
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 0);
    layout->addWidget(m_bar);
    m_status = new QLabel(QStringLiteral("--"), this);
    m_status->setMinimumWidth(600);
    layout->addWidget(m_status);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    row->addWidget(cancel);
    layout->addLayout(row);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_thread, &Q44FirmwareUpdateThread::progressText, this, &DialogIpFirmwareDownload::progressText);
    connect(&m_thread, &Q44FirmwareUpdateThread::progress, this, &DialogIpFirmwareDownload::progress);
    connect(&m_thread, &Q44FirmwareUpdateThread::update_pmic, this, &DialogIpFirmwareDownload::update_pmic);
    connect(&m_thread, &Q44FirmwareUpdateThread::serialNumberDifferQuestion, this,
            &DialogIpFirmwareDownload::versionDifferQuestion);
    connect(&m_thread, &Q44FirmwareUpdateThread::failed, this, [this](const QString &text) { m_failure = text; });
    connect(&m_thread, &Q44FirmwareUpdateThread::done, this, [this] {
        m_finished = true;
        reject();
    });
    QTimer::singleShot(StartDelayMs, this, &DialogIpFirmwareDownload::on_download);
}

// m_thread's destructor stops the worker (cutting its HTTP call) and waits.
DialogIpFirmwareDownload::~DialogIpFirmwareDownload() = default;

void DialogIpFirmwareDownload::on_download()
{
    m_thread.startUpdate(m_mainFile, m_pmicFile, m_can);
}

void DialogIpFirmwareDownload::progressText(const QString &str)
{
    m_status->setText(str);
    repaint();
}

void DialogIpFirmwareDownload::progress(int curr, int tot)
{
    m_bar->setRange(0, tot);
    m_bar->setValue(curr);
    repaint();
}

void DialogIpFirmwareDownload::update_pmic()
{
    QString result;
    if (m_canUpdate) {
        // Transport frames go to the firmware engine while the CAN dialog runs.
        if (m_can)
            m_can->run_hold(true);
        result = m_canUpdate(this, m_can, m_pmicFile);
        if (m_can)
            m_can->run_hold(false);
    }
    m_thread.pmicUpdateDone(Q44FirmwareUpdateThread::canUpdateSucceeded(result));
    repaint();
}

void DialogIpFirmwareDownload::done(int r)
{
    if (m_finished)
        m_resultText = QStringLiteral("Q44 update done");
    else if (!m_failure.isEmpty())
        m_resultText = QStringLiteral("Q44 update failed: ")
                       + m_failure.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral(" - "));
    else
        m_resultText = QStringLiteral("Q44 update cancelled");
    QDialog::done(r);
}

void DialogIpFirmwareDownload::versionDifferQuestion()
{
    const auto answer = QMessageBox::question(this, QStringLiteral("Serial number differ"), tr("Continue?"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        m_thread.acceptSerialNumber();
}
