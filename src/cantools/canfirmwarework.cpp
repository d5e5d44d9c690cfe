#include "cantools/canfirmwarework.h"

#include "can/canhandler.h"

#include <QCoreApplication>
#include <QtMath>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("DialogCanFirmwareDownload", text);
}

// Engine states: 14 the image was taken, everything above it failed.
constexpr int EngineDone = 14;

// Index lines carry five fields; shorter ones name no chunk.
bool lineMatches(const QStringList &f, const QString &match, ulong adr)
{
    if (f.size() <= 4 || !f.at(0).startsWith(match))
        return false;
    return adr == 0 || f.at(1).startsWith(QString::asprintf("0x%08lX", adr));
}

const ulong KavriApplicationAddress = 0x0800C000;
const char *const KavriIdentity = "i010C";

} // namespace

namespace canfw {

QStringList getItemList(int forced_cmd)
{
    QStringList out;
    auto instances = [&out](const char *id, int count) {
        for (int i = 0; i < count; ++i)
            out << QStringLiteral("%1,0,%2").arg(QLatin1String(id)).arg(i);
    };
    switch (forced_cmd) {
    case FW_KAVRI:
    case FW_KAVRI_ALT: out << QStringLiteral("i010C,0,0"); break;
    case FW_DISPLAY: out << QStringLiteral("i0A0B,0,0") << QStringLiteral("i0307,0,0"); break;
    case FW_MORVE: out << QStringLiteral("i0A0B,0,0"); break;
    case FW_DISP: out << QStringLiteral("i0307,0,0"); break;
    case FW_PLIX: out << QStringLiteral("i020B,0,0"); break;
    case FW_BATTERY: out << QStringLiteral("i0403,0,0") << QStringLiteral("i0403,0,-51"); break;
    case FW_SNIB: instances("i110E", 8); break;
    case FW_TORNIB: instances("i210E", 4); break;
    case FW_Q61_PMIC: out << QStringLiteral("i290F,0,0"); break;
    case FW_Q44_PMIC: instances("i2B0F", 4); break;
    case FW_KAVRI_PLUS: instances("i330C", 4); break;
    default: break;
    }
    return out;
}

QString getIdText(const QString &id)
{
    if (!id.startsWith(QLatin1Char('i')))
        return tr("Unknown");
    static const struct
    {
        const char *kind;
        const char *name;
    } names[] = {{"01", "KAVRI"},  {"02", "PLIX"},   {"03", "DISP"},     {"04", "Battery"},  {"0A", "MORVE"},
                 {"11", "SNIB"},   {"21", "TORNIB"}, {"29", "Q61-PMIC"}, {"2B", "Q44-PMIC"}, {"33", "KAVRI+"}};
    const QString kind = id.mid(1, 2);
    for (const auto &n : names)
        if (kind == QLatin1String(n.kind))
            return tr(n.name);
    return tr("Unknown");
}

int getIdNumber(const QString &id, const QString &num)
{
    if (id.isEmpty() || !id.startsWith(QLatin1Char('i')) || num.isEmpty())
        return 0;
    const int kind = id.mid(1, 2).toInt(nullptr, 16);
    const int n = num.toInt(nullptr, 0);
    // Instance 0 is the image's own node; a negative instance names the node
    // itself (the battery behind a KAVRI+ is reached through node 51).
    if (n <= 0)
        return -n;
    // The Q44 power boards take every second node.
    return kind == 0x2B ? kind + 2 * n : kind + n;
}

int getChunkId(const QStringList &index, const QString &match, ulong adr, int start)
{
    int seen = 0;
    for (const QString &line : index) {
        const QStringList f = line.split(QLatin1Char(','));
        if (!lineMatches(f, match, adr))
            continue;
        if (seen++ == start)
            return f.at(4).toInt();
    }
    return -1;
}

uint getVersionNumber(const QStringList &index, const QString &match, ulong adr, int start)
{
    int seen = 0;
    for (const QString &line : index) {
        const QStringList f = line.split(QLatin1Char(','));
        if (!lineMatches(f, match, adr) || !f.at(2).startsWith(QLatin1Char('v')))
            continue;
        if (seen++ == start)
            return f.at(2).mid(1).toUInt(nullptr, 16);
    }
    return 0;
}

QString getMatchId(const QStringList &index, const QString &match, int start)
{
    int seen = 0;
    for (const QString &line : index) {
        const QStringList f = line.split(QLatin1Char(','));
        if (lineMatches(f, match, 0) && seen++ == start)
            return line;
    }
    return QString();
}

uint packageVersion(const QStringList &index)
{
    return getVersionNumber(index, QLatin1String(KavriIdentity), KavriApplicationAddress, 0);
}

int dropUpToDate(QStringList &items, uint v, QStringList *dropped)
{
    if (v == 0)
        return 0;
    // Every unit at the package's version is left alone, whatever its kind:
    // the package version stands for the whole set of images.
    const QString current = QString::asprintf("v%04X", v);
    int count = 0;
    for (int i = items.size() - 1; i >= 0; --i) {
        const QStringList f = items.at(i).split(QLatin1Char(','));
        if (f.size() >= 2 && f.at(1) == current) {
            if (dropped)
                dropped->prepend(items.at(i));
            items.removeAt(i);
            ++count;
        }
    }
    return count;
}

QString versionHeading(uint v)
{
    if (v == 0)
        return QString();
    return QString::asprintf("<h2>Firmware update v%X.%02X</h2>", (v >> 8) & 0xFF, v & 0xFF);
}

int overallPercent(int total, int done, int enginePercent)
{
    const int t = qMax(1, total);
    const int p = qBound(0, enginePercent, 100);
    const double x = 100.0 / t * done + (p / t) + 0.5;
    return qBound(0, int(qFloor(x + 0.5)), 100);
}

bool isPairIdentity(const QString &id)
{
    return id.startsWith(QLatin1String("i010C")) || id.startsWith(QLatin1String("i330C"));
}

} // namespace canfw

void CanHandlerFirmwareWriter::writeFirmware(const qbbchunks &image, quint16 node)
{
    m_can.writeFirmware(image, node);
}

int CanHandlerFirmwareWriter::firmwareDownloadState() const
{
    return m_can.firmwareDownloadState();
}

// ---- the run ----

int CanFirmwareWork::start(const QString &packagePath, int forced_cmd, const QStringList &busItems,
                           const CanFirmwareTiming &timing)
{
    m_timing = timing;
    m_running = false;
    m_failed = false;
    m_allUpdated = false;
    m_taskState = TakeNext;
    m_imageStep = 0;
    m_imageCounter = 0;
    m_done = 0;
    m_total = 1;
    m_percent = 0;
    m_index.clear();
    m_items.clear();
    m_item.clear();
    m_itemNumber = 0;
    m_itemTried = m_itemOk = m_anyOk = false;
    m_firstFailed = 0;
    m_failedUnits.clear();
    m_passedOver.clear();
    m_kinds.clear();
    m_statusText.clear();
    m_forced = forced_cmd;
    m_resultText = tr("Firmware update...");

    m_package = ChunkFile();
    const int rc = m_package.load(packagePath);
    if (rc != 0)
        return rc;
    m_items = forced_cmd == FW_BUS ? busItems : canfw::getItemList(forced_cmd);
    m_index = m_package.firmwareList();
    m_version = canfw::packageVersion(m_index);
    QStringList dropped;
    canfw::dropUpToDate(m_items, m_version, &dropped);
    for (const QString &item : qAsConst(dropped))
        m_passedOver << unitName(item.split(QLatin1Char(',')));
    if (m_items.isEmpty()) {
        // The Q44 update reads this exact text as success; the units go on the status line.
        m_resultText = tr("Firmware update all updated");
        m_statusText = m_resultText + passedOverLine();
        m_allUpdated = true;
        return 0;
    }
    m_total = m_items.size();
    m_running = true;
    m_clock.start();
    return 0;
}

QString CanFirmwareWork::elapsedSeconds() const
{
    return QString::asprintf("%0.1f", double(elapsedMs()) * 0.001);
}

QString CanFirmwareWork::unitName(const QStringList &item) const
{
    QString name = canfw::getIdText(item.value(0));
    if (item.size() >= 3 && item.at(2).toInt() > 0)
        name += tr("#") + item.at(2);
    return name;
}

CanFirmwareWork::Tick CanFirmwareWork::tick(FirmwareWriter &writer, int enginePercent)
{
    Tick t;
    if (!m_running)
        return t;
    const int diff = m_total - m_items.size();
    m_done = diff > 0 ? diff - 1 : diff;
    m_percent = canfw::overallPercent(m_total, m_done, enginePercent);

    int period = m_timing.idleMs;
    switch (m_taskState) {
    case TakeNext:
        m_statusText = tr("Next...");
        t.clearEngine = true;
        if (m_items.isEmpty()) {
            m_taskState = Finished;
            break;
        }
        m_imageStep = 0;
        m_item = m_items.takeFirst().split(QLatin1Char(','));
        ++m_itemNumber;
        m_itemTried = m_itemOk = false;
        if (m_item.size() >= 3) {
            if (m_forced != FW_BUS && !m_kinds.contains(canfw::getIdText(m_item.at(0))))
                m_kinds << canfw::getIdText(m_item.at(0));
            m_taskState = RunItem;
            period = m_timing.itemMs;
        }
        break;
    case RunItem: {
        m_statusText = unitName(m_item);
        const int node = canfw::getIdNumber(m_item.at(0), m_item.at(2));
        imageStepTick(writer, m_item.at(0), node);
        period = m_timing.stepMs;
        break;
    }
    case Finished:
        finish();
        t.finished = true;
        return t;
    default:
        break;
    }
    m_statusText += QStringLiteral("\n") + tr("Elapsed %1").arg(elapsedSeconds());
    t.periodMs = period;
    return t;
}

void CanFirmwareWork::imageStepTick(FirmwareWriter &writer, const QString &identity, int node)
{
    const bool pair = canfw::isPairIdentity(identity);
    switch (m_imageStep) {
    case 0:
        m_imageCounter = 0;
        m_target = quint16(node);
        m_imageStep = 1;
        break;
    case 1: {
        const int n = m_imageCounter++;
        m_chunk = canfw::getChunkId(m_index, identity, 0, n);
        if (m_chunk < 0 || m_chunk >= m_package.chunks.size()) {
            itemEnded();
            m_taskState = TakeNext;
        } else {
            m_imageStep = 2;
        }
        break;
    }
    case 2:
        m_itemTried = true;
        writer.writeFirmware(m_package.chunks.at(m_chunk), m_target);
        m_imageStep = 3;
        break;
    case 3: {
        if (m_imageCounter > 1)
            m_statusText += QString::asprintf(" (%d)", m_imageCounter - 1);
        const int s = writer.firmwareDownloadState();
        if (s > EngineDone) {
            // The next matching image may suit the unit; a pair whose boot
            // loader was refused must not get the application alone.
            m_imageStep = 1;
            if (pair)
                ++m_imageCounter;
        } else if (s == EngineDone) {
            if (pair) {
                if (m_imageCounter % 2) {
                    m_imageStep = 1;
                } else {
                    m_itemOk = true;
                    itemEnded();
                    m_taskState = TakeNext;
                }
            } else if (m_forced == FW_BUS) {
                m_itemOk = true;
                itemEnded();
                m_taskState = TakeNext;
            } else {
                // A forced run is done with the kind once one of its units took an image.
                m_itemOk = true;
                itemEnded();
                const QString kind = m_item.at(0);
                while (!m_items.isEmpty() && m_items.first().split(QLatin1Char(',')).value(0) == kind)
                    m_items.removeFirst();
                m_taskState = Finished;
            }
        }
        break;
    }
    default:
        break;
    }
}

void CanFirmwareWork::itemEnded()
{
    if (m_itemOk) {
        m_anyOk = true;
        return;
    }
    // A unit from the bus that had images to take and took none is a failure;
    // one without an image in the package has nothing to do.
    if (m_forced == FW_BUS && m_itemTried) {
        if (m_firstFailed == 0)
            m_firstFailed = m_itemNumber;
        m_failedUnits << unitName(m_item);
    }
}

void CanFirmwareWork::finish()
{
    m_running = false;
    m_taskState = Finished;
    if (m_forced != FW_BUS && !m_anyOk) {
        // No unit of the kind took an image.
        m_firstFailed = 1;
        m_failedUnits = m_kinds;
    }
    m_failed = m_firstFailed != 0;
    // A unit the version rule passed over got nothing written: a bare "done"
    // would tell the user every unit now runs the package.
    if (m_failed) {
        m_resultText = tr("Firmware update error in task %1 (%2 sec)").arg(m_firstFailed).arg(elapsedSeconds())
            + passedOverLine();
        m_statusText = m_resultText + QStringLiteral("\n") + tr("Not updated: %1").arg(m_failedUnits.join(QStringLiteral(", ")));
    } else {
        m_resultText = tr("Firmware update done (%1 sec)").arg(elapsedSeconds()) + passedOverLine();
        m_statusText = m_resultText;
    }
}

QString CanFirmwareWork::passedOverLine() const
{
    if (m_passedOver.isEmpty())
        return QString();
    return QStringLiteral("; ")
        + tr("not written, already at %1: %2")
              .arg(QString::asprintf("v%X.%02X", (m_version >> 8) & 0xFF, m_version & 0xFF),
                   m_passedOver.join(QStringLiteral(", ")));
}

void CanFirmwareWork::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_failed = true;
    m_taskState = Finished;
    m_resultText = tr("Firmware update stopped in task %1 (%2 sec)").arg(qMax(1, m_itemNumber)).arg(elapsedSeconds());
    m_statusText = m_resultText;
}
