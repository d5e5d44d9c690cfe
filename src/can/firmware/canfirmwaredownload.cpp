#include "can/firmware/canfirmwaredownload.h"

#include "can/transport/mfmframe.h"
#include "core/bytebuffer.h"

#include <QMutexLocker>

namespace {
constexpr quint32 AnnouncementId = CanId::application(0xFFF, CanFirmwaredownload::OwnNode, CanId::Priority5);
constexpr quint32 ProgressId = CanId::application(0x03C, CanFirmwaredownload::OwnNode, CanId::Priority5);
constexpr int ServiceStart = 2;
constexpr int ServiceStartAnswer = 3;
constexpr int ServiceFinish = 4;
constexpr int ServiceFinishAnswer = 5;
constexpr int ServiceBlock = 6;
constexpr quint8 KindSlaveImage = 1;
constexpr quint8 KindErase = 2;
constexpr quint8 KindImage = 3;
constexpr quint32 EraseSizeField = 8;
constexpr quint16 TargetWithoutProgress = UnitTA::Morve2;
constexpr quint16 SlaveWithoutProgress = UnitTA::Morve;

quint32 transportId(int service)
{
    return CanId::transport(quint32(service), CanFirmwaredownload::OwnNode);
}

bool isTransport(const QCanMsg &msg)
{
    return CanId::isTransport(msg.id);
}
int serviceOf(const QCanMsg &msg)
{
    return int(CanId::number(msg.id));
}
} // namespace

CanFirmwaredownload::CanFirmwaredownload(QObject *parent) : QObject(parent)
{
    QCanMsg::registerMetaType();
    // The intervals are the unit's pacing, kept to the millisecond: a coarse
    // timer may fire a few percent early or late (a 25 ms pause as 24 ms).
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    mfmt_tick.setTimerType(Qt::PreciseTimer);
    m_stepTimer.setSingleShot(false);
    connect(&m_stepTimer, &QTimer::timeout, this, &CanFirmwaredownload::stepHandling);
    m_writeTimer.setSingleShot(true);
    connect(&m_writeTimer, &QTimer::timeout, this, &CanFirmwaredownload::writeTimeout);
    connect(&mfmt_tick, &QTimer::timeout, this, &CanFirmwaredownload::mfmt_handleTick);
    mfmt_transfer.setSingleShot(true);
    connect(&mfmt_transfer, &QTimer::timeout, this, &CanFirmwaredownload::mfmt_handleTransferTimeout);
    m_stepTimer.start(IdleStepMs);
}

int CanFirmwaredownload::senderStatus() const
{
    QMutexLocker lock(&mfmt_mutex);
    return mfmt_status;
}

QCanMsg CanFirmwaredownload::singleFrame(quint32 id, quint8 target, const QByteArray &bytes)
{
    QCanMsg m;
    m.id = id;
    MfmFrame::single(m.data, target, reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size());
    return m;
}

QCanMsg CanFirmwaredownload::flowControlFrame(quint32 id, quint8 target, quint8 code)
{
    QCanMsg m;
    m.id = id;
    MfmFrame::flowControl(m.data, target, code);
    return m;
}

void CanFirmwaredownload::writeFirmware(qbbchunks fw, ushort unit_TA)
{
    m_state = Idle;
    m_image.clear();
    m_image.fromChunk(fw);
    m_sent = 0;
    m_block = 0;
    m_imageRestarts = 0;
    m_target = unit_TA ? unit_TA : m_image.m_unit_TA;
    if (!m_image.hasData()) {
        // A chunk that decodes to nothing would leave the download waiting for
        // ever; end it at once so the caller sees the failure.
        m_state = Failed;
        emit sigExitError();
        return;
    }
    m_state = Announce;
}

void CanFirmwaredownload::writeCanMsg(QCanMsg cmd)
{
    emit sigCanMsg(cmd);
}

void CanFirmwaredownload::restartStep(int ms)
{
    m_stepTimer.start(ms);
}

void CanFirmwaredownload::status(const QString &text, int progress)
{
    emit sigDownloadStatus(m_image.unitName() + text, progress);
}

void CanFirmwaredownload::sendAnnouncement()
{
    QCanMsg m;
    m.id = AnnouncementId;
    writeCanMsg(m);
}

void CanFirmwaredownload::sendCommand(int service)
{
    writeCanMsg(singleFrame(transportId(service), quint8(m_target), QByteArray()));
}

void CanFirmwaredownload::sendProgress(quint8 node, int size)
{
    QCanMsg m;
    m.id = ProgressId;
    m.data[0] = quint8(m_block);
    m.data[1] = node;
    m.data[2] = quint8(size & 0xFF);
    m.data[3] = quint8((size >> 8) & 0xFF);
    writeCanMsg(m);
}

void CanFirmwaredownload::sendBlock(quint8 kind, quint32 sizeField, const QByteArray &bytes)
{
    ByteBuffer block;
    block.putU8(2);
    block.putU8(kind);
    block.putU8(quint8(m_block));
    block.putU32(sizeField);
    block.bytes.append(bytes);
    ++m_block;
    mfmt_start(ServiceBlock, m_target, block.bytes);
}

int CanFirmwaredownload::progressPercent() const
{
    const qint64 size = m_image.m_firmware_image.size();
    if (size <= 0)
        return 0;
    const qint64 n = (qint64(m_sent) * 200 + size) / (2 * size);
    return int(qBound<qint64>(0, n, 100));
}

void CanFirmwaredownload::stepHandling()
{
    m_stepTimer.stop();
    if (!m_image.hasData() || m_state < Announce || m_state > Finish) {
        restartStep(IdleStepMs);
        return;
    }
    switch (m_state) {
    case Announce:
        m_state = m_image.m_unit_slave_TA ? SlaveHandshake : StartHandshake;
        m_writeTimer.start(StartDeadlineMs);
        m_retries = 0;
        sendAnnouncement();
        sendCommand(ServiceStart);
        restartStep(AnnounceStepMs);
        break;
    case StartHandshake:
        mfmt_listen();
        sendCommand(ServiceStart);
        restartStep(HandshakeStepMs);
        break;
    case EraseBegin:
        beginPass(StartDeadlineMs, m_image.m_erase_image, EraseSend, WriteBegin, ShortStepMs);
        break;
    case EraseSend:
        status(tr(" : erase flash"), 0);
        sendProgress(quint8(m_target), m_image.m_erase_image.size());
        m_writeTimer.stop();
        sendBlock(KindErase, EraseSizeField, m_image.m_erase_image.left(BlockSize));
        m_writeTimer.start(BlockDeadlineMs);
        m_state = EraseWait;
        restartStep(LongStepMs);
        break;
    case EraseWait:
    case WriteWait:
        restartStep(ShortStepMs);
        break;
    case WriteBegin:
        beginPass(BlockDeadlineMs, m_image.m_firmware_image, WriteSend, Finish, ShortStepMs);
        break;
    case WriteSend:
        writeStep(false);
        break;
    case SlaveHandshake:
        mfmt_listen();
        sendCommand(ServiceFinish);
        restartStep(ShortStepMs);
        break;
    case SlaveBegin:
        beginPass(SlavePassDeadlineMs, m_image.m_firmware_image, SlaveSend, Finish, LongStepMs);
        break;
    case SlaveSend:
        writeStep(true);
        break;
    case SlaveWait:
        restartStep(LongStepMs);
        break;
    case Finish:
        mfmt_listen();
        sendCommand(ServiceFinish);
        m_state = Done;
        status(tr(" : done"), 100);
        emit sigExitDone();
        restartStep(ShortStepMs);
        break;
    default:
        restartStep(IdleStepMs);
        break;
    }
}

void CanFirmwaredownload::beginPass(int writeMs, const QByteArray &data, State send, State skip, int stepMs)
{
    // Every pass over the erase descriptor or the image counts its blocks from 0.
    m_sent = 0;
    m_block = 0;
    m_writeTimer.start(writeMs);
    m_state = data.isEmpty() ? skip : send;
    restartStep(stepMs);
}

void CanFirmwaredownload::writeStep(bool slave)
{
    const QByteArray &fw = m_image.m_firmware_image;
    const int size = fw.size();
    const int percent = progressPercent();
    status(tr(" : write %1%").arg(percent), percent);
    if (!slave && m_target != TargetWithoutProgress)
        sendProgress(quint8(m_target), size);
    if (slave && m_image.m_unit_slave_TA != SlaveWithoutProgress)
        sendProgress(quint8(m_image.m_unit_slave_TA), size);
    m_writeTimer.stop();
    if (m_sent >= size) {
        mfmt_transfer.stop();
        m_state = Finish;
    } else {
        const int n = qMin(size - m_sent, BlockSize);
        sendBlock(slave ? KindSlaveImage : KindImage, quint32(size), fw.mid(m_sent, n));
        m_sent += n;
        m_writeTimer.start(slave ? SlaveBlockDeadlineMs : BlockDeadlineMs);
        m_state = slave ? SlaveWait : WriteWait;
    }
    restartStep(LongStepMs);
}

bool CanFirmwaredownload::recCanMsg(QCanMsg msg)
{
    if (!m_image.hasData() || senderStatus() == SendIdle)
        return false;
    mfmt_flowControl(msg);
    const int sender = senderStatus();
    const bool answer = isTransport(msg) && CanId::node(msg.id) == m_target && msg.data[0] == OwnNode;
    const bool agreed = msg.data[1] == 1 && msg.data[2] == 1;

    switch (m_state) {
    case Idle:
        m_image.clear();
        break;
    case StartHandshake:
        if (answer && serviceOf(msg) == ServiceStartAnswer)
            m_state = agreed ? EraseBegin : StartRefused;
        break;
    case EraseWait:
        if (sender == SendTimedOut) {
            m_state = Failed;
        } else if (sender == SendRefused) {
            if (m_retries < MaxEraseRetries) {
                ++m_retries;
                m_state = StartHandshake;
            } else {
                m_state = Failed;
            }
            restartStep(AnswerStepMs);
        } else if (sender == SendAccepted) {
            m_state = WriteBegin;
            m_retries = 0;
            restartStep(AnswerStepMs);
        }
        break;
    case WriteWait:
    case SlaveWait: {
        const bool slave = m_state == SlaveWait;
        if (sender == SendTimedOut) {
            m_state = Failed;
        } else if (sender == SendRefused) {
            // The unit asks for the image again from its start; a unit that
            // refuses every attempt would otherwise keep the download alive for ever.
            m_state = ++m_imageRestarts > MaxImageRestarts ? Failed : (slave ? SlaveBegin : WriteBegin);
            restartStep(AnswerStepMs);
        } else if (sender == SendAccepted) {
            m_imageRestarts = 0;
            m_state = slave ? SlaveSend : WriteSend;
            restartStep(AnswerStepMs);
        }
        break;
    }
    case SlaveHandshake:
        if (answer && serviceOf(msg) == ServiceFinishAnswer)
            m_state = agreed ? SlaveBegin : FinishRefused;
        break;
    default:
        break;
    }
    return true;
}

void CanFirmwaredownload::abort()
{
    if (m_state < Announce || m_state > Finish)
        return;
    m_writeTimer.stop();
    mfmt_reset();
    status(tr(" : aborted"), -1);
    m_state = Aborted;
    m_image.clear();
    restartStep(IdleStepMs);
    emit sigExitError();
}

void CanFirmwaredownload::writeTimeout()
{
    if (m_state < Announce || m_state > Finish)
        return;
    m_state = Failed;
    status(tr(" : timeout error"), -1);
    m_image.clear();
    emit sigExitError();
}

// ---- sender ----

void CanFirmwaredownload::mfmt_start(int service, quint16 target, const QByteArray &data)
{
    mfmt_tick.stop();
    mfmt_transfer.stop();
    {
        QMutexLocker lock(&mfmt_mutex);
        mfmt_status = SendIdle;
        mfmt_data = data;
        mfmt_target = target;
        mfmt_service = service;
        mfmt_sent = 0;
        mfmt_sequence = 0;
        mfmt_status = SendStart;
        m_senderArmed = true;
    }
    mfmt_transfer.start(TransferTimeoutMs);
    mfmt_tick.start(FirstFrameMs);
}

void CanFirmwaredownload::mfmt_reset()
{
    mfmt_tick.stop();
    mfmt_transfer.stop();
    QMutexLocker lock(&mfmt_mutex);
    mfmt_status = SendIdle;
    mfmt_service = 0xFF;
    mfmt_target = 0;
    mfmt_data.clear();
    m_senderArmed = false;
}

void CanFirmwaredownload::mfmt_listen()
{
    // Status 1 lets the unit's answers in; there is nothing to send, so a tick
    // that still runs must not repeat an earlier block.
    mfmt_tick.stop();
    QMutexLocker lock(&mfmt_mutex);
    mfmt_status = SendStart;
    mfmt_target = m_target;
    m_senderArmed = false;
}

void CanFirmwaredownload::mfmt_handleTick()
{
    mfmt_tick.stop();
    QCanMsg frame;
    bool haveFrame = false;
    bool again = false;
    {
        QMutexLocker lock(&mfmt_mutex);
        const int size = mfmt_data.size();
        const auto *bytes = reinterpret_cast<const uint8_t *>(mfmt_data.constData());
        const quint32 id = transportId(mfmt_service);
        if (mfmt_status == SendStart && m_senderArmed) {
            // Even a block of five bytes or less goes out as a first frame.
            frame.id = id;
            mfmt_sent = MfmFrame::first(frame.data, quint8(mfmt_target), bytes, size);
            mfmt_sequence = 0;
            mfmt_status = SendWaitFirstFc;
            haveFrame = true;
        } else if (mfmt_status == SendConsecutive) {
            if (mfmt_sent < size) {
                frame.id = id;
                const int n = MfmFrame::consecutive(frame.data, quint8(mfmt_target), unsigned(mfmt_sequence + 1),
                                                    bytes + mfmt_sent, size - mfmt_sent);
                ++mfmt_sequence;
                mfmt_sent += n;
                haveFrame = true;
            }
            if (mfmt_sent >= size)
                mfmt_status = SendWaitFinalFc;
            again = true;
        }
    }
    if (haveFrame)
        writeCanMsg(frame);
    if (again)
        mfmt_tick.start(FrameGapMs);
}

void CanFirmwaredownload::mfmt_flowControl(const QCanMsg &msg)
{
    {
        QMutexLocker lock(&mfmt_mutex);
        if (mfmt_status < SendStart || mfmt_status > SendWaitFinalFc)
            return;
        if (!isTransport(msg) || CanId::node(msg.id) != mfmt_target || msg.data[0] != OwnNode
            || !MfmFrame::isFlowControl(msg.data))
            return;
        const int n = MfmFrame::param(msg.data);
        if (mfmt_status == SendWaitFirstFc) {
            if (n == MfmFrame::Continue)
                mfmt_status = SendConsecutive;
            else if (n == MfmFrame::Refuse)
                mfmt_status = SendRefused;
            else if (n == MfmFrame::Accept)
                mfmt_status = SendAccepted;
        } else if (mfmt_status == SendConsecutive) {
            // A repeated "continue" while frames are still going out is no
            // acceptance: taking it for one would leave the block unfinished.
            if (n == MfmFrame::Refuse)
                mfmt_status = SendRefused;
            else if (n == MfmFrame::Accept)
                mfmt_status = SendAccepted;
        } else if (mfmt_status == SendWaitFinalFc) {
            if (n == MfmFrame::Continue || n == MfmFrame::Accept)
                mfmt_status = SendAccepted;
            else if (n == MfmFrame::Refuse)
                mfmt_status = SendRefused;
        }
    }
    mfmt_tick.start(FrameGapMs);
}

void CanFirmwaredownload::mfmt_handleTransferTimeout()
{
    mfmt_transfer.stop();
    QMutexLocker lock(&mfmt_mutex);
    if (mfmt_status >= SendStart && mfmt_status <= SendWaitFinalFc)
        mfmt_status = SendTimedOut;
}
