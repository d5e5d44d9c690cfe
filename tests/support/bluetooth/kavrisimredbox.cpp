#include "kavrisimredbox.h"

#include "core/crc.h"

#include <QMutexLocker>

void KavriSimRedbox::setSerial(uint32_t serial)
{
    QMutexLocker l(&m_mutex);
    m_serial = serial;
}

void KavriSimRedbox::addLog(uint32_t index, const QByteArray &data, uint32_t events)
{
    QMutexLocker l(&m_mutex);
    m_logs.insert(index, Log{data, events});
}

void KavriSimRedbox::setRange(uint32_t first, uint32_t last)
{
    QMutexLocker l(&m_mutex);
    m_rangeSet = true;
    m_first = first;
    m_last = last;
}

void KavriSimRedbox::setBlockSize(int bytes)
{
    QMutexLocker l(&m_mutex);
    m_blockSize = qMax(1, bytes);
}

void KavriSimRedbox::setCorruptBlock(int n)
{
    QMutexLocker l(&m_mutex);
    m_corrupt = n;
}

void KavriSimRedbox::setEndCode(bool useRbe, int code)
{
    QMutexLocker l(&m_mutex);
    m_rbe = useRbe;
    m_endCode = code;
}

void KavriSimRedbox::setStallAfterBlock(int n)
{
    QMutexLocker l(&m_mutex);
    m_stallAfter = n;
}

void KavriSimRedbox::setHostileNumbers(const QByteArray &total, const QByteArray &remaining)
{
    QMutexLocker l(&m_mutex);
    m_hostileTotal = total;
    m_hostileRemaining = remaining;
}

int KavriSimRedbox::blocksSent() const
{
    QMutexLocker l(&m_mutex);
    return m_blocksSent;
}

int KavriSimRedbox::logsStarted() const
{
    QMutexLocker l(&m_mutex);
    return m_started;
}

QByteArray KavriSimRedbox::nextLine()
{
    const QByteArray &data = m_logs.value(m_index).data;
    if (m_offset >= data.size()) {
        m_active = false;
        return m_rbe ? "RBE:" + QByteArray::number(m_endCode) : QByteArray("RBS:0,0");
    }
    const QByteArray block = data.mid(m_offset, m_blockSize);
    m_offset += block.size();
    ++m_block;
    ++m_blocksSent;
    uint8_t crc = crc8(0, block);
    if (m_block == m_corrupt)
        crc ^= 0x5A;
    const QByteArray remaining =
        m_hostileRemaining.isEmpty() ? QByteArray::number(data.size() - m_offset) : m_hostileRemaining;
    return "RBD:" + QByteArray::number(m_index) + ",0," + remaining + "," + block.toHex().toUpper() + ","
           + QByteArray::number(crc);
}

bool KavriSimRedbox::handleLine(const QByteArray &line, QList<QByteArray> &out)
{
    QMutexLocker l(&m_mutex);
    if (line == "D0?") {
        uint32_t first = m_first, last = m_last;
        if (!m_rangeSet) {
            first = m_logs.isEmpty() ? 1 : m_logs.firstKey();
            last = m_logs.isEmpty() ? 0 : m_logs.lastKey();
        }
        out << "RBIT:" + QByteArray::number(first) + "," + QByteArray::number(last) + ",0";
        return true;
    }
    if (line.startsWith("D0?") && line.size() == 11) {
        const uint32_t index = line.mid(3).toUInt(nullptr, 16);
        out << "RBIS:" + QByteArray::number(index) + "," + QByteArray::number(m_logs.value(index).events * 8u);
        return true;
    }
    if (line.startsWith("D0:")) {
        const QList<QByteArray> f = line.mid(3).split(',');
        m_index = f.value(0).toUInt(nullptr, 16);
        m_offset = 0;
        m_block = 0;
        m_active = true;
        ++m_started;
        const int total = m_logs.value(m_index).data.size();
        out << "RBH:0" + QByteArray::number(m_serial) + "," + QByteArray::number(m_index) + ",0,0,"
                   + (m_hostileTotal.isEmpty() ? QByteArray::number(total) : m_hostileTotal) + ","
                   + QByteArray::number(total > 0 ? 1 : 0);
        if (total == 0)
            m_active = false;
        return true;
    }
    if (line == "D0N") {
        if (m_active && !(m_stallAfter > 0 && m_block >= m_stallAfter))
            out << nextLine();
        return true;
    }
    return false;
}
