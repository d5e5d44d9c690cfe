#include "bluetooth/btfirmwareplanner.h"

#include "can/canid.h"
#include "formats/firmwareimage.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <cmath>
#include <memory>

namespace {
const BtFirmwarePlanner::Task kTasks[BtFirmwarePlanner::TaskCount] = {
    {"Firmware KAVRI BL2", 1, BtFirmwarePlanner::BackpackWriter, 0, "KAVRI BL2"},
    {"Firmware KAVRI, this may take some time", 0, BtFirmwarePlanner::ApplicationUpdate, 0, "KAVRI"},
    {"Firmware KAVRI+ BL2", 3, BtFirmwarePlanner::BackpackWriter, 0, "KAVRI+ BL2"},
    {"Firmware KAVRI+, this may take some time", 2, BtFirmwarePlanner::ApplicationUpdate, 0, "KAVRI+"},
    {"Firmware Display#1", 4, BtFirmwarePlanner::CanWriter, 0, "Display#1"},
    {"Firmware Display#2", 5, BtFirmwarePlanner::CanWriter, 0, "Display#2"},
    {"Firmware HUD", 6, BtFirmwarePlanner::CanWriter, 0, "HUD"},
    {"Firmware Battery", 7, BtFirmwarePlanner::BatteryWriter, 0, "Battery"},
    {"Firmware SNIB#0", 8, BtFirmwarePlanner::CanWriter, 0, "SNIB#0"},
    {"Firmware SNIB#1", 9, BtFirmwarePlanner::CanWriter, 18, "SNIB#1"},
    {"Firmware SNIB#2", 10, BtFirmwarePlanner::CanWriter, 19, "SNIB#2"},
    {"Firmware SNIB#3", 11, BtFirmwarePlanner::CanWriter, 20, "SNIB#3"},
    {"Firmware Q44-PMIC", 14, BtFirmwarePlanner::CanWriter, 0, "Q44-PMIC"},
    {"Reboot", -1, BtFirmwarePlanner::Reboot, 0, ""},
};

// Slots of the units a tunnelled write may pass over when it fails.
bool passedOverOnFailure(int task) { return task == 4 || task == 5 || (task >= 8 && task <= 11); }

quint32 low16(quint32 v) { return v & 0xFFFF; }

bool sameVersion(const m_ulong &unit, const BtFirmwarePlanner::ImageSlot &slot)
{
    return unit.valid && low16(unit.value) == low16(slot.version);
}

bool bl2Current(const m_ulong &version, const m_int &value, const BtFirmwarePlanner::ImageSlot &slot)
{
    return version.valid && value.valid && low16(version.value) == low16(slot.version) && value.value == 1;
}

// The version a unit reports for the image of a task, when it reports one.
const m_ulong *reportedVersion(const BtInfo &info, int task)
{
    switch (task) {
    case 4: return &info.m_display1.version;
    case 5: return &info.m_display2.version;
    case 6: return &info.m_hud.version;
    case 7: return &info.m_battery.version;
    case 8:
    case 9:
    case 10:
    case 11: return &info.m_snib[task - 8].version;
    case 12: return &info.m_q44_power.version;
    default: return nullptr;
    }
}
} // namespace

const BtFirmwarePlanner::Task &BtFirmwarePlanner::task(int index)
{
    return kTasks[qBound(0, index, TaskCount - 1)];
}

BtFirmwarePlanner::BtFirmwarePlanner(BtFirmwareLink &link, const BtFirmwarePlannerTimings &timings,
                                     QObject *parent)
    : QObject(parent), m_link(link), m_timings(timings)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    m_now = [clock] { return clock->elapsed(); };
    m_tickTimer.setSingleShot(true);
    connect(&m_tickTimer, &QTimer::timeout, this, &BtFirmwarePlanner::tick);
    clearSlots();
    m_engineText = tr("Idle");
    m_statusText = tr("Press update to start!");
    m_heading = tr("<h2>Firmware update.</h2>");
}

BtFirmwarePlanner::~BtFirmwarePlanner()
{
    send("r0\n");
}

QString BtFirmwarePlanner::engineText() const
{
    QMutexLocker lock(&m_mutex);
    return m_engineText;
}

int BtFirmwarePlanner::writerPercent() const
{
    QMutexLocker lock(&m_mutex);
    return m_writerPercent;
}

void BtFirmwarePlanner::handleStatusInfo(QString text, int progress)
{
    {
        QMutexLocker lock(&m_mutex);
        m_engineText = text;
        m_writerPercent = qBound(0, progress, 100);
    }
    emit changed();
}

int BtFirmwarePlanner::overallProgress(int task, int writerPercent)
{
    const double v = 7.0 * task + std::floor(writerPercent / 14.0) + 0.5;
    return qBound(0, int(std::floor(v + 0.5)), 100);
}

bool BtFirmwarePlanner::applicationRunning(const QString &ver)
{
    return ver.startsWith(QLatin1String("ZVK_v")) || ver.startsWith(QLatin1String("ZVK2_v"));
}

bool BtFirmwarePlanner::inBootLoader2(const QString &ver) { return ver.contains(QLatin1String("_BL2_")); }
bool BtFirmwarePlanner::firstGeneration(const QString &ver) { return ver.contains(QLatin1String("ZVK_")); }
bool BtFirmwarePlanner::kavriPlus(const QString &ver) { return ver.contains(QLatin1String("ZVK2_")); }

void BtFirmwarePlanner::clearSlots()
{
    for (ImageSlot &s : m_slots)
        s = ImageSlot();
}

bool BtFirmwarePlanner::pickImages(const BtInfo &info)
{
    clearSlots();
    m_package.reset();
    m_package.chunks.clear();
    if (m_packagePath.isEmpty() || m_package.load(m_packagePath) < 0)
        return false;

    auto take = [this](int slot, int position, const FirmwareImage &img) {
        m_slots[slot].position = position;
        m_slots[slot].version = img.m_fw_version;
    };
    int applicationNumber = 0;
    for (int i = 0; i < m_package.chunks.size(); ++i) {
        const qbbchunks &chunk = m_package.chunks.at(i);
        if (chunk.tag != ChunkTag::FWG2)
            continue;
        const FirmwareImage img(chunk);
        const quint16 unit = img.unitTA();
        switch (unit) {
        case UnitTA::Kavri:
        case UnitTA::Zvk2_0: {
            const bool first = unit == UnitTA::Kavri;
            const m_ulong &reported = first ? info.m_zvk_identity : info.m_zvk2_identity;
            const quint32 id = reported.valid ? reported.value : 0;
            const int bootSlot = first ? 1 : 3;
            const int appSlot = first ? 0 : 2;
            const bool boot = img.m_flash_address <= BootLoaderEnd;
            if (id != 0) {
                if (img.identity() == id)
                    take(boot ? bootSlot : appSlot, i, img);
            } else if (boot) {
                take(bootSlot, i, img);
            } else {
                // Without the unit's identity the images are tried in container
                // order: each failed run of a kind moves it on to the next one.
                const int failures = first ? m_kavriFailures : m_kavriPlusFailures;
                if (applicationNumber <= failures)
                    take(appSlot, i, img);
                ++applicationNumber;
            }
            break;
        }
        case UnitTA::Plix: take(6, i, img); break;
        case UnitTA::Morve: take(5, i, img); break;
        case UnitTA::Morve2: take(4, i, img); break;
        case UnitTA::Battery: take(7, i, img); break;
        case UnitTA::Tornib0: take(12, i, img); break;
        case UnitTA::Q61Power: take(13, i, img); break;
        case UnitTA::Snib0:
            for (int n = 0; n < 4; ++n) {
                const m_ulong &reported = info.m_snib[n].identity;
                if (m_slots[8 + n].position < 0 || (reported.valid && reported.value == img.identity()))
                    take(8 + n, i, img);
            }
            break;
        case UnitTA::Q44Power0: {
            const m_ulong &reported = info.m_q44_power.identity;
            if (m_slots[14].position < 0 || (reported.valid && reported.value == img.identity()))
                take(14, i, img);
            break;
        }
        default:
            break;
        }
    }
    return true;
}

void BtFirmwarePlanner::dropTasks(const BtInfo &info)
{
    const QString ver = info.m_version_text;
    const bool first = firstGeneration(ver);
    const bool plus = kavriPlus(ver);
    ImageSlot *s = m_slots;
    if (!first || sameVersion(info.m_zvk_version, s[0]))
        s[0].enabled = false;
    if (!plus || sameVersion(info.m_zvk2_version, s[2]))
        s[2].enabled = false;
    m_unreached.clear();
    if (!applicationRunning(ver)) {
        // In a boot loader only the application can be written. The units
        // with an image wait for the next run: the end of this one tells
        // which of them still run another version.
        for (int t = 0; t < RebootTask; ++t) {
            const int i = kTasks[t].slot;
            const bool otherBoard = (i == 1 && !first) || (i == 3 && !plus);
            if (i != 0 && i != 2 && !otherBoard && s[i].enabled && s[i].position >= 0)
                m_unreached << t;
        }
        for (int i = 0; i < SlotCount; ++i)
            if (i != 0 && i != 2)
                s[i].enabled = false;
        return;
    }
    if (!first || bl2Current(info.m_zvk_bl2_version, info.m_zvk_bl2_value1, s[1]))
        s[1].enabled = false;
    if (!plus || bl2Current(info.m_zvk2_bl2_version, info.m_zvk2_bl2_value1, s[3]))
        s[3].enabled = false;

    const BtUnitId *units[4] = {&info.m_display1, &info.m_display2, &info.m_hud, &info.m_battery};
    for (int i = 0; i < 4; ++i) {
        ImageSlot &slot = s[4 + i];
        if (sameVersion(units[i]->version, slot))
            slot.enabled = false;
        // A unit that is not there and has no image in the package has nothing
        // to be done; only a present unit without an image is a failure.
        if (slot.position < 0 && !units[i]->version.valid)
            slot.enabled = false;
    }
    for (int n = 0; n < 4; ++n) {
        const m_ulong &v = info.m_snib[n].version;
        if (!v.valid || sameVersion(v, s[8 + n]))
            s[8 + n].enabled = false;
    }
    const m_ulong &power = info.m_q44_power.version;
    if (!power.valid || sameVersion(power, s[14]))
        s[14].enabled = false;
    if (power.valid) {
        if (!info.m_display1.version.valid)
            s[4].enabled = false;
        if (!info.m_display2.version.valid)
            s[5].enabled = false;
    }
}

BtFirmwarePlanner::StartResult BtFirmwarePlanner::start()
{
    m_tickTimer.stop();
    m_running = false;
    m_link.getBtInfo(m_info);
    if (!pickImages(m_info)) {
        // The package is at fault here, not the link: say so.
        m_resultText = tr("Firmware file error");
        emit changed();
        emit fileError(tr("Firmware file error"));
        return FileError;
    }
    const quint32 version = m_slots[0].version ? m_slots[0].version : m_slots[2].version;
    if (version)
        m_heading = QString::asprintf("<h2>Firmware update v%X.%02X</h2>", (version >> 8) & 0xFF, version & 0xFF);
    dropTasks(m_info);

    m_running = true;
    m_task = 0;
    m_appStep = 0;
    m_writerStep = 0;
    m_retries = 0;
    m_failedTasks.clear();
    {
        QMutexLocker lock(&m_mutex);
        m_writerPercent = 0;
    }
    restartTaskTime();
    m_progress = 0;
    m_rebootNeeded = false;
    m_resultText = tr("Firmware update : ");
    m_tickTimer.start(m_timings.firstTickMs);
    m_overallStart = m_now();
    emit changed();
    return Started;
}

void BtFirmwarePlanner::stop(bool done)
{
    m_running = false;
    m_tickTimer.stop();
    m_progress = 0;
    emit changed();
    emit stopped(done);
}

void BtFirmwarePlanner::abort()
{
    if (!m_running)
        return;
    m_tickTimer.stop();
    m_link.abortFirmware();
    const QString secs = QString::number(overallSeconds(), 'f', 1);
    m_resultText = QStringLiteral("Firmware update stopped in task %1 (%2 sec)").arg(m_task + 1).arg(secs);
    m_statusText = m_resultText;
    stop(false);
}

void BtFirmwarePlanner::nextTask()
{
    ++m_task;
    m_appStep = 0;
    m_writerStep = 0;
    m_retries = 0;
    {
        QMutexLocker lock(&m_mutex);
        m_writerPercent = 0;
        m_engineText.clear();
    }
    restartTaskTime();
}

void BtFirmwarePlanner::failRun()
{
    const double secs = overallSeconds();
    m_resultText = QStringLiteral("Firmware update error in task %1 (%2 sec)").arg(m_task).arg(secs, 0, 'f', 1);
    m_statusText = QStringLiteral("Firmware update error at %1:%2:%3 (%4 sec). Please retry!")
                       .arg(m_task + 1)
                       .arg(m_appStep)
                       .arg(m_writerStep)
                       .arg(secs, 0, 'f', 1);
    if (m_task == 1)
        ++m_kavriFailures;
    else if (m_task == 3)
        ++m_kavriPlusFailures;
    stop(false);
}

QStringList BtFirmwarePlanner::unitsBehind(const BtInfo &info) const
{
    QStringList behind;
    for (int t : m_unreached) {
        const ImageSlot &slot = m_slots[kTasks[t].slot];
        // Only what the unit reports counts: one that does not report is
        // not there, or not known to be behind.
        bool differs = false;
        if (t == 0 || t == 2) {
            const bool first = t == 0;
            const m_ulong &version = first ? info.m_zvk_bl2_version : info.m_zvk2_bl2_version;
            differs = version.valid && !bl2Current(version, first ? info.m_zvk_bl2_value1 : info.m_zvk2_bl2_value1, slot);
        } else if (const m_ulong *v = reportedVersion(info, t)) {
            differs = v->valid && !sameVersion(*v, slot);
        }
        if (differs)
            behind << QString::fromLatin1(kTasks[t].unit);
    }
    return behind;
}

QString BtFirmwarePlanner::closingText(double seconds, const QStringList &failed, const QStringList &behind)
{
    const QString secs = QString::number(seconds, 'f', 1);
    if (failed.isEmpty() && behind.isEmpty())
        return QStringLiteral("Firmware update done (%1 sec)").arg(secs);
    QStringList parts;
    if (!failed.isEmpty())
        parts << tr("failed: %1").arg(failed.join(QStringLiteral(", ")));
    if (!behind.isEmpty())
        parts << tr("not updated: %1").arg(behind.join(QStringLiteral(", ")));
    return tr("Firmware update incomplete, %1 (%2 sec). Run the update again.")
        .arg(parts.join(QStringLiteral("; ")), secs);
}

void BtFirmwarePlanner::finishRun()
{
    QStringList failed;
    for (const QString &name : qAsConst(m_failedTasks))
        for (const Task &t : kTasks)
            if (name == QLatin1String(t.name))
                failed << QString::fromLatin1(t.unit);
    // A run that began in a boot loader wrote only the backpack; the units
    // it left that still run another version are named as well as those
    // passed over after a failure. Either way the run is not done, and the
    // dialog stays open to say which units and to run the update again.
    const QStringList behind = unitsBehind(m_info);
    m_resultText = closingText(overallSeconds(), failed, behind);
    m_statusText = m_resultText;
    stop(failed.isEmpty() && behind.isEmpty());
}

void BtFirmwarePlanner::tick()
{
    m_tickTimer.stop();
    if (!m_running)
        return;
    send("T\n");
    const Task &t = task(m_task);
    m_statusText = QStringLiteral("Task : %1 - elapsed %2 sec")
                       .arg(QString::fromLatin1(t.name))
                       .arg(overallSeconds(), 0, 'f', 1);
    m_progress = overallProgress(m_task, writerPercent());
    m_link.getBtInfo(m_info);

    if (m_task == RebootTask) {
        if (m_rebootNeeded) {
            const int r = reboot(true, true);
            if (r == 0) {
                m_tickTimer.start(m_timings.tickMs);
                emit changed();
                return;
            }
            if (r < 0) {
                failRun();
                return;
            }
        }
        finishRun();
        return;
    }

    const ImageSlot &slot = m_slots[t.slot];
    int r = 1;
    if (slot.enabled) {
        r = runTask(t, slot);
        const bool always = m_task == 0 || m_task == 2 || m_task == 6 || m_task == 7 || m_task == 12;
        if (always || (passedOverOnFailure(m_task) && r >= 0))
            m_rebootNeeded = true;
    }
    if (r < 0 && passedOverOnFailure(m_task)) {
        m_failedTasks.append(QString::fromLatin1(t.name));
        r = 1;
    }
    if (r < 0) {
        failRun();
        return;
    }
    if (r > 0)
        nextTask();
    m_tickTimer.start(m_timings.tickMs);
    emit changed();
}

int BtFirmwarePlanner::runTask(const Task &t, const ImageSlot &slot)
{
    switch (t.routine) {
    case BackpackWriter: return backpackWriter(slot.position);
    case ApplicationUpdate: return applicationUpdate(slot.position);
    case CanWriter: return canWriter(slot.position, t.node);
    case BatteryWriter: return batteryWriter(slot.position);
    case Reboot: return reboot(true, true);
    }
    return -1;
}

int BtFirmwarePlanner::backpackWriter(int position)
{
    if (taskElapsed() > m_timings.writerLimitMs)
        return -1;
    switch (m_writerStep) {
    case 0:
        if (position < 0)
            return -1;
        m_link.writeFirmwareZVK(m_package.chunks.at(position));
        toWriterStep(1);
        return 0;
    case 1: {
        const int st = m_link.zvkFirmwareState();
        if (st == 5 || st == 6) {
            if (++m_retries > MaxRetries)
                return -1;
            m_writerStep = 0;
        } else if (st == 4) {
            toWriterStep(2);
        } else if (st == 3) {
            restartTaskTime();
        }
        return 0;
    }
    default:
        return taskElapsed() >= m_timings.settleMs ? 1 : 0;
    }
}

int BtFirmwarePlanner::canWriter(int position, quint16 node)
{
    if (taskElapsed() > m_timings.writerLimitMs) {
        send("r0\n");
        return -1;
    }
    switch (m_writerStep) {
    case 0:
        if (position < 0)
            return -1;
        send("r1\n");
        m_link.writeFirmwareCAN(m_package.chunks.at(position), node);
        toWriterStep(1);
        return 0;
    case 1: {
        const int st = m_link.canFirmwareState();
        if (st >= 15) {
            if (++m_retries > MaxRetries) {
                send("r0\n");
                return -1;
            }
            m_writerStep = 0;
        } else if (st == 14) {
            send("r0\n");
            toWriterStep(2);
        } else if (st >= 3 && st <= 12) {
            restartTaskTime();
        }
        return 0;
    }
    default:
        return taskElapsed() >= m_timings.settleMs ? 1 : 0;
    }
}

int BtFirmwarePlanner::batteryWriter(int position)
{
    if (taskElapsed() > m_timings.batteryLimitMs)
        return -1;
    switch (m_writerStep) {
    case 0:
        if (position < 0)
            return -1;
        m_link.writeFirmwareBattery(m_package.chunks.at(position));
        toWriterStep(1);
        return 0;
    case 1: {
        const int st = m_link.batteryFirmwareState();
        if (st >= 14) {
            if (++m_retries > MaxRetries)
                return -1;
            m_writerStep = 0;
        } else if (st == 13) {
            m_link.clearBtInfo();
            toWriterStep(2);
        } else if (st >= 1) {
            restartTaskTime();
        }
        return 0;
    }
    default:
        // The unit reports a set clock again once the battery is back.
        if (m_info.m_rtc.valid && m_info.m_rtc.value > ClockSetLimit)
            return 1;
        return taskElapsed() >= m_timings.batteryClockWaitMs ? 1 : 0;
    }
}

// Writer steps 1 and 2 of a restart: the command, then a fresh port once the
// unit has had time to drop the old one.
void BtFirmwarePlanner::restartStep(const QByteArray &command)
{
    if (m_writerStep == 1) {
        m_link.clearBtInfo();
        send(command);
        toWriterStep(2);
    } else if (taskElapsed() >= m_timings.reconnectDelayMs) {
        m_link.reconnectPort();
        toWriterStep(3);
    }
}

int BtFirmwarePlanner::enterBootLoader2()
{
    if (taskElapsed() > m_timings.sequenceLimitMs)
        return -1;
    switch (m_writerStep) {
    case 0:
        if (inBootLoader2(m_info.m_version_text))
            return 1;
        toWriterStep(1);
        return 0;
    case 1:
    case 2:
        restartStep("Q3\n");
        return 0;
    default:
        return inBootLoader2(m_info.m_version_text) ? 1 : 0;
    }
}

int BtFirmwarePlanner::reboot(bool noApplicationCheck, bool doneAfterReconnect)
{
    if (taskElapsed() > m_timings.sequenceLimitMs)
        return -1;
    switch (m_writerStep) {
    case 0:
        if (!noApplicationCheck && applicationRunning(m_info.m_version_text))
            return 1;
        toWriterStep(1);
        return 0;
    case 1:
    case 2:
        restartStep("Q1\n");
        return 0;
    case 3:
        if (doneAfterReconnect)
            return 1;
        if (applicationRunning(m_info.m_version_text)) {
            toWriterStep(4);
        }
        return 0;
    default:
        return m_link.isUserListValid() ? 1 : 0;
    }
}

int BtFirmwarePlanner::applicationUpdate(int position)
{
    int r = 0;
    switch (m_appStep) {
    case 0: {
        QMutexLocker lock(&m_mutex);
        m_engineText = QStringLiteral("Goto bootloader...");
        m_appStep = 1;
        return 0;
    }
    case 1:
        r = inBootLoader2(m_info.m_version_text) ? 1 : enterBootLoader2();
        if (r == 1) {
            m_appStep = 2;
            toWriterStep(0);
        }
        return r < 0 ? -1 : 0;
    case 2:
        r = backpackWriter(position);
        if (r == 1) {
            m_appStep = 3;
            toWriterStep(0);
            QMutexLocker lock(&m_mutex);
            m_engineText = QStringLiteral("Goto application...");
        }
        return r < 0 ? -1 : 0;
    case 3:
        r = reboot(false, false);
        if (r == 1)
            m_appStep = 4;
        return r < 0 ? -1 : 0;
    default:
        return 1;
    }
}
