#include "store/divelogtask.h"

#include "core/datetime2000.h"
#include "core/fileio.h"
#include "formats/eventcodes.h"
#include "formats/logfilename.h"
#include "formats/redboxlogfile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <algorithm>
#include <cstring>

// ---- DiveLogFileInfo

bool DiveLogFileInfo::operator==(const DiveLogFileInfo &o) const
{
    if (q44Type != 0)
        return q44Type == o.q44Type && q44Sn == o.q44Sn && q44Log == o.q44Log;
    return o.q44Type == 0 && zvkSn == o.zvkSn && zvkLog == o.zvkLog;
}

bool DiveLogFileInfo::isOfUnit(quint32 serial) const
{
    return (q44Type != 0 ? q44Sn : zvkSn) == serial || nameSerials.contains(serial);
}

bool diveLogFileInfoLessThan(const DiveLogFileInfo &a, const DiveLogFileInfo &b)
{
    if (a.q44Type != b.q44Type)
        return a.q44Type < b.q44Type;
    if (a.q44Type != 0) {
        if (a.q44Sn != b.q44Sn)
            return a.q44Sn < b.q44Sn;
        if (a.q44Log != b.q44Log)
            return a.q44Log < b.q44Log;
    } else {
        if (a.zvkSn != b.zvkSn)
            return a.zvkSn < b.zvkSn;
        if (a.zvkLog != b.zvkLog)
            return a.zvkLog < b.zvkLog;
    }
    return a.eventCount < b.eventCount;
}

QDebug operator<<(QDebug d, const DiveLogFileInfo &i)
{
    QDebugStateSaver saver(d);
    d << "Path" << i.filePath;
    if (i.q44Type != 0)
        d << "Q44-Type" << i.q44Type << "Q44-SN" << QString::number(i.q44Sn, 16) << "Q44-Log" << i.q44Log << "Q44-FW"
          << i.q44Fw;
    else
        d << "ZVK-SN" << QString::number(i.zvkSn, 16) << "ZVK-Log" << i.zvkLog << "ZVK-FW" << (i.zvkFw & 0xFFFF);
    d << "EventCount" << i.eventCount << "RTC" << i.firstRtc << "PDTE"
      << QStringLiteral("%1:%2").arg(i.pdtErr & 0xFFFF).arg(i.pdtErr >> 16) << "DiveStart" << i.diveStart
      << "MaxDepth" << i.maxDepth;
    return d;
}

QDataStream &operator<<(QDataStream &s, const DiveLogFileInfo &i)
{
    return s << i.filePath << qint8(i.q44Type) << i.q44Sn << i.q44Log << i.q44Fw << i.zvkSn << i.zvkLog << i.zvkFw
             << i.eventCount << i.firstRtc << i.pdtErr << i.diveStart << i.maxDepth;
}

QDataStream &operator>>(QDataStream &s, DiveLogFileInfo &i)
{
    qint8 type = 0;
    s >> i.filePath >> type >> i.q44Sn >> i.q44Log >> i.q44Fw >> i.zvkSn >> i.zvkLog >> i.zvkFw >> i.eventCount
        >> i.firstRtc >> i.pdtErr >> i.diveStart >> i.maxDepth;
    i.q44Type = quint8(type);
    return s;
}

// ---- DiveLogTask

DiveLogTask::DiveLogTask(QObject *parent) : WorkerThread(parent) {}

DiveLogTask::~DiveLogTask() { finish(); }

void DiveLogTask::setFolder(const QString &folder)
{
    QMutexLocker lock(&m_mutex);
    m_folder = folder;
}

QString DiveLogTask::folder() const
{
    QMutexLocker lock(&m_mutex);
    return m_folder;
}

void DiveLogTask::startScan(bool merge)
{
    if (isRunning())
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_merge = merge;
    }
    start(QThread::NormalPriority);
}

void DiveLogTask::stopScan() { stop(); }

int DiveLogTask::fileCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_list.size();
}

namespace {
template <typename Pred>
int listWhere(const QVector<DiveLogFileInfo> &list, QVector<DiveLogFileInfo> &out, Pred pred)
{
    out.clear();
    for (const DiveLogFileInfo &i : list)
        if (pred(i))
            out.append(i);
    return out.size();
}
} // namespace

int DiveLogTask::listZvkFiles(QVector<DiveLogFileInfo> &out, quint32 serial) const
{
    QMutexLocker lock(&m_mutex);
    return listWhere(m_list, out, [serial](const DiveLogFileInfo &i) { return i.q44Type == 0 && i.isOfUnit(serial); });
}

int DiveLogTask::listQ44Files(QVector<DiveLogFileInfo> &out, quint32 serial) const
{
    QMutexLocker lock(&m_mutex);
    return listWhere(m_list, out, [serial](const DiveLogFileInfo &i) { return i.q44Type != 0 && i.isOfUnit(serial); });
}

int DiveLogTask::listAllFiles(QVector<DiveLogFileInfo> &out) const
{
    QMutexLocker lock(&m_mutex);
    return listWhere(m_list, out, [](const DiveLogFileInfo &) { return true; });
}

int DiveLogTask::listAllQ44Files(QVector<DiveLogFileInfo> &out) const
{
    QMutexLocker lock(&m_mutex);
    return listWhere(m_list, out, [](const DiveLogFileInfo &i) { return i.q44Type != 0; });
}

int DiveLogTask::listAllZvkFiles(QVector<DiveLogFileInfo> &out) const
{
    QMutexLocker lock(&m_mutex);
    return listWhere(m_list, out, [](const DiveLogFileInfo &i) { return i.q44Type == 0; });
}

DiveLogFileInfo DiveLogTask::fileAt(int index) const
{
    QMutexLocker lock(&m_mutex);
    return index >= 0 && index < m_list.size() ? m_list.at(index) : DiveLogFileInfo();
}

void DiveLogTask::setLogPath(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_logPath = path;
}

void DiveLogTask::clearLogPath()
{
    QMutexLocker lock(&m_mutex);
    m_logPath.clear();
}

int DiveLogTask::writeIndex(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    if (path.isEmpty())
        return -1;
    QByteArray out = "FilePath\tZVK-SN\tZVK-Num\tZVK-FW\tQ44-SN\tQ44-Num\tQ44-FW\tEventCount\tFirstRTC(local)\tPDTErr\t"
                     "FirstDivestart\n";
    for (const DiveLogFileInfo &i : m_list) {
        const QStringList cols{i.filePath,
                               QString::number(i.zvkSn, 16),
                               QString::number(i.zvkLog),
                               QString::number(i.zvkFw & 0xFFFF, 16),
                               QString::number(i.q44Sn, 16),
                               QString::number(i.q44Log),
                               QString::number(i.q44Fw, 16),
                               QString::number(i.eventCount),
                               DateTime2000(i.firstRtc).toLocalText(),
                               QStringLiteral("%1.%2").arg(i.pdtErr & 0xFFFF).arg(i.pdtErr >> 16),
                               QString::number(i.diveStart)};
        out += cols.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    // The index replaces the old one whole or not at all.
    return fileio::writeWholeFile(path, out);
}

void DiveLogTask::run()
{
    QElapsedTimer clock;
    clock.start();
    QString folder;
    {
        QMutexLocker lock(&m_mutex);
        folder = m_folder;
    }
    int count = 0;
    if (!folder.isEmpty()) {
        {
            QMutexLocker lock(&m_mutex);
            m_list.clear();
        }
        scanFolder(folder);
        QMutexLocker lock(&m_mutex);
        if (!m_list.isEmpty())
            std::sort(m_list.begin(), m_list.end(), diveLogFileInfoLessThan);
        count = m_list.size();
    }
    emit sigProgressInfo(QString::asprintf("Processed dive log %d files (%0.1f sec)", count, clock.elapsed() * 0.001));
    emit sigScanDone();
}

void DiveLogTask::scanFolder(const QString &folder)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_logPath.isEmpty())
            openLog(folder);
    }
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.hvrb")},
                                                           QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                                                           QDir::Name | QDir::IgnoreCase);
    const int n = files.size();
    bool merge = false;
    {
        QMutexLocker lock(&m_mutex);
        merge = m_merge;
    }
    for (int i = 0; i < n; ++i) {
        const QString path = files.at(i).absoluteFilePath();
        {
            QMutexLocker lock(&m_mutex);
            writeLog(QStringLiteral("Process file %1 : %2\n").arg(i).arg(path));
        }
        emit sigProgressInfo(QString::asprintf("Process dive log %d of %d", i + 1, n));
        DiveLogFileInfo info;
        if (readFile(path, info)) {
            if (merge) {
                mergeFile(info);
            } else {
                QMutexLocker lock(&m_mutex);
                m_list.append(info);
            }
        }
        if (stopRequested())
            break;
    }
    QMutexLocker lock(&m_mutex);
    closeLog();
}

namespace {
void addNameSerials(DiveLogFileInfo &to, const QVector<quint32> &serials)
{
    for (quint32 s : serials)
        if (!to.nameSerials.contains(s))
            to.nameSerials.append(s);
}
} // namespace

void DiveLogTask::mergeFile(const DiveLogFileInfo &info)
{
    QMutexLocker lock(&m_mutex);
    const int at = m_list.indexOf(info);
    if (at < 0) {
        m_list.append(info);
        writeLog(QStringLiteral("-- Add file\n"));
    } else if (m_list.at(at).eventCount >= info.eventCount) {
        // Whichever file stands for the log, it stays the log of each unit
        // a file of it is named by.
        addNameSerials(m_list[at], info.nameSerials);
        writeLog(QStringLiteral("-- Same file\n"));
    } else {
        DiveLogFileInfo newer = info;
        addNameSerials(newer, m_list.at(at).nameSerials);
        const QString old = m_list.at(at).filePath;
        m_list.removeAt(at);
        m_list.append(newer);
        writeLog(QStringLiteral("-- Update file %1:%2\n").arg(at).arg(old));
    }
}

namespace {

// Clock event time in whole seconds, halves up. Event times of long logs pass
// 2^31 ms, so they are taken whole; a unit clock is 32-bit seconds.
quint32 roundedSeconds(qint64 timeMs) { return quint32((quint64(timeMs) + 500u) / 1000u); }

} // namespace

namespace {

// What the file name says: the family, serial and log number. Read on the
// whole name, so a last field keeps the extension and reads as 0.
LogFileName::Family takeNameFacts(const QString &fileName, DiveLogFileInfo &info)
{
    const LogFileName::Fields f = LogFileName::fieldsOfFullName(fileName);
    switch (f.family) {
    case LogFileName::Family::Backpack:
        info.zvkSn = LogFileName::backpackSerialAsHex(f.serial);
        if (f.hasNumber)
            info.zvkLog = LogFileName::unsignedOrZero(f.number);
        break;
    case LogFileName::Family::Q44:
    case LogFileName::Family::Q44Dive:
        info.q44Type = f.family == LogFileName::Family::Q44Dive ? 10 : 1;
        info.q44Sn = LogFileName::unsignedOrZero(f.serial);
        if (f.hasNumber)
            info.q44Log = LogFileName::unsignedOrZero(f.number);
        break;
    case LogFileName::Family::Other:
        break;
    }
    return f.family;
}

// One event's share of the facts; the log's own words override the name's.
void takeEventFact(int i, const EventRecord &e, DiveLogFileInfo &info, bool &clockSeen)
{
    const quint32 value = quint32(e.value);
    switch (quint16(e.code)) {
    case EventCode::Q44Marker:
        if (i == 0 && quint8(value & 0xFF) != info.q44Type) {
            info.q44Type = quint8(value & 0xFF);
            info.q44Log = 0;
        }
        break;
    case EventCode::LogNumber:
        if (info.q44Type == 0)
            info.zvkLog = value;
        else if (i == 1)
            info.q44Log = value;
        break;
    case EventCode::Serial:
        if (value != 0xFFFFFFFFu)
            info.zvkSn = value;
        break;
    case EventCode::Q44Serial: info.q44Sn = value; break;
    case EventCode::Firmware: info.zvkFw = value; break;
    case EventCode::Q44Firmware: info.q44Fw = value; break;
    case EventCode::PreDiveTest:
        if (info.pdtErr == 0)
            info.pdtErr = value;
        break;
    case EventCode::SecondaryClock:
        if (!clockSeen)
            info.firstRtc = value - roundedSeconds(e.time);
        clockSeen = true;
        break;
    case EventCode::Q44DiveClock:
        info.firstRtc = value - roundedSeconds(e.time);
        clockSeen = true;
        info.diveStart = 1;
        break;
    case EventCode::Q44Clock:
        if (info.q44Type != 0 && !clockSeen)
            info.firstRtc = value - roundedSeconds(e.time);
        break;
    case EventCode::SystemState:
        if (((value >> 8) & 0xFF) == 4) // the dive state
            info.diveStart = 1;
        break;
    case EventCode::Depth:
    case EventCode::Q44Depth: {
        float f;
        std::memcpy(&f, &value, sizeof f);
        if (f > info.maxDepth)
            info.maxDepth = f;
        break;
    }
    default:
        break;
    }
}

} // namespace

bool DiveLogTask::readFile(const QString &absolutePath, DiveLogFileInfo &info)
{
    RedboxLogFile reader;
    if (reader.readLogFile(absolutePath, true) <= 0)
        return false;
    info.clear();
    info.filePath = absolutePath;
    const QVector<EventRecord> &events = reader.events();
    info.eventCount = quint32(events.size());
    const LogFileName::Family family = takeNameFacts(QFileInfo(absolutePath).fileName(), info);
    // The name's serial, before the log's own words override it.
    const quint32 nameSerial = family == LogFileName::Family::Backpack ? info.zvkSn : info.q44Sn;
    bool clockSeen = false;
    for (int i = 0; i < events.size(); ++i)
        takeEventFact(i, events.at(i), info, clockSeen);
    const bool sameFamily = family == LogFileName::Family::Backpack
                                ? info.q44Type == 0
                                : family != LogFileName::Family::Other && info.q44Type != 0;
    if (nameSerial != 0 && sameFamily)
        info.nameSerials.append(nameSerial);
    return true;
}

void DiveLogTask::openLog(const QString &folder)
{
    m_log.close();
    m_log.setFileName(m_logPath);
    if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    writeLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"))
             + QStringLiteral(" - Scan folder %1\n").arg(folder));
}

void DiveLogTask::reopenLog()
{
    m_log.close();
    m_log.setFileName(m_logPath);
    m_log.open(QIODevice::WriteOnly | QIODevice::Append);
}

void DiveLogTask::closeLog() { m_log.close(); }

void DiveLogTask::writeLog(const QString &text)
{
    if (m_log.isOpen())
        m_log.write(text.toLocal8Bit());
}
