#include "bluetooth/bthandler.h"

#include "can/adapters/canlinecodec.h"
#include "can/registers/canregistertask.h"
#include "cantools/settingswrite.h"
#include "core/crc.h"
#include "core/datetime2000.h"

#include <QMutexLocker>
#include <QThread>

#include <cstring>

namespace {
// Longest a status from the port thread waits before it is delivered: a
// label a person reads needs no more than twenty updates a second.
constexpr int StatusBatchMs = 50;
} // namespace

BtHandler::BtHandler(const BtHandlerTimings &timings, QObject *parent)
    : QObject(parent),
      m_port(timings.port),
      m_infoTask(timings.task),
      m_firmwareBusyMs(timings.firmwareBusyMs)
{
    connect(&m_port, &TSerialPort::sigPortStatusChanged, this, &BtHandler::handlePortStatusChanged);
    connect(&m_port, &TSerialPort::sigPortStatusText, this, &BtHandler::handlePortStatusText);
    // The port object hands its lines over in this thread, a burst per queued
    // call, so each line reaches the parsers by a direct call.
    connect(&m_port, &TSerialPort::sigRecEvent, this, &BtHandler::handleRecEvent);
    connect(&m_infoTask, &BtInfoTask::writeData, this, &BtHandler::sendWriteEvent);
    connect(&m_infoTask, &BtInfoTask::eventUpdateAll, this, &BtHandler::checkSettingsWrite);
    connect(&m_infoTask, &BtInfoTask::sig_userListUpdated, this, &BtHandler::checkSettingsWrite);
    connect(&m_infoParser, &BtInfoParser::sigSetRtcClock, this, &BtHandler::setRtcClock);
    connect(&m_zvkFirmware, &bt_zvk_firmwaredownload::sigBtCmd, this, &BtHandler::sendFirmwareWriteEvent);
    connect(&m_zvkFirmware, &bt_zvk_firmwaredownload::sigDownloadStatus, this, &BtHandler::handleDownloadStatus);
    connect(&m_canFirmware, &BtCanFirmwaredownload::sigCanMsg, this, &BtHandler::sendFirmwareWriteCanMsg);
    connect(&m_canFirmware, &BtCanFirmwaredownload::sigDownloadStatus, this, &BtHandler::handleDownloadStatus);
    connect(&m_batteryFirmware, &BtBatteryFirmwaredownload::sigBtCmd, this, &BtHandler::sendFirmwareWriteEvent);
    connect(&m_batteryFirmware, &BtBatteryFirmwaredownload::sigDownloadStatus, this,
            &BtHandler::handleDownloadStatus);
    // The unit waits for "D0N" after each block of a log: the port thread
    // hands a log's lines straight to the redbox parser, which takes its
    // own lock, and its answer goes into the write queue from there, so a
    // block costs no trip through this thread. Its status signals still
    // reach the dialogs queued. Only the redbox parser reads "RB" lines.
    // A backpack firmware block's answer is waited on the same way: the next
    // block goes out from the port thread, and only the last block's answer,
    // or a failure, comes here. No other reader cares for "WF:" lines.
    m_port.setLineHandler([this](const QByteArray &line) {
        // memchr: a block's line is some 2 KiB, looked at a word at a time.
        if (std::memchr(line.constData(), ';', size_t(line.size())))
            return false;
        if (line.startsWith("WF:"))
            return m_zvkFirmware.answerOnOtherThread(line, [this](const QByteArray &b) { m_port.writeToPortQueue(b); });
        if (!line.startsWith("RB"))
            return false;
        m_redboxParser.handleWriteData(line);
        return true;
    });
    connect(&m_zvkFirmware, &bt_zvk_firmwaredownload::sigSentElsewhere, this, &BtHandler::markFirmwareBusy);
    // The parser answers a block before it checks and keeps it: on the port
    // thread the answer goes to the port at once, and the unit sends the next
    // block while this one is decoded.
    connect(&m_redboxParser, &BtRedboxParser::sigWriteData, this, &BtHandler::sendRedboxLine,
            Qt::DirectConnection);
    // A status per block, each posted on its own, would wake this thread as
    // often as the unit sends blocks and keep a core from the link; they come
    // here in order, a batch at a time.
    connect(&m_redboxParser, &BtRedboxParser::eventRedboxFileStatus, this, &BtHandler::relayRedboxStatus,
            Qt::DirectConnection);
    connect(&m_firmwareWatchdog, &QTimer::timeout, this, &BtHandler::handleFirmwareTimeout);
}

BtHandler::~BtHandler()
{
    // The polling task emits into this object from its thread: stop it while
    // the members it signals are still whole.
    m_infoTask.stopPolling();
    // The port thread hands lines to the redbox parser, which is destroyed
    // before the port: the thread ends here, waited for as the port's own
    // destructor would.
    m_port.stopAndWait(ulong(m_port.timings().stopWaitMs));
    m_port.wait();
}

// ---- state ----

bool BtHandler::isConnected() const { return m_port.portStatus() == 3; }
bool BtHandler::isOffline() const { return m_port.portStatus() == 0; }
void BtHandler::reconnectPort() { m_port.requestReconnect(); }
void BtHandler::getBtInfo(BtInfo &out) { m_infoParser.getBtInfo(out); }
void BtHandler::clearBtInfo() { m_infoParser.clear(); }
bool BtHandler::gasChangeLocked() const { return m_infoParser.gasChangeLocked(); }
// The task takes its record mutex to answer; that changes nothing it holds.
bool BtHandler::isUserListValid() const { return const_cast<BtInfoTask &>(m_infoTask).isUserListValid(); }
void BtHandler::getUserSettings(UnitSettingsRecord &out) { m_infoTask.getUserSettings(out); }
m_uint BtHandler::getServiceDate() { return m_infoTask.getServiceDate(); }
void BtHandler::setSlowModePing() { m_infoTask.setSlowModePing(); }
int BtHandler::zvkFirmwareState() const { return m_zvkFirmware.state(); }
int BtHandler::canFirmwareState() const { return m_canFirmware.state(); }
int BtHandler::batteryFirmwareState() const { return m_batteryFirmware.state(); }
// The port thread writes a finished log into the folder.
void BtHandler::setRedboxFolder(const QString &folder)
{
    QMutexLocker lock(&m_redboxParser.m_mutex);
    m_redboxParser.m_folder = folder;
}

QString BtHandler::getRedboxFolder() const
{
    QMutexLocker lock(&m_redboxParser.m_mutex);
    return m_redboxParser.m_folder;
}

void BtHandler::setUserSettings(UnitSettingsRecord record)
{
    m_infoTask.setUserSettings(record);
    m_writeWatched = true;
}

bool BtHandler::isFirmwareBusy()
{
    QMutexLocker lock(&m_mutex);
    return m_firmwareBusy;
}

// ---- commands ----

void BtHandler::openPort() { m_port.setPort(m_portName); }
void BtHandler::closePort() { m_port.requestStop(); }

void BtHandler::sendWriteCanMsg(QCanMsg msg)
{
    m_port.writeToPortQueue(CanLineCodec().canFrameToLine(msg));
}

void BtHandler::sendWriteEvent(QByteArray event) { m_port.writeToPortQueue(event); }

void BtHandler::sendRedboxLine(const QByteArray &line) { m_port.answerNow(line); }

void BtHandler::markFirmwareBusy()
{
    QMutexLocker lock(&m_mutex);
    m_firmwareBusy = true;
    m_firmwareWatchdog.start(m_firmwareBusyMs);
}

void BtHandler::sendFirmwareWriteCanMsg(QCanMsg msg)
{
    markFirmwareBusy();
    sendWriteCanMsg(msg);
}

void BtHandler::sendFirmwareWriteEvent(QByteArray event)
{
    markFirmwareBusy();
    sendWriteEvent(event);
}

void BtHandler::handleFirmwareTimeout()
{
    QMutexLocker lock(&m_mutex);
    m_firmwareWatchdog.stop();
    m_firmwareBusy = false;
}

QCanMsg BtHandler::rtcFrame(quint32 s)
{
    return QCanMsg(0, RtcFrameId, uint8_t(s), uint8_t(s >> 8), uint8_t(s >> 16), uint8_t(s >> 24), 0, 0, 0, 0);
}

void BtHandler::setRtcClock() { sendWriteCanMsg(rtcFrame(DateTime2000::nowSeconds())); }
void BtHandler::rebootSystem() { sendWriteEvent(QByteArrayLiteral("Q1\n")); }
void BtHandler::rebootToBL2() { sendWriteEvent(QByteArrayLiteral("Q3\n")); }
void BtHandler::sendClearTissue() { m_infoTask.sendClearTissue(); }
void BtHandler::sendClearServiceDate() { m_infoTask.sendSetServiceDate(); }
void BtHandler::writeFirmwareZVK(qbbchunks fw) { m_zvkFirmware.writeFirmwareBtCmd(fw); }
void BtHandler::writeFirmwareCAN(qbbchunks fw, ushort unit_TA) { m_canFirmware.writeFirmware(fw, unit_TA); }
void BtHandler::writeFirmwareBattery(qbbchunks fw) { m_batteryFirmware.writeFirmware(fw); }

QByteArray BtHandler::i2cLine(uchar address, uchar cmd, const quint8 *data, int len)
{
    if (len > MaxI2cData || (len > 0 && !data))
        return QByteArray();
    if (len < 0)
        len = 0;
    QByteArray bytes;
    bytes.reserve(len + 4);
    bytes.append(char(address));
    bytes.append(char(cmd));
    bytes.append(char(uint8_t(len + 1)));
    bytes.append(reinterpret_cast<const char *>(data), len);
    bytes.append(char(crc8(0, bytes)));
    return "I" + bytes.toHex() + "\n";
}

bool BtHandler::sendI2C_msg(uchar address, uchar cmd, quint8 *data, int len)
{
    const QByteArray line = i2cLine(address, cmd, data, len);
    if (line.isEmpty())
        return false;
    sendWriteEvent(line);
    return true;
}

// ---- the port thread's reports ----

void BtHandler::handlePortStatusChanged(int portStatus)
{
    if (portStatus < 4 || portStatus > 6)
        return;
    // A record still waiting for its turn is dropped by the restart that the
    // next connection brings.
    switch (m_writeWatched ? m_infoTask.lastWriteStatus() : BtInfoTask::WriteNone) {
    case BtInfoTask::WritePending:
    case BtInfoTask::WriteDropped:
        reportLostWrite(false);
        break;
    case BtInfoTask::WriteSending:
    case BtInfoTask::WriteCompleted:
    case BtInfoTask::WriteUnconfirmed:
        reportLostWrite(true);
        break;
    default:
        break;
    }
    m_infoTask.stopPolling();
    m_infoParser.clear();
    m_redboxParser.clear();
    m_taskStarted = false;
}

void BtHandler::handlePortStatusText(QString) {}

void BtHandler::handleDownloadStatus(QString str, int progress) { emit sigDownloadStatus(str, progress); }

void BtHandler::relayRedboxStatus(const QString &text, int progress)
{
    if (QThread::currentThread() == thread()) {
        // A line this thread parsed: after the statuses still waiting.
        flushRedboxStatus();
        handleDownloadStatus(text, progress);
        return;
    }
    bool schedule = false;
    {
        QMutexLocker lock(&m_statusMutex);
        m_pendingStatus.append({text, progress});
        schedule = !m_statusFlushPending;
        m_statusFlushPending = true;
    }
    if (schedule)
        QMetaObject::invokeMethod(
            this, [this] { QTimer::singleShot(StatusBatchMs, this, &BtHandler::flushRedboxStatus); },
            Qt::QueuedConnection);
}

void BtHandler::flushRedboxStatus()
{
    QList<QPair<QString, int>> batch;
    {
        QMutexLocker lock(&m_statusMutex);
        batch.swap(m_pendingStatus);
        m_statusFlushPending = false;
        if (!batch.isEmpty())
            ++m_statusBatches;
    }
    for (const auto &status : qAsConst(batch))
        handleDownloadStatus(status.first, status.second);
}

quint64 BtHandler::redboxStatusBatches() const
{
    QMutexLocker lock(&m_statusMutex);
    return m_statusBatches;
}

void BtHandler::handleRecEvent(QByteArray event_in)
{
    // What the parsers send in answer (a firmware block's notification and
    // data, a record's frames) goes to the port as one block.
    m_port.beginBatch();
    event_in.replace(';', '\n');
    const QList<QByteArray> parts = event_in.split('\n');
    for (const QByteArray &raw : parts) {
        const QByteArray part = raw.trimmed();
        if (!m_taskStarted) {
            m_taskStarted = true;
            m_infoTask.startPolling();
        }
        if (part.startsWith('t')) {
            m_canFirmware.recCanMsg(CanLineCodec().canFrameFromLine(part));
            m_infoTask.setSlowModePing();
            continue;
        }
        m_redboxParser.handleWriteData(part);
        m_zvkFirmware.recBtString(part);
        m_batteryFirmware.recBtString(part);
        m_infoParser.handleWriteData(part);
        m_infoTask.readData(part);
    }
    m_port.endBatch();
}

// ---- settings writes ----

void BtHandler::checkSettingsWrite()
{
    if (!m_writeWatched)
        return;
    switch (m_infoTask.lastWriteStatus()) {
    case BtInfoTask::WriteConfirmed:
    case BtInfoTask::WriteRefused: {
        m_writeWatched = false;
        const bool held = m_infoTask.lastWriteStatus() == BtInfoTask::WriteConfirmed;
        emit sigUserSettingsResult(settingswrite::text(QStringLiteral("KAVRI"), held ? CanRegisterTask::JobDone
                                                                                      : CanRegisterTask::JobRefused));
        break;
    }
    case BtInfoTask::WriteDropped:
        reportLostWrite(false);
        break;
    case BtInfoTask::WriteUnconfirmed:
        reportLostWrite(true);
        break;
    default:
        break;
    }
}

QString BtHandler::lostWriteText(bool sent)
{
    if (sent)
        return tr("KAVRI settings\nThe link to the unit was lost after the settings were sent, before the unit was "
                  "read back: whether the unit kept them is not known. Please connect again and open the settings "
                  "to read them again.");
    return tr("KAVRI settings\nThe settings were not written: the link to the unit was lost before they were sent. "
              "Please open the settings and try again.");
}

QString BtHandler::lostWriteStatus(bool sent)
{
    return sent ? tr("KAVRI settings not confirmed: read them again") : tr("KAVRI settings not written");
}

void BtHandler::reportLostWrite(bool sent)
{
    m_writeWatched = false;
    emit sigUserSettingsLost(sent);
}
