#include "bluetooth/btredboxparser.h"

#include "core/bytebuffer.h"
#include "core/crc.h"
#include "core/cryptkeys.h"
#include "formats/chunkfile.h"
#include "formats/eventrecord.h"
#include "formats/logfilename.h"
#include "formats/textchunk.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QStringList>

#include <cmath>
#include <cstring>

namespace {

QStringList fieldsAfter(const QByteArray &line, int prefix)
{
    return QString::fromUtf8(line.mid(prefix).trimmed()).split(QLatin1Char(','));
}

quint32 u32(const QString &s) { return s.toUInt(nullptr, 10); }

// A data block's line is some 2 KiB of hex, one per block of a log: split
// as bytes, it skips a round trip through UTF-16 for the hex it carries.
QList<QByteArray> byteFieldsAfter(const QByteArray &line, int prefix)
{
    return line.mid(prefix).trimmed().split(',');
}

quint32 u32(const QByteArray &s) { return s.toUInt(nullptr, 10); }

// How many fields byteFieldsAfter would give, without copying any: one
// more than the commas, which trimming never removes.
int fieldCount(const QByteArray &line, int prefix)
{
    int n = 1;
    const char *at = line.constData() + prefix;
    const char *const end = line.constData() + line.size();
    while (at < end && (at = static_cast<const char *>(std::memchr(at, ',', size_t(end - at))))) {
        ++n;
        ++at;
    }
    return n;
}

} // namespace

BtRedboxParser::BtRedboxParser(QObject *parent) : QObject(parent) { clear(); }

BtRedboxParser::~BtRedboxParser() = default;

void BtRedboxParser::send(const QString &line) { emit sigWriteData(line.toLocal8Bit()); }

void BtRedboxParser::ask_for_next_block() { emit sigWriteData(QByteArrayLiteral("D0N\n")); }

void BtRedboxParser::clear()
{
    QMutexLocker lock(&m_mutex);
    m_index_first = m_index_last = 0;
    m_index_valid = false;
    m_info_seq = m_info_size = 0;
    m_info_valid = false;
    m_data.clear();
    m_remaining = m_serial = m_log_number = m_total = 0;
    m_end_code = 0;
    m_file_written = false;
    m_last_file.clear();
    m_transfer_active = false;
    m_transfer_failed = false;
    m_last_error.clear();
    ++m_transfer;
}

void BtRedboxParser::request_redbox_index(uint idx)
{
    {
        QMutexLocker lock(&m_mutex);
        m_index_first = m_index_last = 0;
        m_index_valid = false;
        m_info_seq = m_info_size = 0;
        m_info_valid = false;
    }
    send(idx == 0xFFFFFFFFu ? QStringLiteral("D0?\n") : QString::asprintf("D0?%08X\n", idx));
}

void BtRedboxParser::request_redbox_file(uint idx, uint eventnr, uint len)
{
    QString line;
    {
        QMutexLocker lock(&m_mutex);
        m_data.clear();
        m_remaining = m_serial = m_log_number = m_total = 0;
        m_end_code = 0;
        m_file_written = false;
        m_last_file.clear();
        m_last_error.clear();
        m_transfer_failed = false;
        line = QString::asprintf("D0:%08X,%08X,%08X\n", idx, eventnr, len);
        m_transfer_active = true;
        ++m_transfer;
    }
    send(line);
}

void BtRedboxParser::cancel_transfer()
{
    QMutexLocker lock(&m_mutex);
    m_transfer_active = false;
    m_transfer_failed = false;
    m_data.clear();
    ++m_transfer;
}

float BtRedboxParser::percent() const
{
    // The unit's two counts need not agree: more left than the total would
    // wrap the difference into a share far beyond 100, whose conversion to
    // an int is undefined.
    if (m_total == 0 || m_remaining > m_total)
        return 0.0f;
    return float(quint32(m_total - m_remaining)) * 100.0f / float(m_total);
}

void BtRedboxParser::handleWriteData(QByteArray event)
{
    if (event.startsWith("RBH:")) {
        const QStringList f = fieldsAfter(event, 5);
        QString status;
        int more = 0;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_transfer_active || f.size() != 6)
                return;
            ++m_lines;
            ++m_transfer;
            m_data.clear();
            m_end_code = 0;
            m_file_written = false;
            m_serial = u32(f.at(0));
            m_log_number = u32(f.at(1));
            m_total = u32(f.at(4));
            m_remaining = m_total;
            more = f.at(5).toInt();
            status = QStringLiteral("Redbox %1 : %2 (%3%)")
                         .arg(QString::number(m_serial, 16))
                         .arg(m_log_number)
                         .arg(double(percent()), 0, 'f', 1);
        }
        emit eventRedboxFileStatus(status, 0);
        ask_for_next_block();
        if (more == 0)
            finishLog(true);
        return;
    }
    if (event.startsWith("RBD:")) {
        // The unit sends the next block only when this one is answered: the
        // answer goes out first, decided on the state alone, and the block is
        // split, decoded and checked while the next one is on its way.
        if (fieldCount(event, 4) < 4)
            return;
        quint32 number = 0;
        quint64 transfer = 0;
        {
            QMutexLocker lock(&m_mutex);
            const bool failed = m_transfer_failed;
            if (!m_transfer_active && !failed)
                return;
            ++m_lines;
            if (failed) {
                // The log is lost already; keep the unit going so it ends
                // the transfer and the line is free for the next request.
                lock.unlock();
                ask_for_next_block();
                return;
            }
            number = m_log_number;
            transfer = m_transfer;
        }
        ask_for_next_block();

        const QList<QByteArray> f = byteFieldsAfter(event, 4);
        const bool ours = u32(f.at(0)) == number;
        const quint32 remaining = u32(f.at(2));
        QByteArray block;
        bool checked = false;
        if (ours) {
            block = hexToBytes(f.at(3).trimmed());
            checked = f.size() >= 5 && u32(f.at(4)) == crc8(0, block);
        }
        bool active = false;
        float p = 0.0f;
        QString serial;
        {
            QMutexLocker lock(&m_mutex);
            // Dropped, begun anew or ended meanwhile: the block belongs to
            // no transfer of ours any more.
            if (m_transfer != transfer)
                return;
            if (ours) {
                // The count only drives the progress shown: a unit that
                // reports more left than its header's total (or a total of
                // 0) still sends checked blocks, and they are its log.
                m_remaining = remaining;
                if (f.size() >= 5) {
                    if (checked && m_data.size() + block.size() <= MaxLogBytes) {
                        m_data.append(block);
                    } else {
                        m_transfer_active = false;
                        m_transfer_failed = true;
                        m_data.clear();
                        m_last_error = QStringLiteral("Log %1: data block failed its check").arg(m_log_number);
                    }
                }
            }
            active = m_transfer_active;
            p = percent();
            serial = QString::number(m_serial, 16);
        }
        if (active) {
            emit eventRedboxFileBlock(int(std::floor(p + 0.5f)));
            emit eventRedboxFileStatus(
                QStringLiteral("Redbox %1 : %2 (%3%)").arg(serial).arg(number).arg(double(p), 0, 'f', 1), int(p));
        } else {
            emit eventRedboxFileStatus(
                QStringLiteral("Error - Redbox %1 : %2 (%3%)").arg(serial).arg(number).arg(double(p), 0, 'f', 1),
                int(p));
        }
        return;
    }
    if (event.startsWith("RBS:")) {
        bool write = false;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_transfer_active && !m_transfer_failed)
                return;
            ++m_lines;
            write = m_transfer_active;
        }
        finishLog(write);
        return;
    }
    if (event.startsWith("RBE:")) {
        bool write = false;
        {
            QMutexLocker lock(&m_mutex);
            // An end with no transfer of ours under way belongs to no log.
            if (!m_transfer_active && !m_transfer_failed)
                return;
            ++m_lines;
            m_end_code = QString::fromUtf8(event.mid(4).trimmed()).toInt();
            write = m_transfer_active;
        }
        finishLog(write);
        return;
    }
    if (event.startsWith("RBIS:")) {
        const QStringList f = fieldsAfter(event, 5);
        if (f.size() != 2)
            return;
        quint32 seq = 0, size = 0;
        {
            QMutexLocker lock(&m_mutex);
            ++m_lines;
            m_info_seq = seq = u32(f.at(0));
            m_info_size = size = u32(f.at(1));
            m_info_valid = true;
        }
        emit eventRedboxIndexUpdate();
        emit eventRedboxFileStatus(QStringLiteral("Redbox seq %1 sz %2").arg(seq).arg(size), 0);
        ask_for_next_block();
        return;
    }
    if (event.startsWith("RBIT:")) {
        const QStringList f = fieldsAfter(event, 5);
        if (f.size() != 3)
            return;
        quint32 first = 0, last = 0;
        {
            QMutexLocker lock(&m_mutex);
            ++m_lines;
            m_index_first = first = u32(f.at(0));
            m_index_last = last = u32(f.at(1));
            m_index_valid = true;
        }
        emit eventRedboxIndexUpdate();
        emit eventRedboxFileStatus(QStringLiteral("Redbox %1..%2").arg(first).arg(last), 0);
        ask_for_next_block();
        return;
    }
}

void BtRedboxParser::finishLog(bool write)
{
    qint32 code = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (write)
            writeRedboxFile(m_end_code, QString(m_folder));
        m_data.clear();
        m_file_written = true;
        m_transfer_active = false;
        m_transfer_failed = false;
        ++m_transfer;
        code = m_end_code;
    }
    emit eventRedboxFileUpdate();
    emit eventRedboxFileStatus(code != 0 ? QStringLiteral("Redbox with error %1").arg(code) : QString(), 0);
}

int BtRedboxParser::writeRedboxFile(int timeout, const QString &folder)
{
    ChunkFile file;
    TextChunk text;
    EvgList2 events;
    const QDateTime now = QDateTime::currentDateTimeUtc();

    text.setText(QStringLiteral("Redbox file created by Dorvanik 1.44\n"));
    text.appendText(QString::asprintf("SN: %08X\n", m_serial));
    text.appendText(QString::asprintf("SEQ: %d\n", int(m_log_number)));

    events.clear();
    quint8 key[CryptKeys::KeySize];
    CryptKeys::copyKey(CryptKeys::btLogKey(), key);
    const int rc = events.decryptBtLog(m_data, key);
    std::memset(key, 0, sizeof key);
    // A log the unit says is empty is still written; data that does not
    // decipher is no log.
    if (rc < 0 && !m_data.isEmpty()) {
        m_last_error = QStringLiteral("Log %1: the data could not be deciphered").arg(m_log_number);
        return rc;
    }
    file.addChunk(text.toChunk());
    file.addChunk(events.toChunk());

    const LogFileName::NewLogName name =
        LogFileName::newLogName(LogFileName::Writer::Bluetooth, events, m_unit_serial ? m_unit_serial : m_serial,
                                m_log_number, now, timeout != 0);
    const LogFileName::SaveResult saved = LogFileName::saveNewLog(file, folder, name.base);
    m_last_file = saved.path;
    m_last_error = saved.error;
    return saved.rc;
}
