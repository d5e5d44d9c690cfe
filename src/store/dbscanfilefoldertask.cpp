#include "store/dbscanfilefoldertask.h"

#include "core/datetime2000.h"
#include "core/sha256.h"
#include "formats/logfilename.h"
#include "formats/redboxlogfile.h"
#include "store/indexcheck.h"
#include "store/sqlsavepoint.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kCheckIndex = QStringLiteral("check_dive_index");
const QString kCreateRedbox = QStringLiteral("create_redbox_db");
const QString kCreateDive = QStringLiteral("create_dive_db");
const QString kPrune = QStringLiteral("redbox_db_file_exists");
const QString kScanRedbox = QStringLiteral("myRedboxDB_scan");

// Files are committed in batches: a commit per file would cost a disk sync
// each, while one long transaction would keep other users locked out.
constexpr qint64 kBatchMs = 250;

// Read size of the digest; one buffer of it per worker, reused file after file.
constexpr int kReadChunk = 1 << 20;

// A file of the folder as the scan thread listed it. The workers get these
// plain values only: QFileInfo caches what it reads on first use, so two
// threads asking one QFileInfo would both write its cache.
struct FolderFile
{
    QString path;
    QString name;
    qint64 size = 0;
};

QVector<FolderFile> listFolder(const QString &folder)
{
    const QFileInfoList infos = QDir(folder).entryInfoList(
        {QStringLiteral("*.hvrb")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    QVector<FolderFile> files;
    files.reserve(infos.size());
    for (const QFileInfo &fi : infos)
        files.append({fi.absoluteFilePath(), fi.fileName(), fi.size()});
    return files;
}

// SHA-256 of a file's content as lowercase hex, read through the caller's
// buffer. Read rather than mapped: a file cut short by another program while
// mapped would end the process with SIGBUS.
QString sha256HexOfFile(const QString &path, QByteArray &buffer)
{
    sha256_ctx ctx;
    sha256_init(&ctx);
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        if (buffer.size() < kReadChunk)
            buffer.resize(kReadChunk);
        for (;;) {
            const qint64 got = f.read(buffer.data(), buffer.size());
            if (got <= 0)
                break;
            sha256_update(&ctx, buffer.constData(), size_t(got));
        }
    }
    QByteArray digest(SHA256_DIGEST_SIZE, Qt::Uninitialized);
    sha256_final(reinterpret_cast<uint8_t *>(digest.data()), &ctx);
    return QString::fromLatin1(digest.toHex());
}

// A known row that still matches its file needs no new row.
bool matchesKnown(const RedboxRecord *known, qint64 size, const QString &digest)
{
    return known && known->SZ == size && known->CRC == digest;
}

bool waitsForParse(const RedboxRecord &row) { return row.parseCount == 0 && row.DUP == 0; }

// What the scan needs of one file before it touches the database: its size,
// its digest and, when the file is to be parsed, the log already read.
} // namespace

// The parse of a new or changed file's log, walked by a worker on the row
// the scan will give the file: the row as it starts (`start`), as the parse
// leaves it (`row`), the dives found and the parse's result. The scan takes
// it when its row starts out the same, and inserts the dives itself.
struct DbScanFileFolderTask::ParsedAhead
{
    RedboxRecord start;
    RedboxRecord row;
    QVector<DiveRecord> dives;
    bool result = false;
};

namespace {

// Walks a log for the scan on a worker; see DbScanFileFolderTask::DiveCollector.
using ParseAhead = std::function<bool(RedboxRecord &row, const RedboxLogFile &reader, int readResult,
                                      QVector<DiveRecord> &dives)>;

struct FileFacts
{
    bool ready = false;
    qint64 size = 0;
    QString digest;
    std::unique_ptr<RedboxLogFile> reader;
    int readResult = 0;
    std::unique_ptr<DbScanFileFolderTask::ParsedAhead> parsed;
};

// Hashes and reads the files ahead of the scan in a few worker threads, at
// most `window` files ahead of the one the scan takes, so memory stays bounded.
// Hashing and log decoding dominate a scan; the database work stays in order
// on the scan thread.
class FilePrefetcher
{
public:
    FilePrefetcher(const QVector<FolderFile> &files, const QHash<QString, RedboxRecord> &known, ParseAhead parse)
        : m_files(files), m_known(known), m_parse(std::move(parse)), m_slots(size_t(files.size()))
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

    // A reader the scan is done with; the next file a worker reads goes into
    // it, so its event list is not allocated and faulted in afresh. A reader
    // that grew past a long log is let go rather than kept for the scan.
    void recycle(std::unique_ptr<RedboxLogFile> reader)
    {
        constexpr int KeepEvents = 1 << 21; // 32 MiB of events
        if (!reader || reader->events().capacity() > KeepEvents)
            return;
        QMutexLocker lock(&m_mutex);
        m_pool.push_back(std::move(reader));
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
    // Next file index for this worker; -1 when there is none or the scan ended.
    int claim()
    {
        QMutexLocker lock(&m_mutex);
        while (!m_abort && m_next < m_files.size() && m_next >= m_consumed + m_window)
            m_cond.wait(&m_mutex);
        if (m_abort || m_next >= m_files.size())
            return -1;
        return m_next++;
    }

    FileFacts factsOf(const FolderFile &file, QByteArray &buffer) const
    {
        FileFacts f;
        f.size = file.size;
        f.digest = sha256HexOfFile(file.path, buffer);
        const auto it = m_known.constFind(file.path);
        const RedboxRecord *known = it != m_known.constEnd() ? &*it : nullptr;
        const bool fresh = !matchesKnown(known, f.size, f.digest);
        if (fresh || waitsForParse(*known)) {
            f.reader = pooledReader();
            f.readResult = f.reader->readLogFile(file.path, true);
        }
        if (fresh) {
            // The row indexFile gives a new or changed file; the key is the
            // database's to give, the parse only needs one to be there.
            f.parsed = std::make_unique<DbScanFileFolderTask::ParsedAhead>();
            RedboxRecord &start = f.parsed->start;
            start.clear();
            start.fileName = file.name;
            start.fileNamePath = file.path;
            start.SZ = f.size;
            start.CRC = f.digest;
            DbScanFileFolderTask::parseFileName(start);
            start.fkRedbox = 1;
            f.parsed->row = start;
            f.parsed->result = m_parse(f.parsed->row, *f.reader, f.readResult, f.parsed->dives);
        }
        return f;
    }

    std::unique_ptr<RedboxLogFile> pooledReader() const
    {
        QMutexLocker lock(&m_mutex);
        if (m_pool.empty())
            return std::make_unique<RedboxLogFile>();
        std::unique_ptr<RedboxLogFile> r = std::move(m_pool.back());
        m_pool.pop_back();
        return r;
    }

    void work()
    {
        QByteArray buffer;
        for (int i = claim(); i >= 0; i = claim()) {
            FileFacts f = factsOf(m_files.at(i), buffer);
            QMutexLocker lock(&m_mutex);
            f.ready = true;
            m_slots[size_t(i)] = std::move(f);
            m_cond.wakeAll();
        }
    }

    const QVector<FolderFile> &m_files;
    const QHash<QString, RedboxRecord> &m_known;
    ParseAhead m_parse;
    std::vector<FileFacts> m_slots;
    std::vector<std::thread> m_threads;
    mutable std::vector<std::unique_ptr<RedboxLogFile>> m_pool;
    mutable QMutex m_mutex;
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
        const bool usable = m_indexChecked || checkIndex();
        m_indexChecked = true;
        // Without readable tables (e.g. the version could not be read) the
        // pass is skipped rather than risking the stored rows.
        if (usable && ensureTables()) {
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

bool DbScanFileFolderTask::checkIndex()
{
    const IndexCheck::Verdict verdict = IndexCheck::check(m_databaseFile, kCheckIndex);
    if (verdict.state != IndexCheck::State::Damaged)
        return true;
    const IndexCheck::Kept kept = IndexCheck::setAside(m_databaseFile);
    emit sigIndexDamaged(verdict.what, kept.keptPath, kept.failure);
    return kept.ok;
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

// One pass over the folder on the scan connection: a batch transaction that
// is committed every kBatchMs, with one savepoint per file step inside it.
struct DbScanFileFolderTask::FolderPass
{
    FolderPass(RedboxTable &r, DivesTable &d) : red(r), dives(d) {}

    RedboxTable &red;
    DivesTable &dives;
    QHash<QString, RedboxRecord> known;
    // Every log that may have dives: those that had some when the pass began
    // and those parsed since. Without it (the table could not be read) every
    // parse first deletes whatever dives its log has.
    QSet<int> keysWithDives;
    bool keysWithDivesKnown = false;
    bool open = false;
    int batchInserted = 0;
    int inserted = 0;
    QElapsedTimer batch;

    void beginBatch()
    {
        if (open)
            return;
        open = red.transaction();
        batch.start();
    }

    void finishBatch()
    {
        // Without an open batch each file's rows committed on their own.
        if (!open || red.commit())
            inserted += batchInserted;
        else
            red.rollback();
        open = false;
        batchInserted = 0;
    }

    // Ends a file step's savepoint: kept when ok, otherwise undone.
    bool settle(SqlSavepoint &sp, bool ok)
    {
        if (ok && sp.release())
            return true;
        if (sp.isOpen() && !sp.rollback()) {
            // The savepoint could not be undone and took the batch with it:
            // its files are left for the next scan.
            open = false;
            batchInserted = 0;
        }
        return false;
    }
};

bool DbScanFileFolderTask::indexFile(FolderPass &pass, const QString &path, const QString &name, qint64 size,
                                     const QString &digest, RedboxRecord &row)
{
    const auto it = pass.known.constFind(path);
    const RedboxRecord *known = it != pass.known.constEnd() ? &*it : nullptr;
    if (matchesKnown(known, size, digest)) {
        row = *known;
        return true;
    }
    // A new or changed file gets a fresh row; a savepoint that cannot be set
    // leaves the file as it is for the next scan.
    SqlSavepoint sp(pass.red, QStringLiteral("fileRow"));
    if (!sp.isOpen())
        return false;
    bool ok = !known || pass.red.removeById(known->fkRedbox);
    row.clear();
    row.touchDates();
    row.fileName = name;
    row.fileNamePath = path;
    row.SZ = size;
    row.CRC = digest;
    parseFileName(row);
    int key = 0;
    ok = ok && pass.red.insert(row, &key) && key > 0;
    if (!pass.settle(sp, ok))
        return false;
    row.fkRedbox = key;
    ++pass.batchInserted;
    return true;
}

bool DbScanFileFolderTask::takeParsedAhead(FolderPass &pass, RedboxRecord &row, const ParsedAhead &ahead)
{
    // Every field the parse reads or writes must start out as the worker's
    // did; the rest it leaves alone.
    const RedboxRecord &s = ahead.start;
    if (row.fkRedbox == 0 || row.parseCount != s.parseCount || row.DUP != s.DUP || row.rType != s.rType
        || row.rNum != s.rNum || row.sn != s.sn || row.uuid != s.uuid || row.eventCount != s.eventCount
        || row.sysRTC != s.sysRTC || row.fwVer != s.fwVer || row.diveCount != s.diveCount)
        return false;
    const RedboxRecord &p = ahead.row;
    row.rType = p.rType;
    row.rNum = p.rNum;
    row.sn = p.sn;
    row.uuid = p.uuid;
    row.eventCount = p.eventCount;
    row.sysRTC = p.sysRTC;
    row.fwVer = p.fwVer;
    row.diveCount = p.diveCount;
    row.parseCount = p.parseCount;
    row.touchModDate();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (DiveRecord d : ahead.dives) {
        d.fkRedboxItem = row.fkRedbox;
        d.creDate = d.modDate = now;
        insertDive(pass.dives, d);
    }
    return true;
}

bool DbScanFileFolderTask::parseRow(FolderPass &pass, RedboxRecord &row, const RedboxLogFile *reader, int readResult,
                                    const ParsedAhead *ahead)
{
    SqlSavepoint sp(pass.red, QStringLiteral("fileParse"));
    if (!sp.isOpen())
        return false;
    bool ok = true;
    // A known row may have been updated by another thread since the snapshot;
    // parse results go onto its current content.
    const auto it = pass.known.constFind(row.fileNamePath);
    if (it != pass.known.constEnd() && row.fkRedbox == it->fkRedbox)
        ok = pass.red.selectById(row.fkRedbox, row) && waitsForParse(row);
    // Leftover dives of an interrupted earlier parse would be counted twice.
    // Only a log known to have dives is asked: the dive table has no index on
    // its log key, so each delete reads the whole table, and a first index of
    // thousands of logs would grow with the square of their number.
    if (!pass.keysWithDivesKnown || pass.keysWithDives.contains(row.fkRedbox))
        ok = ok && pass.dives.removeByRedbox(row.fkRedbox);
    pass.keysWithDives.insert(row.fkRedbox);
    m_diveInsertFailed = false;
    bool parsed;
    if (ok && ahead && takeParsedAhead(pass, row, *ahead))
        parsed = ahead->result;
    else
        parsed = ok && parseLogFile(row, pass.dives, reader, readResult);
    ok = ok && parsed && !m_diveInsertFailed && pass.red.updateById(row, row.fkRedbox);
    return pass.settle(sp, ok);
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
            FolderPass pass(red, dives);
            {
                QVector<RedboxRecord> rows;
                red.selectAll(rows);
                pass.known.reserve(rows.size());
                for (const RedboxRecord &r : qAsConst(rows))
                    if (!pass.known.contains(r.fileNamePath))
                        pass.known.insert(r.fileNamePath, r);
            }
            pass.keysWithDivesKnown = dives.redboxKeysWithDives(pass.keysWithDives);
            const QVector<FolderFile> files = listFolder(m_folder);
            const int total = files.size();
            // The workers format dates while reading logs; Qt's first date
            // formatting must not happen on several threads at once.
            DateTime2000::prepareTextForms();
            // Workers walk new logs ahead; this thread writes what they found.
            FilePrefetcher prefetch(files, pass.known,
                                    [this, &pass](RedboxRecord &row, const RedboxLogFile &reader, int readResult,
                                                  QVector<DiveRecord> &dives) {
                                        DiveCollector collect(dives);
                                        return parseLogFile(row, pass.dives, &reader, readResult);
                                    });
            for (int k = 0; k < total; ++k) {
                emit sigProgressInfo(QString::asprintf("Process file %d of %d", k + 1, total));
                pass.beginBatch();
                const FolderFile &file = files.at(k);
                FileFacts facts = prefetch.take(k);
                RedboxRecord row;
                if (indexFile(pass, file.path, file.name, facts.size, facts.digest, row) && waitsForParse(row))
                    parseRow(pass, row, facts.reader.get(), facts.readResult, facts.parsed.get());
                prefetch.recycle(std::move(facts.reader));
                if (pass.batch.elapsed() >= kBatchMs)
                    pass.finishBatch();
                if (stopRequested())
                    break;
            }
            pass.finishBatch();
            inserted = pass.inserted;
        }
    }
    QSqlDatabase::removeDatabase(kScanRedbox);
    return inserted;
}

QString DbScanFileFolderTask::fileSha256Hex(const QString &path)
{
    QByteArray buffer;
    return sha256HexOfFile(path, buffer);
}

void DbScanFileFolderTask::parseFileName(RedboxRecord &row)
{
    const LogFileName::Fields f = LogFileName::fieldsOfBaseName(row.fileName);
    if (f.family == LogFileName::Family::Other)
        return;
    if (f.family == LogFileName::Family::Backpack) {
        qint64 sn = 0;
        if (LogFileName::backpackSerialAsDecimal(f.serial, &sn))
            row.sn = QString::number(sn);
    } else {
        row.sn = f.serial;
    }
    bool ok = false;
    const int v = f.number.toInt(&ok, 10);
    if (f.hasNumber && ok)
        row.rNum = v;
}
