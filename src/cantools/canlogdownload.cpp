#include "cantools/canlogdownload.h"

#include "can/canhandler.h"
#include "core/cryptkeys.h"
#include "formats/chunkfile.h"
#include "formats/eventrecord.h"
#include "formats/logfilename.h"
#include "formats/textchunk.h"

#include <QDateTime>

#include <cstring>

CanLogDownload::CanLogDownload(CanHandler *can, bool q44, quint32 serial, quint8 node, const QString &folder,
                               Timing timing, QObject *parent)
    : QObject(parent), LogDownloadRun(timing), m_can(can), m_q44(q44), m_serial(serial), m_node(node),
      m_folder(folder)
{
}

CanLogDownload::~CanLogDownload() = default;

bool CanLogDownload::transportQuiet() const
{
    // A register job the hold stopped may leave the receive side armed with
    // nothing to come, so the transport's own idle test would wait for ever;
    // what matters is that no request waits for its answer and nothing is
    // being sent.
    return m_can->mfm_idle()
           || (!m_can->mfm_pending() && !m_can->mfm_log_active() && m_can->mfm_tx_finished() != 0);
}

bool CanLogDownload::readyToSend()
{
    if (transportQuiet() || m_abandoned || waitedTooLong()) {
        m_abandoned = false;
        return true;
    }
    return false;
}

int CanLogDownload::tick()
{
    if (!m_can)
        return -1;
    const int before = m_state;
    int period = 25;
    switch (m_state) {
    case Start:
        m_overall.start();
        if (m_can->firmwareDownloadRunning()) {
            // The engine owns the transport until its download ends.
            finish(QStringLiteral("Dive log download not started: a firmware update is running"));
            return -1;
        }
        m_status = QStringLiteral("Scan divelog files");
        m_state = Scan;
        break;
    case Scan:
        m_task.setFolder(m_folder);
        m_task.startScan(true);
        m_status = QStringLiteral("Scan divelog files... (%1)").arg(QString::number(m_serial, 16).toUpper());
        m_state = ScanWait;
        break;
    case ScanWait:
        if (!m_task.isFinished())
            break;
        if (m_q44)
            m_task.listQ44Files(m_local, m_serial);
        else
            m_task.listZvkFiles(m_local, m_serial);
        m_status = QStringLiteral("Found %1 files").arg(m_task.fileCount());
        m_state = AskRange;
        break;
    case AskRange:
        if (readyToSend()) {
            m_can->logfile_list(m_node);
            m_status = QStringLiteral("Get unit index list...");
            m_state = RangeWait;
        } else {
            m_status = QStringLiteral("Get unit index list... wait on port");
        }
        break;
    case RangeWait:
        if (m_can->m_log_list.valid) {
            m_first = m_can->m_log_list.first;
            m_last = m_can->m_log_list.last;
            if (!takeRange(m_first, m_last))
                return -1;
        } else if ((!m_can->mfm_pending() && !m_can->mfm_log_active()) || waitedTooLong()) {
            failListing();
            return -1;
        }
        break;
    case Merge:
        mergeLocal(m_q44);
        break;
    case Check: {
        m_progress = canDownloadProgress(1, m_position, m_plan.entries.size());
        if (!readyToSend())
            break;
        const int at = m_plan.nextWithLocalCopy(m_position);
        if (at >= 0 && m_plan.entries.at(at).m_index >= 0) {
            m_current = m_plan.entries.at(at).m_index;
            m_can->logfile_size(m_node, quint32(m_current));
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
    case SizeWait:
        if (m_can->m_log_size.valid) {
            takeSize(m_can->m_log_size.index, m_can->m_log_size.size);
            period = 2;
        } else if ((!m_can->mfm_pending() && !m_can->mfm_log_active()) || waitedTooLong()) {
            m_abandoned = true;
            failSize();
        } else {
            period = 5;
        }
        break;
    case Read:
        m_progress = canDownloadProgress(2, m_position, m_plan.entries.size());
        if (m_position >= m_plan.entries.size()) {
            finish();
            return -1;
        }
        if (!readyToSend())
            break;
        m_can->logfile_read(m_node, quint32(startRead()));
        m_lastReceived = 0;
        break;
    case ReadWait: {
        const MfmLogContent &content = m_can->m_log_content;
        if (content.valid) {
            QString path, error;
            const int rc = m_q44 ? writeQ44Log(m_folder, content.argument, content.bytes,
                                               int(m_can->m_log_chunk.expected), &path, &error)
                                 : writeZvkLog(m_folder, content.argument, content.bytes,
                                               int(m_can->m_log_chunk.expected), &path, &error);
            if (rc < 0)
                failLog(error);
            else
                m_written.append(path);
            m_state = Read;
            period = 2;
            break;
        }
        if (content.bytes.size() != m_lastReceived) {
            m_lastReceived = content.bytes.size();
            restartWait();
        }
        if (!m_can->mfm_pending() && !m_can->mfm_log_active()) {
            failLog(QStringLiteral("Log %1: the transfer ended before the whole log arrived").arg(m_current));
            m_state = Read;
        } else if (waitedTooLong()) {
            m_abandoned = true;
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
    if (m_state != before)
        restartWait();
    return period;
}

int CanLogDownload::writeZvkLog(const QString &folder, quint32 index, const QByteArray &content, int length,
                                QString *path, QString *error)
{
    return writeLog(false, folder, index, content, length, path, error);
}

int CanLogDownload::writeQ44Log(const QString &folder, quint32 index, const QByteArray &content, int length,
                                QString *path, QString *error)
{
    return writeLog(true, folder, index, content, length, path, error);
}

int CanLogDownload::writeLog(bool q44, const QString &folder, quint32 index, const QByteArray &content, int length,
                             QString *path, QString *error)
{
    ChunkFile file;
    TextChunk text;
    EvgList2 events;
    const QDateTime now = QDateTime::currentDateTimeUtc();

    quint8 key[CryptKeys::KeySize];
    CryptKeys::copyKey(CryptKeys::canLogKey(), key);
    events.clear();
    const int rc = events.decryptCanLog(content, length, key);
    std::memset(key, 0, sizeof key);
    if (rc < 0) {
        if (error)
            *error = QStringLiteral("Log %1: the content could not be deciphered (%2)").arg(index).arg(rc);
        return rc;
    }

    const LogFileName::NewLogName name = LogFileName::newLogName(
        q44 ? LogFileName::Writer::CanQ44 : LogFileName::Writer::CanBackpack, events, m_serial, index, now);
    // A serial the log names for itself serves the later logs of this run too.
    m_serial = name.serial;

    text.setText(QStringLiteral("Redbox file created by Dorvanik 1.44\n"));
    text.appendText(q44 ? QString::asprintf("Q44: %d\n", int(m_serial)) : QString::asprintf("SN: %08X\n", m_serial));
    text.appendText(QString::asprintf("SEQ: %d\n", int(index)));
    text.appendText(QString::asprintf("CANID: 0x%02X", m_node));
    file.addChunk(text.toChunk());
    file.addChunk(events.toChunk());

    const LogFileName::SaveResult saved = LogFileName::saveNewLog(file, folder, name.base);
    if (path)
        *path = saved.path;
    if (error)
        *error = saved.error;
    return saved.rc;
}
