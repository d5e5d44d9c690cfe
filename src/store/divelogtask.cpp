#include "store/divelogtask.h"

#include "core/datetime2000.h"
#include "core/fileio.h"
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

DiveLogTask::DiveLogTask(QObject *parent) : QThread(parent) {}

DiveLogTask::~DiveLogTask()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
    }
    wait();
}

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

void DiveLogTask::stopScan()
{
    if (isRunning()) {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
    }
}

bool DiveLogTask::stopRequested() const
{
    QMutexLocker lock(&m_mutex);
    return m_stop;
}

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
    return listWhere(m_list, out, [serial](const DiveLogFileInfo &i) { return i.q44Type == 0 && i.zvkSn == serial; });
}

int DiveLogTask::listQ44Files(QVector<DiveLogFileInfo> &out, quint32 serial) const
{
    QMutexLocker lock(&m_mutex);
    return listWhere(m_list, out, [serial](const DiveLogFileInfo &i) { return i.q44Type != 0 && i.q44Sn == serial; });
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
        // A stop asked of an earlier run must not cut this one short.
        m_stop = false;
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

void DiveLogTask::mergeFile(const DiveLogFileInfo &info)
{
    QMutexLocker lock(&m_mutex);
    const int at = m_list.indexOf(info);
    if (at < 0) {
        m_list.append(info);
        writeLog(QStringLiteral("-- Add file\n"));
    } else if (m_list.at(at).eventCount >= info.eventCount) {
        writeLog(QStringLiteral("-- Same file\n"));
    } else {
        const QString old = m_list.at(at).filePath;
        m_list.removeAt(at);
        m_list.append(info);
        writeLog(QStringLiteral("-- Update file %1:%2\n").arg(at).arg(old));
    }
}

namespace {

quint32 parseUnsigned(const QString &text, int base)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, base);
    return ok ? v : 0;
}

// Clock event time in whole seconds, halves up. Event times of long logs pass
// 2^31 ms, so they are taken whole; a unit clock is 32-bit seconds.
quint32 roundedSeconds(qint64 timeMs) { return quint32((quint64(timeMs) + 500u) / 1000u); }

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

    const QString name = QFileInfo(absolutePath).fileName();
    if (name.startsWith(QLatin1String("rb"))) {
        const QStringList parts = name.split(QLatin1Char('_'));
        if (parts.at(0).startsWith(QLatin1String("rb")))
            info.zvkSn = parseUnsigned(parts.at(0).mid(2).trimmed(), 16);
        if (parts.size() >= 2)
            info.zvkLog = parseUnsigned(parts.at(1), 10);
    } else if (name.startsWith(QLatin1String("q44-"))) {
        info.q44Type = 1;
        const QStringList parts = name.mid(4).split(QLatin1Char('_'));
        info.q44Sn = parseUnsigned(parts.at(0), 10);
        if (parts.size() == 2) {
            info.q44Log = parseUnsigned(parts.at(1), 10);
        } else if (parts.size() >= 3) {
            if (parts.at(1) == QLatin1String("dive")) {
                info.q44Type = 10;
                info.q44Log = parseUnsigned(parts.at(2), 10);
            } else {
                info.q44Log = parseUnsigned(parts.at(1), 10);
            }
        }
    }

    bool clockSeen = false;
    for (int i = 0; i < events.size(); ++i) {
        const EventRecord &e = events.at(i);
        const quint16 code = quint16(e.code);
        const quint32 value = quint32(e.value);
        switch (code) {
        case 0x8000:
            if (i == 0 && quint8(value & 0xFF) != info.q44Type) {
                info.q44Type = quint8(value & 0xFF);
                info.q44Log = 0;
            }
            break;
        case 0x0100:
            if (info.q44Type == 0)
                info.zvkLog = value;
            else if (i == 1)
                info.q44Log = value;
            break;
        case 0x5002:
            if (value != 0xFFFFFFFFu)
                info.zvkSn = value;
            break;
        case 0x8050: info.q44Sn = value; break;
        case 0x5001: info.zvkFw = value; break;
        case 0x8001: info.q44Fw = value; break;
        case 0x0105:
            if (info.pdtErr == 0)
                info.pdtErr = value;
            break;
        case 0x01B4:
            if (!clockSeen)
                info.firstRtc = value - roundedSeconds(e.time);
            clockSeen = true;
            break;
        case 0x800A:
            info.firstRtc = value - roundedSeconds(e.time);
            clockSeen = true;
            info.diveStart = 1;
            break;
        case 0x800D:
            if (info.q44Type != 0 && !clockSeen)
                info.firstRtc = value - roundedSeconds(e.time);
            break;
        case 0x0106:
            if (((value >> 8) & 0xFF) == 4)
                info.diveStart = 1;
            break;
        case 0x0129:
        case 0x8008: {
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
