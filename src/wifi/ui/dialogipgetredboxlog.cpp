#include "wifi/ui/dialogipgetredboxlog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

DialogIpGetRedboxLog::DialogIpGetRedboxLog(QWidget *parent, const QString &folder, const QString &databasePath)
    : QDialog(parent)
    , m_logFolder(folder)
    , m_databasePath(databasePath)
{
    setWindowTitle(tr("Q44 redbox log"));
    auto *column = new QVBoxLayout(this);
    auto *heading = new QLabel(QStringLiteral("<h2>Q44 redbox log download</h2>"), this);
    heading->setTextFormat(Qt::RichText);
    column->addWidget(heading);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 0);
    column->addWidget(m_bar);
    m_status = new QLabel(QStringLiteral("--"), this);
    column->addWidget(m_status);
    m_bytes = new QLabel(this);
    column->addWidget(m_bytes);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"), this);
    row->addWidget(cancel);
    column->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    connect(&m_thread, &Q44WebThread::s_progressText, this, &DialogIpGetRedboxLog::progressText);
    connect(&m_thread, &Q44WebThread::s_progressData, this, &DialogIpGetRedboxLog::progressData);
    connect(&m_thread, &Q44WebThread::progress, this, &DialogIpGetRedboxLog::progress);
    connect(&m_thread, &Q44WebThread::done, this, &DialogIpGetRedboxLog::workerDone);
    QTimer::singleShot(100, this, &DialogIpGetRedboxLog::on_download);
}

DialogIpGetRedboxLog::~DialogIpGetRedboxLog() = default;

void DialogIpGetRedboxLog::on_download()
{
    m_thread.startSync(m_logFolder, m_databasePath);
}

void DialogIpGetRedboxLog::progressText(const QString &str)
{
    m_status->setText(str);
}

void DialogIpGetRedboxLog::progressData(qlonglong bytesReceived, qlonglong bytesTotal)
{
    m_bytes->setText(QStringLiteral("%1 (%2)").arg(bytesReceived).arg(bytesTotal));
}

void DialogIpGetRedboxLog::progress(int curr, int tot)
{
    m_bar->setRange(0, tot);
    m_bar->setValue(curr);
}

void DialogIpGetRedboxLog::workerDone()
{
    m_resultText = QStringLiteral("WIFI Dive log download: ") + m_thread.resultText();
    // A failure stays on screen so the user sees it; a clean synchronisation
    // closes at once.
    if (m_thread.succeeded())
        reject();
}
