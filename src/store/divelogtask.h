#pragma once

#include "core/workerthread.h"

#include <QDataStream>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QVector>

class QDebug;

// Header facts of one log file on disk, for choosing what a download fetches.
struct DiveLogFileInfo
{
    QString filePath;
    quint8 q44Type = 0; // 0 backpack controller, 1 Q44 log, 10 Q44 single-dive log
    quint32 q44Sn = 0;
    quint32 q44Log = 0;
    quint32 q44Fw = 0;
    quint32 zvkSn = 0;
    quint32 zvkLog = 0;
    quint32 zvkFw = 0;
    quint32 eventCount = 0;
    quint32 firstRtc = 0; // unit clock (seconds since 2000) at the log's time zero
    quint32 pdtErr = 0;   // low 16 bits test step, high 16 bits result code
    quint32 diveStart = 0;
    float maxDepth = 0.0f;
    // Serials the names of this log's files give (names of the log's own
    // family; 0 left out). A download names a log by the serial its unit
    // reports, which need not be the one the log's own events give; a merged
    // entry keeps the serials of every file merged into it.
    QVector<quint32> nameSerials;

    void clear() { *this = DiveLogFileInfo(); }
    // Same log of the same unit; the other facts take no part.
    bool operator==(const DiveLogFileInfo &o) const;
    bool operator!=(const DiveLogFileInfo &o) const { return !(*this == o); }
    // A log of the unit with this serial: its own serial or the name of one
    // of its files says so.
    bool isOfUnit(quint32 serial) const;
};

bool diveLogFileInfoLessThan(const DiveLogFileInfo &a, const DiveLogFileInfo &b);

QDebug operator<<(QDebug d, const DiveLogFileInfo &info);
QDataStream &operator<<(QDataStream &s, const DiveLogFileInfo &info);
QDataStream &operator>>(QDataStream &s, DiveLogFileInfo &info);

// Lists the ".hvrb" logs of one folder in a worker thread, one entry per unit
// and log number, and hands out filtered copies of that list.
class DiveLogTask : public WorkerThread
{
    Q_OBJECT

public:
    explicit DiveLogTask(QObject *parent = nullptr);
    ~DiveLogTask() override;

    void setFolder(const QString &folder);
    QString folder() const;
    void startScan(bool merge);
    void stopScan();

    int fileCount() const;
    int listZvkFiles(QVector<DiveLogFileInfo> &out, quint32 serial) const;
    int listQ44Files(QVector<DiveLogFileInfo> &out, quint32 serial) const;
    int listAllFiles(QVector<DiveLogFileInfo> &out) const;
    int listAllQ44Files(QVector<DiveLogFileInfo> &out) const;
    int listAllZvkFiles(QVector<DiveLogFileInfo> &out) const;
    DiveLogFileInfo fileAt(int index) const;

    void setLogPath(const QString &path);
    void clearLogPath();
    int writeIndex(const QString &path) const;

    // Facts of one file as the scan reads them; false when the reader cannot take it.
    static bool readFile(const QString &absolutePath, DiveLogFileInfo &info);

signals:
    void sigProgressInfo(QString txt);
    void sigScanDone();

protected:
    void run() override;

private:
    void scanFolder(const QString &folder);
    void mergeFile(const DiveLogFileInfo &info);
    // The scan-log helpers expect the mutex to be held.
    void openLog(const QString &folder);
    void reopenLog();
    void closeLog();
    void writeLog(const QString &text);

    mutable QMutex m_mutex;
    QString m_folder;
    QVector<DiveLogFileInfo> m_list;
    bool m_merge = false;
    QFile m_log;
    QString m_logPath;
};
