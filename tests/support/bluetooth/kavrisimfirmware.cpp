#include "kavrisimfirmware.h"

#include "can/adapters/canlinecodec.h"
#include "support/formats/hvrbfixture.h"

#include <QDateTime>
#include <QDir>
#include <QMutexLocker>

#include <utility>

namespace {
constexpr quint32 BackpackNotification = 0x14403CF0u;

QByteArray hex4(quint32 v)
{
    return QByteArray::number(v, 16).toUpper().rightJustified(4, '0');
}

QByteArray versionWord(quint16 v)
{
    return QByteArray::number((v >> 8) & 0xFF, 16).toUpper() + "."
           + QByteArray::number(v & 0xFF, 16).toUpper().rightJustified(2, '0');
}
} // namespace

KavriSimFirmware::KavriSimFirmware()
{
    m_clock.start();
}

void KavriSimFirmware::setApplicationVersion(quint16 v) { QMutexLocker l(&m_mutex); m_appVersion = v; }
void KavriSimFirmware::setBackpackIdentity(quint32 id) { QMutexLocker l(&m_mutex); m_identity = id; }
void KavriSimFirmware::setBackpackSerial(quint32 serial) { QMutexLocker l(&m_mutex); m_serial = serial; }
void KavriSimFirmware::setInBootLoader2(bool on) { QMutexLocker l(&m_mutex); m_bl2 = on; }
void KavriSimFirmware::setRebootSilenceMs(int ms) { QMutexLocker l(&m_mutex); m_silenceMs = ms; }
void KavriSimFirmware::setRefuseErase(bool on) { QMutexLocker l(&m_mutex); m_refuseErase = on; }
void KavriSimFirmware::setRefuseWriteBlock(int n) { QMutexLocker l(&m_mutex); m_refuseWrite = n; }
void KavriSimFirmware::setSilentFlash(bool on) { QMutexLocker l(&m_mutex); m_silentFlash = on; }
void KavriSimFirmware::holdWrites() { QMutexLocker l(&m_mutex); m_holdWrites = true; }

QList<QByteArray> KavriSimFirmware::releaseWrites()
{
    QMutexLocker l(&m_mutex);
    m_holdWrites = false;
    return std::exchange(m_owedAnswers, {});
}

void KavriSimFirmware::knowImage(const QByteArray &program, quint16 version, quint32 flashAddress)
{
    QMutexLocker l(&m_mutex);
    m_known.insert(program, Known{version, flashAddress});
}

void KavriSimFirmware::knowFolder(const QString &dir)
{
    QMutexLocker l(&m_mutex);
    m_packageFolder = dir;
}

quint16 KavriSimFirmware::applicationVersion() const { QMutexLocker l(&m_mutex); return m_appVersion; }
quint16 KavriSimFirmware::bootLoader2Version() const { QMutexLocker l(&m_mutex); return m_bl2Version; }

KavriSimFirmware::Reported KavriSimFirmware::reported(const QByteArray &name) const
{
    QMutexLocker l(&m_mutex);
    return m_units.value(name);
}

bool KavriSimFirmware::lookUp(const QByteArray &program, Known *known)
{
    if (!m_known.contains(program) && !m_packageFolder.isEmpty()) {
        const QDir dir(m_packageFolder);
        for (const QString &name : dir.entryList({QStringLiteral("*.hvrb")}, QDir::Files)) {
            const QJsonObject dump = hvrbfixture::dump(dir.filePath(name));
            for (const QJsonValue &c : dump.value(QStringLiteral("chunks")).toArray()) {
                const QJsonObject img = c.toObject().value(QStringLiteral("image")).toObject();
                if (!img.isEmpty())
                    m_known.insert(QByteArray::fromHex(img.value(QStringLiteral("fw_hex")).toString().toLatin1()),
                                   Known{quint16(img.value(QStringLiteral("fw_version")).toDouble()),
                                         quint32(img.value(QStringLiteral("flash_address")).toDouble())});
            }
        }
    }
    const auto it = m_known.constFind(program);
    if (it == m_known.constEnd())
        return false;
    *known = it.value();
    return true;
}

void KavriSimFirmware::backpackRebooted()
{
    // The images written since the last reboot are what the backpack runs now.
    for (; m_imagesSeen < m_images.size(); ++m_imagesSeen) {
        Known k;
        if (!lookUp(m_images.at(m_imagesSeen), &k))
            continue;
        if (k.address <= BootLoaderEnd)
            m_bl2Version = k.version;
        else
            m_appVersion = k.version;
    }
}

void KavriSimFirmware::targetFlashed(quint8 node, const QByteArray &program)
{
    Known k;
    if (!lookUp(program, &k))
        return;
    QByteArray name;
    if (node == 10)
        name = "IDMORVEST";
    else if (node == 3)
        name = "IDMORVEAT";
    else if (node == 2)
        name = "IDHUD";
    else if (node >= 0x11 && node <= 0x14)
        name = "IDSNIB_" + QByteArray::number(node - 0x11);
    if (m_units.contains(name))
        m_units[name].version = k.version;
}

void KavriSimFirmware::setBootLoader2Version(quint16 v, int second)
{
    QMutexLocker l(&m_mutex);
    m_bl2Version = v;
    m_bl2Second = second;
}

void KavriSimFirmware::setUnit(const QByteArray &name, Reported r)
{
    QMutexLocker l(&m_mutex);
    m_units[name] = r;
}

void KavriSimFirmware::addCanNode(quint8 node)
{
    QMutexLocker l(&m_mutex);
    m_targets[node] = std::make_unique<SimFirmwareTarget>(node);
}

void KavriSimFirmware::withTarget(quint8 node, const std::function<void(SimFirmwareTarget &)> &f)
{
    QMutexLocker l(&m_mutex);
    auto it = m_targets.find(node);
    if (it != m_targets.end())
        f(*it->second);
}

QList<QByteArray> KavriSimFirmware::backpackImages() const { QMutexLocker l(&m_mutex); return m_images; }
QList<QByteArray> KavriSimFirmware::backpackErases() const { QMutexLocker l(&m_mutex); return m_erases; }
QByteArray KavriSimFirmware::batteryImage() const { QMutexLocker l(&m_mutex); return m_battery; }
int KavriSimFirmware::repeatedWriteLines() const { QMutexLocker l(&m_mutex); return m_repeats; }
QList<QByteArray> KavriSimFirmware::rebootsSeen() const { QMutexLocker l(&m_mutex); return m_reboots; }
int KavriSimFirmware::framesFromTool() const { QMutexLocker l(&m_mutex); return m_frames; }
int KavriSimFirmware::framesToTool() const { QMutexLocker l(&m_mutex); return m_answers; }

QByteArray KavriSimFirmware::targetImage(quint8 node) const
{
    QMutexLocker l(&m_mutex);
    auto it = m_targets.find(node);
    return it == m_targets.end() ? QByteArray() : it->second->image;
}

QByteArray KavriSimFirmware::versionText() const
{
    return m_bl2 ? QByteArray("ZVK_BL2_v") + versionWord(m_bl2Version) : "ZVK_v" + versionWord(m_appVersion);
}

QList<QByteArray> KavriSimFirmware::page(const QByteArray &name) const
{
    auto unit = [this](const QByteArray &id) -> QList<QByteArray> {
        auto it = m_units.find(id);
        if (it == m_units.end())
            return {};
        return {id + ":" + hex4(it->identity) + "," + hex4(it->version)};
    };
    QList<QByteArray> lines;
    if (name == "p1") {
        lines = {"UNIT:KAVRI", "BT:KAVRI-BT", "IDZVK:" + hex4(m_serial) + "," + hex4(m_appVersion)};
    } else if (name == "p3") {
        const QByteArray now = QByteArray::number(QDateTime::currentSecsSinceEpoch() - 946684800);
        lines = {"TIME:1234", "RTC:" + now, "ALARM:0000:0000"};
    } else if (name == "p5") {
        lines = unit("IDHUD") + unit("IDBAT") + QList<QByteArray>{"BTYPE:2", "HUD:1,0,0"};
    } else if (name.size() == 3 && name.startsWith("pv") && name[2] >= '0' && name[2] <= '3') {
        lines = unit("IDSNIB_" + name.mid(2));
    } else if (name == "pv8") {
        lines = unit("IDMORVEST") + unit("IDMORVEAT");
        // A first-generation board's boot words begin with "01".
        if (m_identity)
            lines << "BL:01AB," + QByteArray::number(m_identity, 16).toUpper() + ",20,5";
        else
            lines << "BL:01AB";
        lines << "BL2:" + hex4(m_bl2Version) + "," + QByteArray::number(m_bl2Second);
    } else {
        return {};
    }
    lines << "SYS:0300,0000,0";
    return lines;
}

void KavriSimFirmware::canFrame(const QByteArray &line, QList<QByteArray> &out)
{
    QByteArray t = line;
    t[0] = 't';
    const CanLineCodec codec;
    const QCanMsg frame = codec.canFrameFromLine(t);
    if (frame.id == 0)
        return;
    ++m_frames;
    if (frame.id == BackpackNotification && (frame.data[1] == 1 || frame.data[1] == 51)
        && (frame.data[2] | frame.data[3]) != 0) {
        // Announces the next "W" line; a "W" without one is a repeat.
        m_blockAnnounced = true;
        // Block 0 begins an image, unless an erase has just begun it or the
        // block number has only wrapped after 255.
        if (frame.data[0] == 0 && m_lastBlock != 255) {
            if (!m_freshErase)
                m_images << QByteArray();
            m_freshErase = false;
        }
        m_lastBlock = frame.data[0];
    }
    for (auto &entry : m_targets) {
        SimFirmwareTarget &target = *entry.second;
        for (const QCanMsg &answer : target.handle(frame)) {
            QByteArray a = codec.canFrameToLine(answer).trimmed();
            a[0] = 't';
            out << a;
            ++m_answers;
        }
        int &seen = m_flashed[entry.first];
        if (target.flashedImages.size() > seen) {
            seen = target.flashedImages.size();
            targetFlashed(entry.first, target.flashedImages.last());
        }
    }
}

bool KavriSimFirmware::handleLine(const QByteArray &line, QList<QByteArray> &out)
{
    QMutexLocker l(&m_mutex);
    if (m_deafUntil >= 0) {
        if (m_clock.elapsed() < m_deafUntil)
            return true; // rebooting: nothing gets through
        m_deafUntil = -1;
    }
    if (line == "Q3" || line == "Q1") {
        m_reboots << line;
        backpackRebooted();
        m_bl2 = line == "Q3";
        m_deafUntil = m_clock.elapsed() + m_silenceMs;
        return true;
    }
    if (line == "v") {
        out << "VER:" + versionText();
        return true;
    }
    if (line == "T") {
        out << "T:OK";
        return true;
    }
    if (line.startsWith('T') && line.size() > 1) {
        canFrame(line, out);
        return true;
    }
    if (line.startsWith('E') && line.size() > 1) {
        m_erases << QByteArray::fromHex(line.mid(1));
        m_images << QByteArray();
        m_freshErase = true;
        m_lastBlock = -1;
        if (!m_silentFlash)
            out << (m_refuseErase ? "EF:0" : "EF:1");
        return true;
    }
    if (line.startsWith('W') && line.size() > 1) {
        ++m_writeLines;
        const bool refuse = m_refuseWrite > 0 && m_writeLines == m_refuseWrite;
        if (!refuse) {
            if (m_blockAnnounced) {
                if (m_images.isEmpty())
                    m_images << QByteArray();
                m_images.last() += QByteArray::fromHex(line.mid(1));
            } else {
                ++m_repeats;
            }
        }
        m_blockAnnounced = false;
        if (!m_silentFlash)
            (m_holdWrites ? m_owedAnswers : out) << (refuse ? "WF:0" : "WF:1");
        return true;
    }
    if (line == "i2") {
        out << "i:2";
        return true;
    }
    if (line == "BS1") {
        m_battery.clear();
        out << "BS:1";
        return true;
    }
    if (line == "BS0") {
        Known k;
        if (!m_battery.isEmpty() && lookUp(m_battery, &k) && m_units.contains("IDBAT"))
            m_units["IDBAT"].version = k.version;
        out << "BS:0";
        return true;
    }
    if (line.startsWith("BW") && line.size() > 7 && line[6] == '=') {
        m_battery += QByteArray::fromHex(line.mid(7));
        out << "BW:1";
        return true;
    }
    if (line == "r1" || line == "r0" || line == "BP1" || line == "i0")
        return true;
    const QList<QByteArray> lines = page(line);
    if (!lines.isEmpty()) {
        out = lines;
        return true;
    }
    return false;
}
