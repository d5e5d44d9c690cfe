#include "bluetooth/btzvkfirmwaredownload.h"

#include "bluetooth/btfirmwarecommon.h"

#include <QMutexLocker>

bt_zvk_firmwaredownload::bt_zvk_firmwaredownload(QObject *parent, const BtZvkFirmwareTimings &timings)
    : QObject(parent), m_timings(timings), m_answerTimer(this), m_repeatTimer(this)
{
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(m_timings.answerMs);
    m_repeatTimer.setSingleShot(false);
    m_repeatTimer.setInterval(m_timings.repeatMs);
    connect(&m_answerTimer, &QTimer::timeout, this, &bt_zvk_firmwaredownload::writeTimeout);
    connect(&m_repeatTimer, &QTimer::timeout, this, &bt_zvk_firmwaredownload::handleResendTimeout);
}

bt_zvk_firmwaredownload::~bt_zvk_firmwaredownload() = default;

int bt_zvk_firmwaredownload::state() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

int bt_zvk_firmwaredownload::offset() const
{
    QMutexLocker lock(&m_mutex);
    return m_offset;
}

int bt_zvk_firmwaredownload::blockCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_block_count;
}

void bt_zvk_firmwaredownload::setTimings(const BtZvkFirmwareTimings &timings)
{
    m_timings = timings;
    m_answerTimer.setInterval(m_timings.answerMs);
    m_repeatTimer.setInterval(m_timings.repeatMs);
}

void bt_zvk_firmwaredownload::setState(int state)
{
    {
        QMutexLocker lock(&m_mutex);
        m_state = state;
    }
    // Only a block waiting for its answer is ever sent again: once the writer
    // has finished, failed or moved on, repeating a "W" line would write it a
    // second time into a unit that has already been told something else.
    if (state != Writing)
        stopRepeat();
}

void bt_zvk_firmwaredownload::stopRepeat()
{
    m_repeatTimer.stop();
    m_last_line.clear();
}

void bt_zvk_firmwaredownload::writeFirmwareBtCmd(qbbchunks fw)
{
    m_answerTimer.stop();
    stopRepeat();
    QMutexLocker lock(&m_mutex);
    m_state = Idle;
    m_image.clear();
    m_image.fromChunk(fw);
    m_offset = 0;
    m_block_count = 0;
    m_state = Armed;
}

void bt_zvk_firmwaredownload::abort()
{
    m_answerTimer.stop();
    stopRepeat();
    QMutexLocker lock(&m_mutex);
    m_state = Idle;
    m_image.clear();
}

void bt_zvk_firmwaredownload::sendNotification(int block, int bytes)
{
    const quint8 node = quint8(m_image.m_unit_TA & 0xFF);
    emit sigBtCmd(btfirmware::notificationLine(NotificationId, quint8(block & 0xFF), node, bytes));
}

void bt_zvk_firmwaredownload::erase()
{
    sendNotification(0, 0);
    m_answerTimer.start(m_timings.answerMs);
    emit sigBtCmd("E" + m_image.m_erase_image.toHex().toUpper() + "\n");
    m_answerTimer.start(m_timings.answerMs);
    emit sigDownloadStatus(QStringLiteral("Backpack : erase block"), 0);
}

int bt_zvk_firmwaredownload::writeNextBlock()
{
    stopRepeat();
    const QByteArray &data = m_image.m_firmware_image;
    if (data.isEmpty())
        return 0;
    if (m_offset == data.size()) {
        emit sigDownloadStatus(QStringLiteral("Backpack : done"), 100);
        return 2;
    }
    int block;
    {
        QMutexLocker lock(&m_mutex);
        if (m_offset == 0)
            m_block_count = 0;
        block = m_block_count;
    }
    const int n = qMin(m_block_size, data.size() - m_offset);
    if (n < 1)
        return -1;
    const QByteArray line = "W" + data.mid(m_offset, n).toHex().toUpper() + "\n";
    {
        QMutexLocker lock(&m_mutex);
        m_offset += n;
    }
    sendNotification(block, n);
    m_answerTimer.start(m_timings.answerMs);
    emit sigBtCmd(line);
    m_last_line = line;
    m_repeatTimer.start(m_timings.repeatMs);
    const int percent = btfirmware::percent(m_offset, data.size());
    emit sigDownloadStatus(QStringLiteral("Backpack : write %1%").arg(percent), percent);
    QMutexLocker lock(&m_mutex);
    ++m_block_count;
    return 1;
}

void bt_zvk_firmwaredownload::recBtString(QByteArray event)
{
    if (!m_image.hasData())
        return;
    const int state = this->state();
    const bool ef = event.startsWith("EF:");
    const bool wf = event.startsWith("WF:");
    switch (state) {
    case Idle: {
        QMutexLocker lock(&m_mutex);
        m_image.clear();
        break;
    }
    case Armed:
        if (!m_image.m_erase_image.isEmpty()) {
            erase();
            setState(EraseSent);
        } else {
            setState(writeNextBlock() == 1 ? Writing : Done);
        }
        break;
    case EraseSent:
        if (ef) {
            m_answerTimer.stop();
            const int value = btfirmware::answerValue(event);
            if (value > 0) {
                // An image that is all erase data is complete once erased:
                // nothing will answer a write that is never sent.
                const int r = writeNextBlock();
                if (r == 0)
                    emit sigDownloadStatus(QStringLiteral("Backpack : done"), 100);
                setState(r == 1 ? Writing : Done);
            } else {
                setState(Refused);
                emit sigDownloadStatus(QStringLiteral("Backpack : erase error %1").arg(value), 0);
            }
        } else if (wf) {
            setState(Refused);
            emit sigDownloadStatus(QStringLiteral("Backpack : erase error"), 0);
        }
        break;
    case Writing:
        if (wf) {
            m_answerTimer.stop();
            const int value = btfirmware::answerValue(event);
            if (value <= 0) {
                setState(Refused);
                emit sigDownloadStatus(QStringLiteral("Backpack : write error %1").arg(value), 0);
            } else if (writeNextBlock() == 2) {
                setState(Done);
            }
        } else if (ef) {
            setState(Refused);
            emit sigDownloadStatus(QStringLiteral("Backpack : write error"), 0);
        }
        break;
    default:
        break;
    }
}

void bt_zvk_firmwaredownload::writeTimeout()
{
    if (!m_image.hasData())
        return;
    const int state = this->state();
    if (state < Armed || state > Writing)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_image.clear();
    }
    setState(TimedOut);
    emit sigDownloadStatus(QStringLiteral("Backpack : timeout error"), -1);
}

void bt_zvk_firmwaredownload::handleResendTimeout()
{
    m_repeatTimer.stop();
    if (m_last_line.isEmpty())
        return;
    m_answerTimer.start(m_timings.answerMs);
    emit sigBtCmd(m_last_line);
    m_repeatTimer.start(m_timings.repeatMs);
}
