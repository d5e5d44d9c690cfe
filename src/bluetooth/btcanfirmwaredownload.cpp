#include "bluetooth/btcanfirmwaredownload.h"

#include "bluetooth/btfirmwarecommon.h"
#include "can/canid.h"
#include "core/byteorder.h"

#include <QList>
#include <QMutexLocker>

#include <algorithm>

namespace {
constexpr quint32 TransportBase = 0x14200000u;
constexpr quint32 StartBroadcastBase = 0x144FFF00u;
constexpr quint32 NotificationBase = 0x14403C00u;
constexpr quint16 RequestService = 2;
constexpr quint16 EndService = 4;
constexpr quint16 RecordService = 6;
constexpr quint8 EraseRecord = 2;
constexpr quint8 WriteRecord = 3;
constexpr quint8 SlaveWriteRecord = 1;
constexpr quint32 EraseSizeField = 8;
// A target that never shows progress notifications while it is written.
constexpr quint16 SilentTarget = UnitTA::Morve2;
// A slave of this type gets none either.
constexpr quint16 SilentSlave = UnitTA::Morve;

QCanMsg frame(quint32 id, const quint8 data[8])
{
    return QCanMsg(0, id, data);
}
} // namespace

BtCanFirmwaredownload::BtCanFirmwaredownload(QObject *parent, const BtCanFirmwareTimings &timings)
    : QObject(parent), m_timings(timings), m_answerTimer(this), m_stepTimer(this), mfmt_transferTimer(this),
      mfmt_tickTimer(this)
{
    QCanMsg::registerMetaType();
    m_answerTimer.setSingleShot(true);
    m_stepTimer.setSingleShot(false);
    mfmt_transferTimer.setSingleShot(false);
    mfmt_tickTimer.setSingleShot(false);
    connect(&m_answerTimer, &QTimer::timeout, this, &BtCanFirmwaredownload::writeTimeout);
    connect(&m_stepTimer, &QTimer::timeout, this, &BtCanFirmwaredownload::stepHandling);
    connect(&mfmt_transferTimer, &QTimer::timeout, this, &BtCanFirmwaredownload::mfmt_handleTransferTimeout);
    connect(&mfmt_tickTimer, &QTimer::timeout, this, &BtCanFirmwaredownload::mfmt_handleTick);
    m_stepTimer.start(m_timings.idleStepMs);
}

BtCanFirmwaredownload::~BtCanFirmwaredownload() = default;

void BtCanFirmwaredownload::setTimings(const BtCanFirmwareTimings &timings)
{
    m_timings = timings;
    m_stepTimer.start(m_timings.idleStepMs);
}

int BtCanFirmwaredownload::senderState() const
{
    QMutexLocker lock(&mfmt_mutex);
    return mfmt_state;
}

void BtCanFirmwaredownload::abort()
{
    m_state = Idle;
    m_answerTimer.stop();
    {
        // A message of an earlier image must not go on into a later one.
        QMutexLocker lock(&mfmt_mutex);
        mfmt_state = SendIdle;
        mfmt_tickTimer.stop();
        mfmt_transferTimer.stop();
    }
    m_image.clear();
}

void BtCanFirmwaredownload::writeFirmware(qbbchunks fw, ushort unit_TA)
{
    abort();
    m_image.fromChunk(fw);
    m_offset = 0;
    m_block_count = 0;
    m_target = unit_TA ? unit_TA : m_image.m_unit_TA;
    m_state = Start;
    if (m_stepTimer.remainingTime() > m_timings.announceStepMs)
        m_stepTimer.start(m_timings.announceStepMs);
}

void BtCanFirmwaredownload::writeCanMsg(QCanMsg cmd)
{
    emit sigCanMsg(cmd);
}

void BtCanFirmwaredownload::startBroadcast()
{
    const quint8 zero[8] = {};
    writeCanMsg(frame(StartBroadcastBase + mfmt_own_node, zero));
}

void BtCanFirmwaredownload::notify(quint8 node, int size)
{
    const quint8 d[8] = {quint8(m_block_count & 0xFF), node, quint8(size & 0xFF), quint8((size >> 8) & 0xFF), 0, 0,
                         0, 0};
    writeCanMsg(frame(NotificationBase + mfmt_own_node, d));
}

void BtCanFirmwaredownload::singleFrame(quint16 service, quint16 target)
{
    const quint8 d[8] = {quint8(target & 0xFF), 0, 0, 0, 0, 0, 0, 0};
    writeCanMsg(frame(TransportBase + (quint32(service) << 8) + mfmt_own_node, d));
}

void BtCanFirmwaredownload::sendRecord(quint8 kind, quint32 sizeField, const QByteArray &part)
{
    QByteArray record;
    record.reserve(RecordHeader + part.size());
    record.append(char(2));
    record.append(char(kind));
    record.append(char(m_block_count & 0xFF));
    char size[4];
    byteorder::putLe32(size, sizeField);
    record.append(size, 4);
    record.append(part);
    mfmt_send(RecordService, m_target, record);
}

// A pass (erase, write or slave write) starts from the image's first block.
void BtCanFirmwaredownload::startPass(int answerMs, State next)
{
    m_offset = 0;
    m_block_count = 0;
    m_answerTimer.start(answerMs);
    m_state = next;
    m_stepTimer.start(m_timings.prepareStepMs);
}

// One step of a write pass (plain or slave): progress text, notification, and
// the next record or, when nothing is left, the end command.
void BtCanFirmwaredownload::writePass(quint8 kind, quint8 notifyNode, bool withNotification, State waitState,
                                      int stepMs)
{
    const QByteArray &data = m_image.m_firmware_image;
    const int p = btfirmware::percent(m_offset, data.size());
    emit sigDownloadStatus(m_image.unitName() + QStringLiteral(" : write %1%").arg(p), p);
    if (withNotification)
        notify(notifyNode, data.size());
    const int n = qMin(m_block_size, data.size() - m_offset);
    if (n < 1) {
        m_state = End;
        m_stepTimer.start(m_timings.slowStepMs);
        return;
    }
    m_answerTimer.stop();
    sendRecord(kind, quint32(data.size()), data.mid(m_offset, n));
    ++m_block_count;
    m_answerTimer.start(m_timings.recordAnswerMs);
    m_offset += n;
    m_state = waitState;
    m_stepTimer.start(stepMs);
}

void BtCanFirmwaredownload::stepHandling()
{
    m_stepTimer.stop();
    if (!m_image.hasData() || m_state == Idle || m_state > End) {
        m_stepTimer.start(m_timings.idleStepMs);
        return;
    }
    const quint8 target = quint8(m_target & 0xFF);
    switch (m_state) {
    case Start:
        m_answerTimer.start(m_timings.requestAnswerMs);
        startBroadcast();
        startBroadcast();
        m_state = m_image.m_unit_slave_TA ? SlaveRequest : BootRequest;
        m_stepTimer.start(m_timings.announceStepMs);
        break;
    case BootRequest:
        singleFrame(RequestService, m_target);
        m_stepTimer.start(m_timings.requestStepMs);
        break;
    case ErasePrepare:
        startPass(m_timings.recordAnswerMs, m_image.m_erase_image.isEmpty() ? WritePrepare : EraseSend);
        break;
    case EraseSend: {
        const QByteArray &erase = m_image.m_erase_image;
        emit sigDownloadStatus(m_image.unitName() + QStringLiteral(" : erase flash"), 0);
        notify(target, erase.size());
        const int n = qMin(m_block_size, erase.size() - m_offset);
        if (n < 1) {
            m_state = WritePrepare;
        } else {
            m_answerTimer.stop();
            sendRecord(EraseRecord, EraseSizeField, erase.mid(m_offset, n));
            ++m_block_count;
            m_answerTimer.start(m_timings.recordAnswerMs);
            m_offset += n;
            m_state = EraseWait;
        }
        m_stepTimer.start(m_timings.eraseStepMs);
        break;
    }
    case EraseWait:
    case WriteWait:
    case SlaveWait:
        m_stepTimer.start(m_timings.waitStepMs);
        break;
    case WritePrepare:
        startPass(m_timings.recordAnswerMs, m_image.m_firmware_image.isEmpty() ? End : WriteSend);
        break;
    case WriteSend:
        writePass(WriteRecord, target, m_target != SilentTarget, WriteWait, m_timings.writeStepMs);
        break;
    case SlaveRequest:
        singleFrame(EndService, m_target);
        m_stepTimer.start(m_timings.slaveRequestStepMs);
        break;
    case SlavePrepare:
        startPass(m_timings.slavePassAnswerMs, m_image.m_firmware_image.isEmpty() ? End : SlaveSend);
        break;
    case SlaveSend:
        writePass(SlaveWriteRecord, quint8(m_image.m_unit_slave_TA & 0xFF), m_image.m_unit_slave_TA != SilentSlave,
                  SlaveWait, m_timings.slowStepMs);
        break;
    case End:
        m_answerTimer.stop();
        singleFrame(EndService, m_target);
        emit sigDownloadStatus(m_image.unitName() + QStringLiteral(" : done"), 100);
        m_state = Done;
        emit sigExitDone();
        m_stepTimer.start(m_timings.endStepMs);
        break;
    default:
        m_stepTimer.start(m_timings.idleStepMs);
        break;
    }
}

bool BtCanFirmwaredownload::isAnswer(const QCanMsg &msg, quint32 service) const
{
    return CanId::frameClass(msg.id) == CanId::Transport && CanId::number(msg.id) == service
           && CanId::node(msg.id) == (m_target & 0xFF) && msg.data[0] == mfmt_own_node;
}

void BtCanFirmwaredownload::recCanMsg(QCanMsg msg)
{
    if (!m_image.hasData())
        return;
    mfmt_checkFlowControl(msg);
    if (m_state > SlaveWait)
        return;
    switch (m_state) {
    case Idle:
        m_image.clear();
        break;
    case BootRequest:
        if (isAnswer(msg, 3))
            m_state = msg.data[1] == 1 && msg.data[2] == 1 ? ErasePrepare : BootRefused;
        break;
    case SlaveRequest:
        if (isAnswer(msg, 5))
            m_state = msg.data[1] == 1 && msg.data[2] == 1 ? SlavePrepare : SlaveRefused;
        break;
    case EraseWait:
    case WriteWait:
    case SlaveWait: {
        const int sender = senderState();
        int next = -1;
        if (sender == SendAccepted)
            next = m_state == EraseWait ? WritePrepare : m_state == WriteWait ? WriteSend : SlaveSend;
        else if (sender == SendTimedOut)
            next = TimedOut;
        else if (sender == SendRefused)
            next = TransferRefused;
        if (next >= 0) {
            m_state = next;
            m_stepTimer.start(0);
        }
        break;
    }
    default:
        break;
    }
    if (m_state >= TimedOut)
        m_answerTimer.stop();
}

void BtCanFirmwaredownload::writeTimeout()
{
    m_answerTimer.stop();
    if (m_state < Start || m_state > End)
        return;
    const QString name = m_image.unitName();
    m_image.clear();
    m_state = TimedOut;
    {
        // No frame leaves after a failure.
        QMutexLocker lock(&mfmt_mutex);
        mfmt_state = SendIdle;
        mfmt_tickTimer.stop();
        mfmt_transferTimer.stop();
    }
    emit sigDownloadStatus(name + QStringLiteral(" : timeout error"), -1);
    emit sigExitError();
}

// ---- segmented sender ----

void BtCanFirmwaredownload::mfmt_send(quint16 service, quint16 target, const QByteArray &bytes)
{
    {
        QMutexLocker lock(&mfmt_mutex);
        mfmt_state = SendIdle;
        mfmt_tickTimer.stop();
        mfmt_transferTimer.stop();
        mfmt_service = service;
        mfmt_target = target;
        mfmt_buffer = bytes;
        mfmt_position = 0;
        mfmt_frame_count = 0;
        mfmt_state = SendStart;
    }
    mfmt_transferTimer.start(m_timings.transferMs);
    mfmt_tickTimer.start(m_timings.tickMs);
}

void BtCanFirmwaredownload::mfmt_handleTick()
{
    mfmt_tickTimer.stop();
    quint8 d[8] = {};
    QList<QCanMsg> frames;
    {
        QMutexLocker lock(&mfmt_mutex);
        const int len = mfmt_buffer.size();
        const auto *src = reinterpret_cast<const quint8 *>(mfmt_buffer.constData());
        const quint32 id = TransportBase + (quint32(mfmt_service & 0xFFF) << 8) + mfmt_own_node;
        if (mfmt_state == SendStart) {
            d[0] = quint8(mfmt_target & 0xFF);
            d[1] = quint8(0x10 | ((len >> 8) & 0xF));
            d[2] = quint8(len & 0xFF);
            const int n = qMin(5, len);
            for (int i = 0; i < n; ++i)
                d[3 + i] = src[i];
            mfmt_position = n;
            mfmt_frame_count = 0;
            mfmt_state = SendFirstFrame;
            frames.append(frame(id, d));
        } else if (mfmt_state == SendConsecutive) {
            // The consecutive frames follow one another without waiting, and
            // all of them go out from this one tick: the unit answers only the
            // last, and a timer turn per frame would cost the link a pass and a
            // wait per frame while the unit has nothing to say.
            while (mfmt_position < len) {
                std::fill(d, d + 8, quint8(0));
                d[0] = quint8(mfmt_target & 0xFF);
                d[1] = quint8(0x20 | ((mfmt_frame_count + 1) & 0xF));
                const int n = qMin(6, len - mfmt_position);
                for (int i = 0; i < n; ++i)
                    d[2 + i] = src[mfmt_position + i];
                ++mfmt_frame_count;
                mfmt_position += n;
                frames.append(frame(id, d));
            }
            mfmt_state = SendAllSent;
        } else {
            return;
        }
    }
    // Built under the sender mutex; emitted without it so a receiver may call back.
    for (const QCanMsg &msg : frames)
        emit sigCanMsg(msg);
}

void BtCanFirmwaredownload::mfmt_checkFlowControl(const QCanMsg &msg)
{
    {
        QMutexLocker lock(&mfmt_mutex);
        if (mfmt_state < SendStart || mfmt_state > SendAllSent)
            return;
        if (CanId::frameClass(msg.id) != CanId::Transport || CanId::node(msg.id) != (mfmt_target & 0xFF)
            || msg.data[0] != mfmt_own_node || (msg.data[1] >> 4) != 3)
            return;
        const int s = msg.data[1] & 0xF;
        if (mfmt_state == SendFirstFrame) {
            if (s == 0)
                mfmt_state = SendConsecutive;
            else if (s == 1)
                mfmt_state = SendRefused;
            else if (s == 2)
                mfmt_state = SendAccepted;
        } else if (mfmt_state == SendConsecutive || mfmt_state == SendAllSent) {
            if (s == 0 || s == 2)
                mfmt_state = SendAccepted;
            else if (s == 1)
                mfmt_state = SendRefused;
        }
        if (mfmt_state >= SendAccepted)
            mfmt_transferTimer.stop();
    }
    mfmt_tickTimer.start(0);
}

void BtCanFirmwaredownload::mfmt_handleTransferTimeout()
{
    mfmt_transferTimer.stop();
    QMutexLocker lock(&mfmt_mutex);
    if (mfmt_state >= SendStart && mfmt_state <= SendAllSent)
        mfmt_state = SendTimedOut;
}
