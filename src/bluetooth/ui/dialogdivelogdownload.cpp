#include "bluetooth/ui/dialogdivelogdownload.h"

#include "bluetooth/bthandler.h"
#include "bluetooth/btinfo.h"
#include "bluetooth/btredboxparser.h"

#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

quint32 serialOf(BtHandler *bt)
{
    BtInfo info;
    bt->getBtInfo(info);
    return quint32(info.m_zvk_serial.get());
}

} // namespace

DialogDivelogDownload::DialogDivelogDownload(BtHandler *bt, QWidget *parent, BtLogDownload::Timing timing)
    : QDialog(parent), m_bt(bt),
      m_download(bt ? &bt->m_redboxParser : nullptr, [bt] { return serialOf(bt); },
                 [bt] { return bt->getRedboxFolder(); }, timing)
{
    build();
    if (bt)
        connect(bt, &BtHandler::sigDownloadStatus, this, &DialogDivelogDownload::handleStatusInfo);
}

DialogDivelogDownload::DialogDivelogDownload(BtRedboxParser *parser, quint32 serial, const QString &folder,
                                             QWidget *parent, BtLogDownload::Timing timing)
    : QDialog(parent), m_download(parser, [serial] { return serial; }, [folder] { return folder; }, timing)
{
    build();
    if (parser)
        connect(parser, &BtRedboxParser::eventRedboxFileStatus, this, &DialogDivelogDownload::handleStatusInfo);
}

DialogDivelogDownload::~DialogDivelogDownload() = default;

void DialogDivelogDownload::build()
{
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
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(m_detail);
    layout->addWidget(m_elapsed);
    setMinimumSize(sizeHint());
    setMaximumSize(sizeHint());

    connect(&m_download.folderTask(), &DiveLogTask::sigProgressInfo, this,
            &DialogDivelogDownload::handleScanProgressInfo);
    m_tick = new QTimer(this);
    connect(m_tick, &QTimer::timeout, this, &DialogDivelogDownload::handleDownloadTick);
    m_tick->start(100);
}

void DialogDivelogDownload::handleDownloadTick()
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

void DialogDivelogDownload::handleScanProgressInfo(QString info)
{
    QMutexLocker lock(&m_mutex);
    m_detail->setText(info);
}

void DialogDivelogDownload::handleStatusInfo(QString text, int)
{
    QMutexLocker lock(&m_mutex);
    m_detail->setText(text);
}
