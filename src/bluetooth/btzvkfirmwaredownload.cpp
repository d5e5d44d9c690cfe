#include "bluetooth/btzvkfirmwaredownload.h"

#include "bluetooth/btfirmwarecommon.h"

#include <QMutexLocker>

#include <chrono>

namespace {
// Milliseconds of a clock that only goes forward.
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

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
    QMutexLocker lock(&m_mutex);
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
    m_sentElsewhereMs = -1;
    m_state = Armed;
}

void bt_zvk_firmwaredownload::abort()
{
    m_answerTimer.stop();
    stopRepeat();
    QMutexLocker lock(&m_mutex);
    m_state = Idle;
    m_image.clear();
    m_sentElsewhereMs = -1;
}

QByteArray bt_zvk_firmwaredownload::notificationLocked(int block, int bytes) const
{
    return btfirmware::notificationLine(NotificationId, quint8(block & 0xFF), quint8(m_image.m_unit_TA & 0xFF), bytes);
}

void bt_zvk_firmwaredownload::sendNotification(int block, int bytes)
{
    QByteArray line;
    {
        QMutexLocker lock(&m_mutex);
        line = notificationLocked(block, bytes);
    }
    emit sigBtCmd(line);
}

void bt_zvk_firmwaredownload::erase()
{
    sendNotification(0, 0);
    m_answerTimer.start(m_timings.answerMs);
    emit sigBtCmd("E" + m_image.m_erase_image.toHex().toUpper() + "\n");
    m_answerTimer.start(m_timings.answerMs);
    emit sigDownloadStatus(QStringLiteral("Backpack : erase block"), 0);
}

int bt_zvk_firmwaredownload::takeNextBlockLocked(QByteArray &notification, QByteArray &line, int &percent)
{
    const QByteArray &data = m_image.m_firmware_image;
    if (data.isEmpty())
        return 0;
    if (m_offset == data.size())
        return 2;
    if (m_offset == 0)
        m_block_count = 0;
    const int block = m_block_count;
    const int n = qMin(m_block_size, data.size() - m_offset);
    if (n < 1)
        return -1;
    notification = notificationLocked(block, n);
    line = "W" + data.mid(m_offset, n).toHex().toUpper() + "\n";
    m_offset += n;
    ++m_block_count;
    m_last_line = line;
    percent = btfirmware::percent(m_offset, data.size());
    m_percent = percent;
    return 1;
}

int bt_zvk_firmwaredownload::writeNextBlock()
{
    stopRepeat();
    QByteArray notification;
    QByteArray line;
    int percent = 0;
    int r;
    {
        QMutexLocker lock(&m_mutex);
        r = takeNextBlockLocked(notification, line, percent);
        m_sentElsewhereMs = -1; // the timers start here, with the block
    }
    if (r == 2)
        emit sigDownloadStatus(QStringLiteral("Backpack : done"), 100);
    if (r != 1)
        return r;
    emit sigBtCmd(notification);
    m_answerTimer.start(m_timings.answerMs);
    emit sigBtCmd(line);
    m_repeatTimer.start(m_timings.repeatMs);
    emit sigDownloadStatus(QStringLiteral("Backpack : write %1%").arg(percent), percent);
    return 1;
}

bool bt_zvk_firmwaredownload::answerOnOtherThread(const QByteArray &line, const LineSink &send)
{
    if (!line.startsWith("WF:") || btfirmware::answerValue(line) <= 0)
        return false;
    bool post = false;
    {
        QMutexLocker lock(&m_mutex);
        // Only a block that has a next one: the end, like every failure,
        // takes the writer's own way.
        QByteArray notification;
        QByteArray data;
        int percent = 0;
        if (m_state != Writing || takeNextBlockLocked(notification, data, percent) != 1)
            return false;
        // Sent under the lock: an abort or a new image, which take it, either
        // come before this block is cut or after it is on its way.
        send(notification + data);
        const qint64 now = nowMs();
        m_sentElsewhereMs = now;
        // A post per block would wake this object's thread as often as the
        // unit answers and keep a core from the link: one at a time, and
        // not more often than NoteIntervalMs.
        if (!m_notePending && (m_notePostedMs < 0 || now - m_notePostedMs >= NoteIntervalMs)) {
            m_notePending = true;
            m_notePostedMs = now;
            post = true;
        }
    }
    if (post)
        static_cast<void>(QMetaObject::invokeMethod(this, &bt_zvk_firmwaredownload::noteSentElsewhere,
                                                    Qt::QueuedConnection));
    return true;
}

void bt_zvk_firmwaredownload::noteSentElsewhere()
{
    int percent;
    {
        QMutexLocker lock(&m_mutex);
        m_notePending = false;
        if (m_state != Writing)
            return; // ended or begun anew meanwhile: that path set the timers
        percent = m_percent;
    }
    emit sigSentElsewhere();
    emit sigDownloadStatus(QStringLiteral("Backpack : write %1%").arg(percent), percent);
}

int bt_zvk_firmwaredownload::waitLeftLocked(int intervalMs) const
{
    if (m_sentElsewhereMs < 0)
        return 0;
    const qint64 left = intervalMs - (nowMs() - m_sentElsewhereMs);
    return left > 0 ? int(qMin<qint64>(left, intervalMs)) : 0;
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
    {
        QMutexLocker lock(&m_mutex);
        if (!m_image.hasData() || m_state < Armed || m_state > Writing)
            return;
        // A block went out on another thread since this timer started: the
        // wait for its answer runs from then.
        if (const int left = waitLeftLocked(m_timings.answerMs)) {
            m_answerTimer.start(left);
            return;
        }
        m_image.clear();
    }
    setState(TimedOut);
    emit sigDownloadStatus(QStringLiteral("Backpack : timeout error"), -1);
}

void bt_zvk_firmwaredownload::handleResendTimeout()
{
    m_repeatTimer.stop();
    {
        QMutexLocker lock(&m_mutex);
        // Only the line sent last is repeated, and only once it has waited
        // the whole interval: a block sent on another thread since this
        // timer started is waited for from then.
        if (m_last_line.isEmpty())
            return;
        if (const int left = waitLeftLocked(m_timings.repeatMs)) {
            m_repeatTimer.start(left);
            return;
        }
        m_answerTimer.start(m_timings.answerMs);
        // Sent under the lock, so no newer block goes out between the choice
        // of the line and its sending.
        emit sigBtCmd(m_last_line);
    }
    m_repeatTimer.start(m_timings.repeatMs);
}
