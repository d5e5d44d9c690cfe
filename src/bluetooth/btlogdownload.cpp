#include "bluetooth/btlogdownload.h"

#include "bluetooth/btredboxparser.h"

#include <QMutexLocker>

BtLogDownload::BtLogDownload(BtRedboxParser *parser, std::function<quint32()> serial,
                             std::function<QString()> folder, Timing timing, QObject *parent)
    : QObject(parent), LogDownloadRun(timing), m_parser(parser), m_serialSource(std::move(serial)),
      m_folderSource(std::move(folder))
{
}

BtLogDownload::~BtLogDownload()
{
    if (m_parser && m_state == ReadWait)
        m_parser->cancel_transfer();
}

bool BtLogDownload::silentTooLong()
{
    quint32 lines = 0;
    {
        QMutexLocker lock(&m_parser->m_mutex);
        lines = m_parser->m_lines;
    }
    if (lines != m_lastLines) {
        m_lastLines = lines;
        m_waitClock.restart();
        return false;
    }
    return m_waitClock.elapsed() > m_timing.waitLimitMs;
}

int BtLogDownload::tick()
{
    if (!m_parser)
        return -1;
    BtRedboxParser &parser = *m_parser;
    const int before = m_state;
    int period = 25;
    switch (m_state) {
    case Start:
        m_serial = m_serialSource ? m_serialSource() : 0;
        {
            // The logs are named by the serial they are looked up by, or a
            // second download would not know them for this unit's.
            QMutexLocker lock(&parser.m_mutex);
            parser.m_unit_serial = m_serial;
        }
        m_overall.start();
        m_status = QStringLiteral("Check unit connection");
        m_state = Scan;
        break;
    case Scan:
        m_task.setFolder(m_folderSource ? m_folderSource() : QString());
        m_task.startScan(true);
        m_status = QStringLiteral("Scan divelog files... (%1)").arg(QString::number(m_serial, 16).toUpper());
        m_state = ScanWait;
        break;
    case ScanWait:
        if (!m_task.isFinished())
            break;
        m_task.listZvkFiles(m_local, m_serial);
        m_status = QStringLiteral("Found %1 files").arg(m_task.fileCount());
        m_state = AskRange;
        break;
    case AskRange:
        parser.request_redbox_index();
        m_status = QStringLiteral("Get unit index list...");
        m_state = RangeWait;
        break;
    case RangeWait: {
        bool valid = false;
        quint32 first = 0, last = 0;
        {
            QMutexLocker lock(&parser.m_mutex);
            valid = parser.m_index_valid;
            first = parser.m_index_first;
            last = parser.m_index_last;
        }
        if (valid) {
            if (!takeRange(first, last))
                return -1;
        } else if (silentTooLong()) {
            failListing();
            return -1;
        }
        break;
    }
    case Merge:
        mergeLocal(false);
        break;
    case Check: {
        m_progress = btDownloadProgress(1, m_position, m_plan.entries.size());
        const int at = m_plan.nextWithLocalCopy(m_position);
        if (at >= 0 && m_plan.entries.at(at).m_index >= 0) {
            m_current = m_plan.entries.at(at).m_index;
            parser.request_redbox_index(uint(m_current));
            m_status = QStringLiteral("Divelog check %1 of %2").arg(m_position).arg(m_plan.entries.size());
            m_state = SizeWait;
            period = 10;
        } else {
            m_plan.prune();
            m_position = 0;
            m_state = Read;
        }
        break;
    }
    case SizeWait: {
        bool valid = false;
        quint32 seq = 0, size = 0;
        {
            QMutexLocker lock(&parser.m_mutex);
            valid = parser.m_info_valid;
            seq = parser.m_info_seq;
            size = parser.m_info_size;
        }
        if (valid) {
            takeSize(seq, size);
            period = 2;
        } else if (silentTooLong()) {
            failSize();
        } else {
            period = 5;
        }
        break;
    }
    case Read:
        m_progress = btDownloadProgress(2, m_position, m_plan.entries.size());
        if (m_position >= m_plan.entries.size()) {
            finish();
            return -1;
        }
        parser.request_redbox_file(uint(startRead()), 0, 0xFFFFFFFFu);
        break;
    case ReadWait: {
        bool written = false;
        QString file, error;
        {
            QMutexLocker lock(&parser.m_mutex);
            written = parser.m_file_written;
            file = parser.m_last_file;
            error = parser.m_last_error;
        }
        if (written) {
            if (file.isEmpty() || !error.isEmpty())
                failLog(error.isEmpty() ? QStringLiteral("Log %1 was not saved").arg(m_current) : error);
            else
                m_written.append(file);
            m_state = Read;
            period = 2;
        } else if (silentTooLong()) {
            parser.cancel_transfer();
            failLog(QStringLiteral("Log %1: no data from the unit for %2 s")
                        .arg(m_current)
                        .arg(m_timing.waitLimitMs / 1000.0, 0, 'f', 1));
            m_state = Read;
        }
        break;
    }
    case Done:
    default:
        return -1;
    }
    if (m_state != before) {
        m_waitClock.restart();
        QMutexLocker lock(&parser.m_mutex);
        m_lastLines = parser.m_lines;
    }
    return period;
}
