#pragma once

#include "store/divestable.h"
#include "store/redboxtable.h"

#include "core/workerthread.h"

#include <QMutex>

class RedboxLogFile;

// Keeps the database in step with the dive folder: makes sure the tables exist,
// prunes rows of files that are gone, gives each new or changed ".hvrb" file a
// fresh Redbox row and parses every file once into Redbox fields and Dives rows.
class DbScanFileFolderTask : public WorkerThread
{
    Q_OBJECT

public:
    static constexpr int SchemaVersion = 5;

    DbScanFileFolderTask(const QString &folder, const QString &databaseFile, QObject *parent = nullptr);
    ~DbScanFileFolderTask() override;

    void startScan();

    // Steps of the scan; public so that each can be driven on its own.
    // The first run of a task starts with checkIndex: a damaged index is set
    // aside (sigIndexDamaged) and the run builds a new one from the folder.
    // False when the index is damaged and still in place, so the run leaves
    // it alone.
    bool checkIndex();
    bool ensureTables();
    int pruneMissingFiles();
    int scanFolder();
    static QString fileSha256Hex(const QString &path);
    static void parseFileName(RedboxRecord &row);

    // Log parsing: true when row holds new parse results for the caller to write back.
    bool parseLogFile(RedboxRecord &row, DivesTable &dives);
    bool parseZvkLog(RedboxRecord &row, DivesTable &dives, const RedboxLogFile &reader);
    bool parseQ44Log(RedboxRecord &row, DivesTable &dives, const RedboxLogFile &reader);
    bool parseQ44SingleDiveLog(RedboxRecord &row, DivesTable &dives, const RedboxLogFile &reader);
    int addZvkDive(RedboxRecord &row, DivesTable &dives, const RedboxLogFile &reader, int start);
    int addQ44Dive(RedboxRecord &row, DivesTable &dives, const RedboxLogFile &reader, int start);

    // While one lives on a thread, the log parsing of that thread keeps the
    // dives it finds in `into` instead of inserting them: the scan's workers
    // walk logs ahead of the thread that writes the database, and the
    // parsing uses no other state of the task.
    class DiveCollector
    {
    public:
        explicit DiveCollector(QVector<DiveRecord> &into);
        ~DiveCollector();
        DiveCollector(const DiveCollector &) = delete;
        DiveCollector &operator=(const DiveCollector &) = delete;

    private:
        QVector<DiveRecord> *m_previous;
    };

    // A log's parse done by a worker ahead of the scan, on the row the file
    // will get; defined where the scan uses it.
    struct ParsedAhead;

signals:
    void sigProgressInfo(QString txt);
    void sigScanDone();
    // The index file was found damaged (what: in words). keptPath is where it
    // is now; when it could not be set aside, keptPath is empty and failure
    // says why.
    void sigIndexDamaged(QString what, QString keptPath, QString failure);

protected:
    void run() override;

private:
    // With preRead the file is not read again: the scan reads logs ahead in
    // worker threads while it writes the database.
    bool parseLogFile(RedboxRecord &row, DivesTable &dives, const RedboxLogFile *preRead, int preReadResult);
    bool insertDive(DivesTable &dives, const DiveRecord &d);
    // The folder loop, one file at a time: its Redbox row (the known one when
    // size and digest match, else a fresh one), then its parse when it waits for one.
    struct FolderPass;
    bool indexFile(FolderPass &pass, const QString &path, const QString &name, qint64 size, const QString &digest,
                   RedboxRecord &row);
    bool parseRow(FolderPass &pass, RedboxRecord &row, const RedboxLogFile *reader, int readResult,
                  const ParsedAhead *ahead);
    bool takeParsedAhead(FolderPass &pass, RedboxRecord &row, const ParsedAhead &ahead);

    mutable QMutex m_mutex;
    bool m_done = false;
    // Only the scan thread reads and writes it.
    bool m_indexChecked = false;
    QString m_folder;
    QString m_databaseFile;
    // Set when a dive row of the file being parsed could not be written, so
    // the file's parse is rolled back and tried again by the next scan.
    bool m_diveInsertFailed = false;
};
