#include "store/dbscanfilefoldertask.h"

#include "formats/redboxlogfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QWaitCondition>

#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kCreateRedbox = QStringLiteral("create_redbox_db");
const QString kCreateDive = QStringLiteral("create_dive_db");
const QString kPrune = QStringLiteral("redbox_db_file_exists");
const QString kScanRedbox = QStringLiteral("myRedboxDB_scan");

// Files are committed in batches: a commit per file would cost a disk sync
// each, while one long transaction would keep other users locked out.
constexpr qint64 kBatchMs = 250;

// What the scan needs of one file before it touches the database: its size,
// its digest and, when the file is to be parsed, the log already read.
struct FileFacts
{
    bool ready = false;
    qint64 size = 0;
    QString digest;
    std::unique_ptr<RedboxLogFile> reader;
    int readResult = 0;
};

// Hashes and reads the files ahead of the scan in a few worker threads, at
// most `window` files ahead of the one the scan takes, so memory stays bounded.
// Hashing and log decoding dominate a scan; the database work stays in order
// on the scan thread.
class FilePrefetcher
{
public:
    FilePrefetcher(const QFileInfoList &files, const QHash<QString, RedboxRecord> &known)
        : m_files(files), m_known(known), m_slots(size_t(files.size()))
    {
        const int workers = qBound(1, QThread::idealThreadCount(), 4);
        m_window = workers * 2;
        for (int i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { work(); });
    }

    ~FilePrefetcher()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_abort = true;
            m_cond.wakeAll();
        }
        for (std::thread &t : m_threads)
            t.join();
    }

    FileFacts take(int k)
    {
        QMutexLocker lock(&m_mutex);
        while (!m_slots[size_t(k)].ready)
            m_cond.wait(&m_mutex);
        FileFacts out = std::move(m_slots[size_t(k)]);
        m_consumed = k + 1;
        m_cond.wakeAll();
        return out;
    }

private:
    void work()
    {
        for (;;) {
            int i;
            {
                QMutexLocker lock(&m_mutex);
                while (!m_abort && m_next < m_files.size() && m_next >= m_consumed + m_window)
                    m_cond.wait(&m_mutex);
                if (m_abort || m_next >= m_files.size())
                    return;
                i = m_next++;
            }
            FileFacts f;
            const QFileInfo &fi = m_files.at(i);
            const QString path = fi.absoluteFilePath();
            f.size = fi.size();
            f.digest = DbScanFileFolderTask::fileSha256Hex(path);
            const auto it = m_known.constFind(path);
            const bool unchanged = it != m_known.constEnd() && it->SZ == f.size && it->CRC == f.digest;
            if (!unchanged || (it->parseCount == 0 && it->DUP == 0)) {
                f.reader.reset(new RedboxLogFile);
                f.readResult = f.reader->readLogFile(path, true);
            }
            QMutexLocker lock(&m_mutex);
            f.ready = true;
            m_slots[size_t(i)] = std::move(f);
            m_cond.wakeAll();
        }
    }

    const QFileInfoList &m_files;
    const QHash<QString, RedboxRecord> &m_known;
    std::vector<FileFacts> m_slots;
    std::vector<std::thread> m_threads;
    QMutex m_mutex;
    QWaitCondition m_cond;
    int m_next = 0;
    int m_consumed = 0;
    int m_window = 2;
    bool m_abort = false;
};

} // namespace

DbScanFileFolderTask::DbScanFileFolderTask(const QString &folder, const QString &databaseFile, QObject *parent)
    : WorkerThread(parent), m_folder(folder), m_databaseFile(databaseFile)
{
}

DbScanFileFolderTask::~DbScanFileFolderTask() { finish(); }

void DbScanFileFolderTask::startScan() { start(QThread::NormalPriority); }

void DbScanFileFolderTask::run()
{
    {
        QMutexLocker lock(&m_mutex);
        m_done = false;
    }
    int n = 0;
    if (QDir(m_folder).exists()) {
        // Without readable tables (e.g. the version could not be read) the
        // pass is skipped rather than risking the stored rows.
        if (ensureTables()) {
            pruneMissingFiles();
            n = scanFolder();
        } else {
            n = -1;
        }
    }
    {
        QMutexLocker lock(&m_mutex);
        m_done = true;
    }
    emit sigProgressInfo(QString::asprintf("Processed %d files", n));
    emit sigScanDone();
}

bool DbScanFileFolderTask::ensureTables()
{
    bool result = false;
    {
        RedboxTable red(m_databaseFile, kCreateRedbox);
        red.create(SchemaVersion);
        bool read = false;
        const int version = red.userVersion(&read);
        // Only a version actually read and different rebuilds the tables; a
        // failed read (a locked or damaged file) must not drop every row.
        if (read) {
            if (version != SchemaVersion) {
                red.dropTable(QStringLiteral("Dives"));
                red.drop();
                red.create(SchemaVersion);
            }
            DivesTable dives(m_databaseFile, kCreateDive);
            dives.create(red.referenceText());
            result = red.exists() && dives.exists();
        }
    }
    QSqlDatabase::removeDatabase(kCreateDive);
    QSqlDatabase::removeDatabase(kCreateRedbox);
    return result;
}

int DbScanFileFolderTask::pruneMissingFiles()
{
    int count = 0;
    {
        RedboxTable red(m_databaseFile, kPrune);
        if (!red.exists()) {
            count = -1;
        } else {
            QVector<RedboxRecord> rows;
            red.selectAll(rows);
            red.transaction();
            for (int p = rows.size() - 1; p >= 0; --p) {
                const RedboxRecord &r = rows.at(p);
                emit sigProgressInfo(QString::asprintf("Checking file %d", p + 1));
                // Only a row that was read and whose file is gone is deleted.
                if (!QFile::exists(r.fileNamePath) && red.removeById(r.fkRedbox))
                    ++count;
                if (stopRequested())
                    break;
            }
            if (!red.commit()) {
                red.rollback();
                count = 0;
            }
        }
    }
    QSqlDatabase::removeDatabase(kPrune);
    return count;
}

int DbScanFileFolderTask::scanFolder()
{
    int inserted = 0;
    {
        RedboxTable red(m_databaseFile, kScanRedbox);
        // The Dives rows share the Redbox connection, so a file's dives and its
        // Redbox update commit together or not at all.
        DivesTable dives(red);
        if (!red.exists() || !dives.exists()) {
            inserted = -1;
        } else {
            QHash<QString, RedboxRecord> known;
            {
                QVector<RedboxRecord> rows;
                red.selectAll(rows);
                known.reserve(rows.size());
                for (const RedboxRecord &r : qAsConst(rows))
                    if (!known.contains(r.fileNamePath))
                        known.insert(r.fileNamePath, r);
            }

            const QFileInfoList files =
                QDir(m_folder).entryInfoList({QStringLiteral("*.hvrb")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                                             QDir::Name | QDir::IgnoreCase);
            const int total = files.size();
            FilePrefetcher prefetch(files, known);
            QElapsedTimer batch;
            bool open = false;
            int batchInserted = 0;
            auto finishBatch = [&] {
                // Without an open batch each file's rows committed on their own.
                if (!open || red.commit())
                    inserted += batchInserted;
                else
                    red.rollback();
                open = false;
                batchInserted = 0;
            };

            for (int k = 0; k < total; ++k) {
                emit sigProgressInfo(QString::asprintf("Process file %d of %d", k + 1, total));
                if (!open) {
                    open = red.transaction();
                    batch.start();
                }
                const QFileInfo &fi = files.at(k);
                const QString path = fi.absoluteFilePath();
                const auto it = known.constFind(path);
                RedboxRecord row;
                bool haveRow = false;
                FileFacts facts = prefetch.take(k);
                const QString &digest = facts.digest;
                if (it != known.constEnd() && it->SZ == facts.size && it->CRC == digest) {
                    row = *it;
                    haveRow = true;
                } else {
                    red.execute(QStringLiteral("SAVEPOINT fileRow"));
                    bool ok = true;
                    if (it != known.constEnd())
                        ok = red.removeById(it->fkRedbox);
                    row.clear();
                    row.touchDates();
                    row.fileName = fi.fileName();
                    row.fileNamePath = path;
                    row.SZ = facts.size;
                    row.CRC = digest;
                    parseFileName(row);
                    int key = 0;
                    ok = ok && red.insert(row, &key) && key > 0;
                    if (ok) {
                        red.execute(QStringLiteral("RELEASE fileRow"));
                        row.fkRedbox = key;
                        haveRow = true;
                        ++batchInserted;
                    } else {
                        red.execute(QStringLiteral("ROLLBACK TO fileRow"));
                        red.execute(QStringLiteral("RELEASE fileRow"));
                    }
                }

                if (haveRow && row.parseCount == 0 && row.DUP == 0) {
                    red.execute(QStringLiteral("SAVEPOINT fileParse"));
                    bool ok = true;
                    // A known row may have been updated by another thread since
                    // the snapshot; parse results go onto its current content.
                    if (it != known.constEnd() && row.fkRedbox == it->fkRedbox)
                        ok = red.selectById(row.fkRedbox, row) && row.parseCount == 0 && row.DUP == 0;
                    // Leftover dives of an interrupted earlier parse would be counted twice.
                    ok = ok && dives.removeByRedbox(row.fkRedbox);
                    m_diveInsertFailed = false;
                    ok = ok && parseLogFile(row, dives, facts.reader.get(), facts.readResult) && !m_diveInsertFailed
                         && red.updateById(row, row.fkRedbox);
                    if (ok) {
                        red.execute(QStringLiteral("RELEASE fileParse"));
                    } else {
                        red.execute(QStringLiteral("ROLLBACK TO fileParse"));
                        red.execute(QStringLiteral("RELEASE fileParse"));
                    }
                }

                if (batch.elapsed() >= kBatchMs)
                    finishBatch();
                if (stopRequested())
                    break;
            }
            finishBatch();
        }
    }
    QSqlDatabase::removeDatabase(kScanRedbox);
    return inserted;
}

QString DbScanFileFolderTask::fileSha256Hex(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray buf(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 got = f.read(buf.data(), buf.size());
            if (got <= 0)
                break;
            hash.addData(buf.constData(), int(got));
        }
    }
    return QString::fromLatin1(hash.result().toHex());
}

void DbScanFileFolderTask::parseFileName(RedboxRecord &row)
{
    QString base = row.fileName.section(QLatin1Char('.'), 0, 0);
    if (base.startsWith(QLatin1String("Dorvanik"))) {
        const int at = base.indexOf(QLatin1String("rb"), 1);
        if (at > 0)
            base = base.mid(at);
    }
    if (base.startsWith(QLatin1String("q44-"))) {
        const QStringList parts = base.mid(4).split(QLatin1Char('_'));
        row.sn = parts.at(0);
        QString num;
        if (parts.size() == 2)
            num = parts.at(1);
        else if (parts.size() >= 3)
            num = parts.at(1) == QLatin1String("dive") ? parts.at(2) : parts.at(1);
        bool ok = false;
        const int v = num.toInt(&ok, 10);
        if (ok)
            row.rNum = v;
    } else if (base.startsWith(QLatin1String("rb"))) {
        const QStringList parts = base.split(QLatin1Char('_'));
        bool ok = false;
        const qint64 sn = parts.at(0).mid(2).trimmed().toLongLong(&ok, 10);
        if (ok)
            row.sn = QString::number(sn);
        if (parts.size() >= 2) {
            const int v = parts.at(1).toInt(&ok, 10);
            if (ok)
                row.rNum = v;
        }
    }
}
