#include "store/dbscanfilefoldertask.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QSqlDatabase>

namespace {

const QString kCreateRedbox = QStringLiteral("create_redbox_db");
const QString kCreateDive = QStringLiteral("create_dive_db");
const QString kPrune = QStringLiteral("redbox_db_file_exists");
const QString kScanRedbox = QStringLiteral("myRedboxDB_scan");

// Files are committed in batches: a commit per file would cost a disk sync
// each, while one long transaction would keep other users locked out.
constexpr qint64 kBatchMs = 250;

} // namespace

DbScanFileFolderTask::DbScanFileFolderTask(const QString &folder, const QString &databaseFile, QObject *parent)
    : QThread(parent), m_folder(folder), m_databaseFile(databaseFile)
{
}

DbScanFileFolderTask::~DbScanFileFolderTask()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
    }
    wait();
}

void DbScanFileFolderTask::startScan()
{
    if (!isRunning())
        start(QThread::NormalPriority);
}

void DbScanFileFolderTask::stop()
{
    if (isRunning()) {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
    }
}

bool DbScanFileFolderTask::stopRequested() const
{
    QMutexLocker lock(&m_mutex);
    return m_stop;
}

void DbScanFileFolderTask::run()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = false;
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
            QElapsedTimer batch;
            bool open = false;
            int batchInserted = 0;
            auto finishBatch = [&] {
                if (!open)
                    return;
                if (red.commit()) {
                    inserted += batchInserted;
                } else {
                    red.rollback();
                }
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
                const QString digest = fileSha256Hex(path);
                if (it != known.constEnd() && it->SZ == fi.size() && it->CRC == digest) {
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
                    row.SZ = fi.size();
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
                    // Leftover dives of an interrupted earlier parse would be counted twice.
                    bool ok = true;
                    // A known row may have been updated by another thread since
                    // the snapshot; parse results go onto its current content.
                    if (it != known.constEnd() && row.fkRedbox == it->fkRedbox)
                        ok = red.selectById(row.fkRedbox, row) && row.parseCount == 0 && row.DUP == 0;
                    ok = ok && dives.removeByRedbox(row.fkRedbox);
                    m_diveInsertFailed = false;
                    ok = ok && parseLogFile(row, dives) && !m_diveInsertFailed && red.updateById(row, row.fkRedbox);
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
