#include "bluetooth/ui/dialogdivelogdownload.h"

#include "bluetooth/bthandler.h"
#include "bluetooth/btinfo.h"
#include "bluetooth/btredboxparser.h"

namespace {

quint32 serialOf(BtHandler *bt)
{
    BtInfo info;
    bt->getBtInfo(info);
    return info.unitSerial();
}

} // namespace

DialogDivelogDownload::DialogDivelogDownload(BtHandler *bt, QWidget *parent, BtLogDownload::Timing timing)
    : LogDownloadDialog(parent), m_bt(bt),
      m_download(bt ? &bt->m_redboxParser : nullptr, [bt] { return serialOf(bt); },
                 [bt] { return bt->getRedboxFolder(); }, timing)
{
    startRun(m_download);
    if (bt)
        connect(bt, &BtHandler::sigDownloadStatus, this, &DialogDivelogDownload::handleStatusInfo);
}

DialogDivelogDownload::DialogDivelogDownload(BtRedboxParser *parser, quint32 serial, const QString &folder,
                                             QWidget *parent, BtLogDownload::Timing timing)
    : LogDownloadDialog(parent), m_download(parser, [serial] { return serial; }, [folder] { return folder; }, timing)
{
    startRun(m_download);
    if (parser)
        connect(parser, &BtRedboxParser::eventRedboxFileStatus, this, &DialogDivelogDownload::handleStatusInfo);
}

DialogDivelogDownload::~DialogDivelogDownload() = default;
