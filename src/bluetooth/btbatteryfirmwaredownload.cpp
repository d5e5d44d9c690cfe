#include "bluetooth/btbatteryfirmwaredownload.h"

#include "bluetooth/btfirmwarecommon.h"

BtBatteryFirmwaredownload::BtBatteryFirmwaredownload(QObject *parent, const BtBatteryFirmwareTimings &timings)
    : QObject(parent), m_timings(timings), m_answerTimer(this), m_stepTimer(this)
{
    m_answerTimer.setSingleShot(true);
    m_stepTimer.setSingleShot(false);
    // A coarse timer may fire up to a twentieth of its interval early; the
    // steps are the battery's waits and must never come short.
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_answerTimer, &QTimer::timeout, this, &BtBatteryFirmwaredownload::writeTimeout);
    connect(&m_stepTimer, &QTimer::timeout, this, &BtBatteryFirmwaredownload::stepHandling);
    m_stepTimer.start(m_timings.idleStepMs);
}

BtBatteryFirmwaredownload::~BtBatteryFirmwaredownload() = default;

void BtBatteryFirmwaredownload::setTimings(const BtBatteryFirmwareTimings &timings)
{
    m_timings = timings;
    m_stepTimer.start(m_timings.idleStepMs);
}

void BtBatteryFirmwaredownload::writeFirmware(qbbchunks fw)
{
    m_state = Idle;
    m_image.clear();
    m_image.fromChunk(fw);
    m_offset = 0;
    m_block_count = 0;
    // The running step timer begins the writing on its next expiry.
    m_state = Start;
}

void BtBatteryFirmwaredownload::abort()
{
    m_state = Idle;
    m_answerTimer.stop();
    m_image.clear();
}

void BtBatteryFirmwaredownload::send(const QByteArray &line)
{
    m_answerTimer.start(m_timings.answerMs);
    emit sigBtCmd(line);
}

void BtBatteryFirmwaredownload::notify(int block, int bytes)
{
    const quint8 node = quint8(m_image.m_unit_slave_TA & 0xFF);
    send(btfirmware::notificationLine(NotificationId, quint8(block & 0xFF), node, bytes));
}

int BtBatteryFirmwaredownload::sendNextBlock()
{
    const QByteArray &data = m_image.m_firmware_image;
    if (data.isEmpty())
        return 0;
    if (m_offset == data.size())
        return 2;
    if (m_offset == 0)
        m_block_count = 0;
    const int n = qMin(m_block_size, data.size() - m_offset);
    if (n < 1)
        return -1;
    const QByteArray line = "BW" + QByteArray::number(m_block_count & 0xFFFF, 16).toUpper().rightJustified(4, '0')
                            + "=" + data.mid(m_offset, n).toHex().toUpper() + "\n";
    m_offset += n;
    notify(m_block_count, n);
    send(line);
    const int percent = btfirmware::percent(m_offset, data.size());
    emit sigDownloadStatus(QStringLiteral("Battery : write %1%").arg(percent), percent);
    ++m_block_count;
    return 1;
}

void BtBatteryFirmwaredownload::stepHandling()
{
    m_stepTimer.stop();
    if (!m_image.hasData()) {
        m_stepTimer.start(m_timings.idleStepMs);
        return;
    }
    switch (m_state) {
    case Idle:
        m_answerTimer.stop();
        m_image.clear();
        break;
    case Start:
        notify(0, 0);
        send("r1\n");
        send("i2\n");
        emit sigDownloadStatus(QStringLiteral("Battery : enter bootloader mode"), 0);
        m_wait = IdentWait;
        m_state = WaitIdent;
        break;
    case AfterIdent:
        m_answerTimer.stop();
        if (--m_wait < 0)
            m_state = BootStart;
        break;
    case BootStart:
        notify(0, 0);
        send("BS1\n");
        m_wait = BootWaitSteps;
        m_state = WaitBoot;
        break;
    case BootWait:
        m_answerTimer.stop();
        // Keeps the unit's display alive while the battery starts its loader.
        if ((m_wait & 3) == 0)
            notify(0, 0);
        if (--m_wait < 0) {
            send("r0\n");
            m_state = NextBlock;
        }
        break;
    case NextBlock: {
        m_answerTimer.stop();
        const int r = sendNextBlock();
        m_state = r == 1 ? WaitBlock : r == 2 ? Restart : NoProgram;
        break;
    }
    case BlockAccepted:
        m_state = NextBlock;
        break;
    case Restart:
        send("BS0\n");
        emit sigDownloadStatus(QStringLiteral("Battery : restart"), 0);
        m_wait = RestartWait;
        m_state = WaitRestart;
        break;
    case AfterRestart:
        m_answerTimer.stop();
        if (--m_wait < 0) {
            send("BP1\n");
            send("i0\n");
            // Nothing answers these: the battery is handed back and the writer is done.
            m_answerTimer.stop();
            emit sigDownloadStatus(QStringLiteral("Battery : done"), 100);
            m_state = Done;
        }
        break;
    default: // the waiting states and the end states
        break;
    }
    // Only the wait for a block's answer is looked at more often; the step
    // after an accepted block still gives the battery a whole step before
    // the next block or the restart.
    const bool blockWait = m_state == WaitBlock || m_state == BlockAccepted;
    m_stepTimer.start(blockWait ? m_timings.blockStepMs : m_timings.stepMs);
}

void BtBatteryFirmwaredownload::recBtString(QByteArray event)
{
    if (!m_image.hasData())
        return;
    const bool bs = event.startsWith("BS:");
    const bool bw = event.startsWith("BW:");
    switch (m_state) {
    case WaitIdent:
        if (event.startsWith("i:") && btfirmware::answerValue(event) == 2)
            m_state = AfterIdent;
        break;
    case WaitBoot:
        if (bs)
            m_state = btfirmware::answerValue(event) == 1 ? BootWait : Refused;
        else if (bw)
            m_state = Refused;
        break;
    case WaitBlock:
        if (bw)
            m_state = btfirmware::answerValue(event) >= 1 ? BlockAccepted : Refused;
        break;
    case WaitRestart:
        if (bs)
            m_state = AfterRestart;
        break;
    default:
        break;
    }
    if (m_state == Refused)
        m_answerTimer.stop();
}

void BtBatteryFirmwaredownload::writeTimeout()
{
    if (!m_image.hasData())
        return;
    if (m_state < Start || m_state > AfterRestart)
        return;
    m_image.clear();
    m_state = TimedOut;
    emit sigDownloadStatus(QStringLiteral("Battery : timeout error"), -1);
}
