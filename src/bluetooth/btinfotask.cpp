#include "bluetooth/btinfotask.h"

#include "can/adapters/canlinecodec.h"
#include "core/datetime2000.h"
#include "core/qcanmsg.h"
#include "core/sha256.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <algorithm>

namespace {
// Prefix of the challenge answer's digest input.
constexpr uint8_t kChallengeKey[4] = {0x7e, 0x3a, 0x91, 0x5c};

QByteArray writeLine(unsigned reg, uint32_t value)
{
    return QString::asprintf("R%02X=%08X\n", reg, value).toLatin1();
}

QByteArray readLine(unsigned reg)
{
    return QString::asprintf("R%02X?\n", reg).toLatin1();
}

// "REG:" answer: register and value, both hexadecimal; false when either
// part is missing or does not convert.
bool parseRegisterAnswer(const QByteArray &line, unsigned &reg, uint32_t &value)
{
    const QList<QByteArray> parts = line.mid(4).trimmed().split('=');
    if (parts.size() < 2)
        return false;
    bool okReg = false;
    bool okValue = false;
    reg = parts[0].toUInt(&okReg, 16) & 0xFF;
    value = parts[1].toUInt(&okValue, 16);
    return okReg && okValue;
}
} // namespace

// The state of one run of the machine, kept by the task thread alone.
struct BtInfoTask::Step {
    int state = 0;
    int counter = 0;
    int pause = 0;
    int spacing = 30;
    bool storeMark = false;
    QElapsedTimer watchdog;
    QElapsedTimer slowPeriod;
    QElapsedTimer cycle;
};

BtInfoTask::BtInfoTask(const BtInfoTaskTimings &timings) : WorkerThread(nullptr), m_timings(timings)
{
    m_readRecord.clear();
    m_writeRecord.clear();
    m_serviceDate.clear();
}

BtInfoTask::~BtInfoTask()
{
    // Every sleep and wait of run is bounded and gives way to the stop flag;
    // the base's hard end after the bound is only a last resort.
    finish(ulong(m_timings.stopWaitMs));
}

QByteArray BtInfoTask::challengeAnswer(const QByteArray &text)
{
    bool ok = false;
    uint32_t challenge = text.trimmed().toUInt(&ok, 16);
    if (!ok)
        challenge = 0;
    uint8_t input[8];
    std::copy(std::begin(kChallengeKey), std::end(kChallengeKey), input);
    for (int i = 0; i < 4; ++i)
        input[4 + i] = uint8_t(challenge >> (8 * i));
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, input, sizeof input);
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_final(digest, &ctx);
    return "c" + QByteArray(reinterpret_cast<const char *>(digest), SHA256_DIGEST_SIZE).toHex() + "\n";
}

int BtInfoTask::cyclePause(qint64 elapsedMs, const BtInfoTaskTimings &t)
{
    if (elapsedMs > t.cyclePeriodMs - 1)
        return t.longCyclePauseMs;
    return int(std::max<qint64>(t.minCyclePauseMs, t.cyclePeriodMs - elapsedMs));
}

// ---- requests from the GUI thread ----

void BtInfoTask::startPolling()
{
    {
        QMutexLocker lock(&m_taskMutex);
        if (m_running) {
            m_restart = true;
            m_wake.wakeAll();
            return;
        }
    }
    wait(); // a run that has just left its loop still has to return
    // The base's start() clears the stop flag on this side. It is called under
    // the lock that marks the run, so whoever sees it running asks a stop after
    // the clearing; a stop racing this call unseen counts as one asked before.
    QMutexLocker lock(&m_taskMutex);
    m_restart = true;
    m_running = true;
    start(QThread::LowPriority);
}

void BtInfoTask::stopPolling() { stop(); }

void BtInfoTask::onStopRequested()
{
    // The flag is already set: run, which checks it under the task mutex
    // before sleeping, either sees it or is asleep when this wakes it.
    QMutexLocker lock(&m_taskMutex);
    m_wake.wakeAll();
}

void BtInfoTask::readData(QByteArray data)
{
    QMutexLocker lock(&m_taskMutex);
    if (!m_running)
        return;
    if (m_lines.size() >= MaxQueuedLines) {
        m_lines.removeFirst();
        ++m_droppedLines;
    }
    m_lines.append(data);
    m_wake.wakeAll();
}

int BtInfoTask::queuedLines()
{
    QMutexLocker lock(&m_taskMutex);
    return int(m_lines.size());
}

void BtInfoTask::connectionStateChanged(bool valid)
{
    if (!valid) {
        stop(); // wakes run too
        return;
    }
    QMutexLocker lock(&m_taskMutex);
    m_wake.wakeAll();
}

void BtInfoTask::setSlowModePing()
{
    QMutexLocker lock(&m_taskMutex);
    m_slowRequest = true;
}

void BtInfoTask::sendClearTissue()
{
    QMutexLocker lock(&m_taskMutex);
    m_clearTissueRequest = true;
}

void BtInfoTask::sendSetServiceDate()
{
    QMutexLocker lock(&m_taskMutex);
    m_serviceDateRequest = true;
}

void BtInfoTask::sendTimeout()
{
    QMutexLocker lock(&m_taskMutex);
    m_restart = true;
    m_wake.wakeAll();
}

void BtInfoTask::slowModeTimeout()
{
    QMutexLocker lock(&m_taskMutex);
    m_slow = false;
}

m_uint BtInfoTask::getServiceDate()
{
    QMutexLocker lock(&m_taskMutex);
    return m_serviceDate;
}

void BtInfoTask::sendRegisterCommitOverCan(uint8_t node)
{
    const QCanMsg commit(0, 0x0C2007F0u, node, 6, 3, 0, 0, 0, 0, 0);
    emit writeData(CanLineCodec().canFrameToLine(commit));
}

// ---- records ----

void BtInfoTask::getUserSettings(UnitSettingsRecord &out)
{
    QMutexLocker lock(&m_recordMutex);
    out = m_readRecord;
}

void BtInfoTask::setUserSettings(UnitSettingsRecord record)
{
    QMutexLocker lock(&m_recordMutex);
    m_writeRecord = record;
    m_writtenMark = false;
    m_writeSent = false;
    m_writePending = true;
    m_verifyPending = false;
    m_writeStatus = WritePending;
}

bool BtInfoTask::isUserListValid()
{
    QMutexLocker lock(&m_recordMutex);
    return m_userListValid;
}

void BtInfoTask::requestReadAll()
{
    QMutexLocker lock(&m_recordMutex);
    m_readAllRequest = true;
    m_userListValid = false;
}

BtInfoTask::WriteStatus BtInfoTask::lastWriteStatus()
{
    QMutexLocker lock(&m_recordMutex);
    return m_writeStatus;
}

void BtInfoTask::resetRecords()
{
    QMutexLocker lock(&m_recordMutex);
    resetRecordsLocked();
}

void BtInfoTask::resetRecordsLocked()
{
    // Kept, but made visible; a store the unit was not asked back about
    // is not known to have taken either.
    if (m_writePending || m_verifyPending)
        m_writeStatus = m_writeSent ? WriteUnconfirmed : WriteDropped;
    m_verifyPending = false;
    m_readAllRequest = false;
    m_userListValid = false;
    m_readRecord.clear();
    m_writePending = false;
    m_writtenMark = false;
    m_writeRecord.clear();
    m_readAllRequest = true;
}

// ---- the task thread ----

void BtInfoTask::run()
{
    Step s;
    s.spacing = m_timings.spacingMs;
    s.watchdog.start();
    s.slowPeriod.start();
    s.cycle.start();

    for (;;) {
        QByteArray line;
        bool restart = false;
        {
            QMutexLocker lock(&m_taskMutex);
            auto watchdogLeft = [&] { return qint64(m_timings.watchdogMs) - s.watchdog.elapsed(); };
            auto checkWatchdog = [&] {
                if (watchdogLeft() <= 0)
                    m_restart = true; // the state watchdog ran out
            };
            // Sleeps the pause; a stop, a restart or the watchdog ends it early.
            auto sleepPause = [&] {
                QElapsedTimer slept;
                slept.start();
                for (;;) {
                    checkWatchdog();
                    const qint64 left = s.pause - slept.elapsed();
                    if (left <= 0 || stopRequested() || m_restart)
                        break;
                    m_wake.wait(&m_taskMutex, ulong(std::max<qint64>(1, std::min(left, watchdogLeft()))));
                }
            };
            checkWatchdog();
            if (s.pause > 0 && !m_restart) {
                sleepPause();
            } else if (m_lines.isEmpty() && !m_restart) {
                while (m_lines.isEmpty() && !stopRequested() && !m_restart) {
                    m_wake.wait(&m_taskMutex, ulong(std::max<qint64>(1, watchdogLeft())));
                    checkWatchdog();
                }
            }
            s.pause = 0;
            if (stopRequested()) {
                m_running = false; // the flag stays set until the next start
                break;
            }

            if (m_restart) {
                {
                    QMutexLocker records(&m_recordMutex); // task mutex, then record mutex
                    resetRecordsLocked();
                }
                m_lines.clear();
                m_clearTissueRequest = false;
                m_serviceDateRequest = false;
                m_serviceDate.clear();
                s.watchdog.restart();
                m_restart = false;
                restart = true;
            } else if (!m_lines.isEmpty()) {
                line = m_lines.takeFirst();
            }

            if (m_slowRequest) {
                m_slowRequest = false;
                m_slow = true;
                s.slowPeriod.restart();
            } else if (m_slow && s.slowPeriod.elapsed() >= m_timings.slowPeriodMs) {
                m_slow = false; // the slow-mode period ran out
            }
            s.spacing = m_slow ? m_timings.slowSpacingMs : m_timings.spacingMs;
        }

        if (restart) {
            send("v\n");
            s.storeMark = false;
            s.state = 0;
            s.counter = 0;
            continue;
        }

        const int before = s.state;
        runState(s, line);
        if (s.state != before)
            s.watchdog.restart();
    }
}

void BtInfoTask::runState(Step &s, const QByteArray &line)
{
    const BtInfoTaskTimings &t = m_timings;
    switch (s.state) {
    case 0: // version
        if (line.startsWith("VER:")) {
            if (line.contains("_BL2_")) {
                s.watchdog.restart();
                emit sig_bootloader2_mode();
            } else {
                send("C3\n");
            }
            s.counter = 0;
            s.state = 1;
        } else if (line.startsWith("ONLINE")) {
            send("v\n");
        }
        break;
    case 1: // challenge
        if (line.startsWith("C:")) {
            send(challengeAnswer(line.mid(2).trimmed()));
            s.state = 2;
        } else if (line.startsWith("VER:")) {
            if (s.counter > 5) {
                send("v\n");
                s.state = 0;
            } else {
                ++s.counter;
            }
        }
        break;
    case 2: // challenge accepted?
        if (line.startsWith("c:")) {
            bool ok = false;
            int n = line.mid(2).trimmed().toInt(&ok, 10);
            if (!ok)
                n = 0;
            if (n >= 1) {
                {
                    QMutexLocker lock(&m_taskMutex);
                    m_clearTissueRequest = false;
                    m_serviceDateRequest = false;
                    m_serviceDate.clear();
                }
                s.storeMark = false;
                s.pause = t.acceptedPauseMs;
                s.counter = 0;
                s.state = 3;
            }
        }
        break;
    case 3: { // status pages
        if (s.counter > 5) {
            s.pause = s.spacing;
            s.counter = 0;
            s.state = 5;
            break;
        }
        int page;
        if (s.counter <= 1) {
            page = 1;
            s.cycle.restart();
            s.counter = 2;
        } else {
            page = s.counter++;
        }
        send("p" + QByteArray::number(page) + "\n");
        s.state = 4;
        break;
    }
    case 4: // page answer
        if (line.startsWith("SYS:")) {
            s.pause = t.answerPauseMs;
            s.state = 3;
        }
        break;
    case 5: // extended pages
        if (s.counter > 8) {
            s.pause = s.spacing;
            s.counter = 0;
            s.state = 7;
            break;
        }
        send("pv" + QByteArray::number(s.counter++) + "\n");
        s.state = 6;
        break;
    case 6: // extended page answer
        if (line.startsWith("SYS:")) {
            s.pause = t.answerPauseMs;
            s.state = 5;
        }
        break;
    case 7: { // write
        QMutexLocker records(&m_recordMutex);
        if (!m_writePending) {
            s.pause = s.spacing;
            s.counter = 0;
            s.state = 9;
            break;
        }
        if (s.counter == 0) {
            records.unlock();
            emit eventUpdateAll();
            records.relock();
        }
        const unsigned field = unsigned(s.counter++);
        if (field >= UnitSettingsRecord::FieldCount) {
            const bool store = m_writtenMark;
            m_writtenMark = false;
            m_readAllRequest = true;
            m_writePending = false;
            m_writeStatus = WriteCompleted;
            m_verifyRecord = m_writeRecord;
            m_verifyPending = true;
            records.unlock();
            if (store)
                send("RS\n");
            s.pause = s.spacing;
            s.counter = 0;
            s.state = 9;
            break;
        }
        const unsigned reg = unsigned(UnitSettingsRecord::registerOfField(field));
        if (m_writeRecord.isValid(reg)) {
            // Marked before the line leaves: a drop from here on can not
            // tell whether the unit got it.
            m_writtenMark = true;
            m_writeSent = true;
            m_writeStatus = WriteSending;
            const uint32_t raw = m_writeRecord.rawValue(reg);
            records.unlock();
            send(writeLine(reg, raw));
            s.state = 8;
        } else {
            s.pause = t.stepPauseMs;
        }
        break;
    }
    case 8: // write answer
        if (line.startsWith("REG:")) {
            s.pause = t.stepPauseMs;
            s.state = 7;
        }
        break;
    case 9: { // read all
        QMutexLocker records(&m_recordMutex);
        if (!m_readAllRequest) {
            s.pause = s.spacing;
            s.counter = 0;
            s.state = 11;
            break;
        }
        records.unlock();
        if (s.counter == 0)
            emit eventUpdateAll();
        if (s.counter < int(UnitSettingsRecord::FieldCount)) {
            send(readLine(unsigned(UnitSettingsRecord::registerOfField(unsigned(s.counter++)))));
            s.state = 10;
            break;
        }
        records.relock();
        m_readAllRequest = false;
        m_userListValid = true;
        if (m_verifyPending) {
            // The store has no answer of its own: what the unit reads back
            // after it is what it took.
            m_verifyPending = false;
            m_writeStatus = m_readRecord.holds(m_verifyRecord) ? WriteConfirmed : WriteRefused;
        }
        records.unlock();
        emit sig_userListUpdated();
        s.pause = s.spacing;
        s.counter = 0;
        s.state = 11;
        break;
    }
    case 10: // read answer
        if (line.startsWith("REG:")) {
            unsigned reg;
            uint32_t value;
            if (parseRegisterAnswer(line, reg, value)) {
                // Filed by the register the answer names, not the one asked for.
                QMutexLocker records(&m_recordMutex);
                m_readRecord.setRaw(reg, value);
            }
            s.pause = t.stepPauseMs;
            s.state = 9;
        }
        break;
    case 11: { // clear tissue
        s.pause = t.stepPauseMs;
        bool request;
        {
            QMutexLocker lock(&m_taskMutex);
            request = m_clearTissueRequest;
            m_clearTissueRequest = false;
        }
        if (request)
            send(writeLine(UnitSettingsRecord::ClearTissueRegister, 1));
        s.state = 12;
        break;
    }
    case 12: { // service date write
        s.pause = t.stepPauseMs;
        bool request;
        {
            QMutexLocker lock(&m_taskMutex);
            request = m_serviceDateRequest;
            m_serviceDateRequest = false;
            if (request)
                m_serviceDate.clear();
        }
        if (request) {
            send(writeLine(UnitSettingsRecord::ServiceDateRegister, DateTime2000::nowSeconds()));
            s.storeMark = true;
        }
        s.state = 13;
        break;
    }
    case 13: // store
        s.pause = t.stepPauseMs;
        if (s.storeMark) {
            send("RS\n");
            s.storeMark = false;
        }
        s.state = 14;
        break;
    case 14: { // service date query
        s.pause = t.stepPauseMs;
        bool known;
        {
            QMutexLocker lock(&m_taskMutex);
            known = m_serviceDate.valid;
        }
        if (known) {
            s.state = 16;
        } else {
            send(readLine(UnitSettingsRecord::ServiceDateRegister));
            s.state = 15;
        }
        break;
    }
    case 15: // service date answer
        if (line.startsWith("REG:")) {
            unsigned reg;
            uint32_t value;
            if (parseRegisterAnswer(line, reg, value) && reg == UnitSettingsRecord::ServiceDateRegister) {
                {
                    QMutexLocker lock(&m_taskMutex);
                    m_serviceDate.set(value);
                }
                emit serviceDate(DateTime2000(value).toLocalText());
            }
            s.pause = t.stepPauseMs;
            s.state = 16;
        }
        break;
    case 16: // cycle end
        emit eventUpdateAll();
        s.pause = cyclePause(s.cycle.elapsed(), t);
        s.counter = 0;
        s.state = 3;
        break;
    default:
        s.state = 0;
        break;
    }
}
