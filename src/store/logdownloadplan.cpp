#include "store/logdownloadplan.h"

#include <cmath>

bool LogDownloadPlan::setRange(quint32 first, quint32 last)
{
    entries.clear();
    if (first > last)
        return true;
    if (quint64(last) - first + 1 > MaxIndexes)
        return false;
    entries.reserve(int(last - first + 1));
    for (quint64 i = first; i <= last; ++i) {
        DownloadLogEntry e;
        e.m_index = qint32(quint32(i));
        entries.append(e);
    }
    return true;
}

int LogDownloadPlan::find(qint32 index) const
{
    for (int i = 0; i < entries.size(); ++i)
        if (entries.at(i).m_index == index)
            return i;
    return -1;
}

void LogDownloadPlan::mergeLocal(const QVector<DiveLogFileInfo> &local, bool q44)
{
    for (const DiveLogFileInfo &info : local) {
        const int at = find(qint32(q44 ? info.q44Log : info.zvkLog));
        if (at >= 0 && entries[at].m_local_count < info.eventCount)
            entries[at].m_local_count = info.eventCount;
    }
}

int LogDownloadPlan::nextWithLocalCopy(int &position) const
{
    while (position < entries.size()) {
        const int at = position++;
        if (entries.at(at).m_local_count != 0)
            return at;
    }
    return -1;
}

void LogDownloadPlan::setUnitSize(quint32 index, quint32 bytes)
{
    const int at = find(qint32(index));
    if (at >= 0)
        entries[at].m_unit_count = bytes >> 3;
}

void LogDownloadPlan::prune()
{
    for (int i = entries.size() - 1; i >= 0; --i) {
        const DownloadLogEntry &e = entries.at(i);
        if (e.m_failed || (e.m_unit_count != 0 && e.m_unit_count <= e.m_local_count))
            entries.remove(i);
    }
}

LogDownloadRun::LogDownloadRun(Timing timing) : m_timing(timing)
{
    m_waitClock.start();
}

QString LogDownloadRun::elapsedText() const
{
    const qint64 ms = m_overall.isValid() ? m_overall.elapsed() : 0;
    return QString::asprintf("Elapsed time %0.1f sec", double(ms) * 0.001);
}

void LogDownloadRun::failLog(const QString &text)
{
    ++m_failed;
    m_errors.append(text);
    m_status = text;
}

bool LogDownloadRun::takeRange(quint32 first, quint32 last)
{
    if (!m_plan.setRange(first, last)) {
        finish(QStringLiteral("Dive log download refused: the unit reports logs %1 to %2, more than %3")
                   .arg(first)
                   .arg(last)
                   .arg(LogDownloadPlan::MaxIndexes));
        return false;
    }
    m_position = 0;
    m_state = Merge;
    return true;
}

void LogDownloadRun::failListing()
{
    finish(QStringLiteral("Dive log download failed: the unit did not list its logs"));
}

void LogDownloadRun::mergeLocal(bool q44Names)
{
    m_plan.mergeLocal(m_local, q44Names);
    m_status = QStringLiteral("Update download list...");
    m_state = Check;
}

void LogDownloadRun::takeSize(quint32 index, quint32 bytes)
{
    m_plan.setUnitSize(index, bytes);
    m_state = Check;
}

void LogDownloadRun::failSize()
{
    const int at = m_plan.find(m_current);
    if (at >= 0)
        m_plan.entries[at].m_failed = true;
    failLog(QStringLiteral("Log %1: the unit did not tell its size").arg(m_current));
    m_state = Check;
}

qint32 LogDownloadRun::startRead()
{
    m_current = m_plan.entries.at(m_position).m_index;
    ++m_position;
    m_status = QStringLiteral("Divelog %1 of %2").arg(m_position).arg(m_plan.entries.size());
    m_state = ReadWait;
    return m_current;
}

void LogDownloadRun::finish(const QString &reason)
{
    const double seconds = double(m_overall.isValid() ? m_overall.elapsed() : 0) * 0.001;
    if (!reason.isEmpty()) {
        m_doneText = reason;
    } else {
        m_doneText = QString::asprintf("Dive log done %0.1f sec", seconds);
        if (m_failed > 0)
            m_doneText += m_failed == 1 ? QStringLiteral(", 1 log failed")
                                        : QStringLiteral(", %1 logs failed").arg(m_failed);
    }
    m_state = Done;
}

int canDownloadProgress(int phase, int position, int count)
{
    const double r = count > 0 ? double(position) / double(count) : 0.0;
    int v = 0;
    if (phase == 1)
        v = 10 + int(std::floor(10.0 * r + 0.5));
    else if (phase == 2)
        v = 20 + int(std::floor(80.0 * r + 0.5));
    return qBound(0, v, 100);
}

int btDownloadProgress(int phase, int position, int count)
{
    if (count <= 0)
        return 0;
    const double r = double(position) / double(count);
    int v = 0;
    if (phase == 0)
        v = int(10.0 * r);
    else if (phase == 1)
        v = 10 + int(10.0 * r);
    else if (phase == 2)
        v = 20 + int(80.0 * r);
    return qBound(0, v, 100);
}
