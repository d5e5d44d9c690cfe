// A damaged dive index at the start of a scan: an index built by the scan
// itself, damaged by a Python helper the ways disks and copies damage files,
// then scanned by a fresh task as a program start does. The new index is
// read back with the sqlite3 command line.
#include "store/dbscanfilefoldertask.h"
#include "store/indexcheck.h"
#include "support/store/logfixtures.h"
#include "support/store/sqlite3cli.h"
#include "support/testpaths.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace logfixtures;
using storetest::sql3;

namespace {

constexpr int LogCount = 30;
constexpr int DivesPerLog = 3;

// Each dive once, by its log and place in it, in a fixed order.
const char *const DiveListing = "SELECT r.fileName, d.idxStart, d.idxEnd FROM Dives d "
                                "JOIN Redbox r ON r.fkRedbox = d.fkRedboxItem ORDER BY 1, 2;";

QVector<EventRecord> logOfDives(quint32 serial, int dives)
{
    QVector<EventRecord> e{ev(0, 0x0100, serial), ev(0, 0x5002, serial), ev(5000, 0x01E8, 700000000)};
    qint32 t = 60000;
    for (int d = 0; d < dives; ++d, t += 1200000)
        e << ev(t, 0x01BB, 0) << fev(t + 10000, 0x0129, 10.f + d) << ev(t + 600000, 0x01BB, 1);
    return e;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Every log of a folder by name, with the digest of its bytes.
QMap<QString, QByteArray> logDigests(const QString &folder)
{
    QMap<QString, QByteArray> out;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files))
        out.insert(name, QCryptographicHash::hash(contents(dir.filePath(name)), QCryptographicHash::Sha256));
    return out;
}

// What sigIndexDamaged carried, read once the scan is over.
struct Report
{
    int count = 0;
    QString what, keptPath, failure;
};

} // namespace

class TestIndexCheck : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void damagedIndexIsSetAsideAndRebuilt_data();
    void damagedIndexIsSetAsideAndRebuilt();
    void wholeIndexStays_data();
    void wholeIndexStays();
    void sideFilesGoWithTheDamagedFile();
    void keptCopiesAreNeverOverwritten();
    void indexThatCannotBeSetAsideIsLeftAlone();
    void lockedIndexIsNotJudged();

private:
    // The program's first scan of the folder, by a fresh task.
    QString scan(Report *report = nullptr);
    // LogCount logs in the folder, indexed by the program.
    void buildIndex();
    int damage(const QString &kind);
    // Names in the database's folder, the dive folder left out.
    QStringList besideIndex() const;

    QTemporaryDir *m_tmp = nullptr;
    QString m_folder;
    QString m_db;
};

void TestIndexCheck::init()
{
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    m_folder = m_tmp->filePath(QStringLiteral("dive"));
    QVERIFY(QDir().mkpath(m_folder));
    m_db = m_tmp->filePath(QStringLiteral("dorvanik.db"));
}

void TestIndexCheck::cleanup()
{
    delete m_tmp;
    m_tmp = nullptr;
}

QString TestIndexCheck::scan(Report *report)
{
    DbScanFileFolderTask task(m_folder, m_db);
    QSignalSpy progress(&task, &DbScanFileFolderTask::sigProgressInfo);
    QSignalSpy damaged(&task, &DbScanFileFolderTask::sigIndexDamaged);
    if (!testsupport::startAndWait(&task, &DbScanFileFolderTask::sigScanDone, [&] { task.startScan(); }, 30000))
        return QStringLiteral("timeout");
    task.wait();
    if (report) {
        report->count = damaged.count();
        if (!damaged.isEmpty()) {
            report->what = damaged.first().at(0).toString();
            report->keptPath = damaged.first().at(1).toString();
            report->failure = damaged.first().at(2).toString();
        }
    }
    return progress.isEmpty() ? QString() : progress.last().at(0).toString();
}

void TestIndexCheck::buildIndex()
{
    const QDir dir(m_folder);
    for (int i = 1; i <= LogCount; ++i) {
        const QString name = QStringLiteral("rb%1_%2_1.hvrb").arg(0x1000 + i, 8, 16, QLatin1Char('0')).arg(i);
        QCOMPARE(writeEvg3Log(dir.filePath(name), logOfDives(quint32(0x1000 + i), DivesPerLog)), 0);
    }
    QCOMPARE(scan(), QStringLiteral("Processed %1 files").arg(LogCount));
    QCOMPARE(sql3(m_db, "SELECT count(*) FROM Dives;"), QString::number(LogCount * DivesPerLog));
}

int TestIndexCheck::damage(const QString &kind)
{
    QByteArray out, err;
    const int rc = testsupport::runPython(QStringLiteral("store/damage_index.py"), {m_db, kind}, &out, &err);
    if (rc != 0)
        qWarning() << "damage_index.py" << kind << rc << err;
    return rc;
}

QStringList TestIndexCheck::besideIndex() const
{
    QStringList names = QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.removeAll(QStringLiteral("dive"));
    return names;
}

void TestIndexCheck::damagedIndexIsSetAsideAndRebuilt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("header overwritten") << "header";
    QTest::newRow("middle page overwritten") << "middle";
    QTest::newRow("rows of a page overwritten") << "cells";
}

void TestIndexCheck::damagedIndexIsSetAsideAndRebuilt()
{
    QFETCH(QString, kind);
    buildIndex();
    const QString listing = sql3(m_db, DiveListing);
    const QMap<QString, QByteArray> logs = logDigests(m_folder);
    QCOMPARE(damage(kind), 0);
    const QByteArray damaged = contents(m_db);

    Report report;
    QCOMPARE(scan(&report), QStringLiteral("Processed %1 files").arg(LogCount));
    QCOMPARE(report.count, 1);
    QVERIFY2(!report.what.isEmpty(), "the report says what is wrong");
    QCOMPARE(report.failure, QString());
    // Kept beside the new index under a name of its own, byte for byte.
    const QFileInfo kept(report.keptPath);
    QCOMPARE(kept.absolutePath(), QFileInfo(m_db).absolutePath());
    QVERIFY2(kept.fileName().startsWith(QLatin1String("dorvanik.damaged-")) && kept.suffix() == QLatin1String("db"),
             qPrintable(kept.fileName()));
    QCOMPARE(contents(report.keptPath), damaged);
    QCOMPARE(besideIndex(), (QStringList{kept.fileName(), QStringLiteral("dorvanik.db")}));

    // The new index is whole and lists every dive once, as the old one did.
    QCOMPARE(sql3(m_db, "PRAGMA quick_check; SELECT count(*), count(DISTINCT fileNamePath) FROM Redbox;"),
             QStringLiteral("ok\n%1|%1").arg(LogCount));
    QCOMPARE(sql3(m_db, DiveListing), listing);
    QCOMPARE(logDigests(m_folder), logs);

    // The next start finds it whole.
    Report again;
    QCOMPARE(scan(&again), QStringLiteral("Processed 0 files"));
    QCOMPARE(again.count, 0);
}

void TestIndexCheck::wholeIndexStays_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("whole") << "whole";
    // Left by a program killed in the middle of a write: SQLite's own
    // rollback of the journal makes it whole again, which the check must
    // let happen rather than take the half-written file for a damaged one.
    QTest::newRow("cut-off write with its journal") << "cut-off";
    // An empty file is a database without tables.
    QTest::newRow("empty file") << "empty";
}

void TestIndexCheck::wholeIndexStays()
{
    QFETCH(QString, kind);
    buildIndex();
    const QString listing = sql3(m_db, DiveListing);
    if (kind == QLatin1String("cut-off")) {
        // A small cache spills changed pages into the file before the commit.
        QByteArray err;
        const int rc = testsupport::runProcess(
            testsupport::python(),
            {QStringLiteral("-c"),
             QStringLiteral("import os,sqlite3,sys\n"
                            "c=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                            "c.execute('PRAGMA cache_size=1')\n"
                            "c.execute('BEGIN')\n"
                            "c.execute('UPDATE Dives SET idxEnd=idxEnd+1000')\n"
                            "c.execute('DELETE FROM Redbox WHERE fkRedbox>3')\n"
                            "os._exit(0)\n"),
             m_db},
            nullptr, &err);
        QCOMPARE(rc, 0);
        QVERIFY2(QFileInfo(m_db + QStringLiteral("-journal")).size() > 0, err.constData());
    } else if (kind == QLatin1String("empty")) {
        QFile f(m_db);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }

    Report report;
    const QString end = scan(&report);
    QCOMPARE(report.count, 0);
    QCOMPARE(besideIndex(), QStringList{QStringLiteral("dorvanik.db")});
    QCOMPARE(end, QStringLiteral("Processed %1 files").arg(kind == QLatin1String("empty") ? LogCount : 0));
    QCOMPARE(sql3(m_db, DiveListing), listing);
}

void TestIndexCheck::sideFilesGoWithTheDamagedFile()
{
    // An index someone switched to write-ahead logging and still holds open
    // in another program, with changes in its log, then cut short: the log
    // and its shared memory file outlive the check and belong to the damaged
    // file. Beside a new file SQLite would take them for its own.
    buildIndex();
    QProcess holder;
    holder.setProgram(testsupport::python());
    holder.setArguments({QStringLiteral("-c"),
                         QStringLiteral("import os,sqlite3,sys\n"
                                        "c=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                                        "c.execute('PRAGMA journal_mode=WAL')\n"
                                        "c.execute('PRAGMA wal_autocheckpoint=0')\n"
                                        "c.execute(\"UPDATE Redbox SET sn='kept' WHERE fkRedbox<5\")\n"
                                        "print('open',flush=True)\n"
                                        "sys.stdin.readline()\n"
                                        "os._exit(0)\n"),
                         m_db});
    holder.start();
    QVERIFY(holder.waitForReadyRead(20000));
    QCOMPARE(holder.readAll().trimmed(), QByteArray("open"));
    QCOMPARE(damage(QStringLiteral("truncated")), 0);
    const QByteArray wal = contents(m_db + QStringLiteral("-wal"));
    QVERIFY(wal.size() > 32);

    Report report;
    QCOMPARE(scan(&report), QStringLiteral("Processed %1 files").arg(LogCount));
    holder.write("\n");
    QVERIFY(holder.waitForFinished(20000));
    QCOMPARE(report.count, 1);
    QVERIFY(!report.keptPath.isEmpty());
    QCOMPARE(contents(report.keptPath + QStringLiteral("-wal")), wal);
    const QString keptName = QFileInfo(report.keptPath).fileName();
    QCOMPARE(besideIndex(), (QStringList{keptName, keptName + QStringLiteral("-shm"), keptName + QStringLiteral("-wal"),
                                         QStringLiteral("dorvanik.db")}));
    QCOMPARE(sql3(m_db, "PRAGMA journal_mode; PRAGMA quick_check; SELECT count(*) FROM Dives;"),
             QStringLiteral("delete\nok\n%1").arg(LogCount * DivesPerLog));
}

void TestIndexCheck::keptCopiesAreNeverOverwritten()
{
    // Three damaged files set aside within one second, with a stray side
    // file already holding the third name.
    const QDateTime now(QDate(2024, 5, 21), QTime(10, 15, 30));
    const QString stem = m_tmp->filePath(QStringLiteral("dorvanik.damaged-20240521-101530"));
    QVERIFY(QFile(stem + QStringLiteral("-3.db-journal")).open(QIODevice::WriteOnly));
    const QStringList expected{stem + QStringLiteral(".db"), stem + QStringLiteral("-2.db"),
                               stem + QStringLiteral("-4.db")};
    for (int i = 0; i < expected.size(); ++i) {
        QFile db(m_db);
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write(QByteArray(100, char('a' + i)));
        db.close();
        const IndexCheck::Kept kept = IndexCheck::setAside(m_db, now);
        QVERIFY2(kept.ok, qPrintable(kept.failure));
        QCOMPARE(kept.keptPath, expected.at(i));
        QVERIFY(!QFile::exists(m_db));
    }
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(contents(expected.at(i)), QByteArray(100, char('a' + i)));
    QCOMPARE(QFileInfo(stem + QStringLiteral("-3.db-journal")).size(), 0);
}

void TestIndexCheck::indexThatCannotBeSetAsideIsLeftAlone()
{
    // A name so long that the kept name would pass the file system's limit:
    // the rename fails, and then the scan leaves the damaged file alone,
    // although its tables still count their rows.
    m_db = m_tmp->filePath(QString(240, QLatin1Char('x')) + QStringLiteral(".db"));
    buildIndex();
    QCOMPARE(damage(QStringLiteral("cells")), 0);
    QCOMPARE(sql3(m_db, "SELECT count(*) FROM Redbox; SELECT count(*) FROM Dives;"),
             QStringLiteral("%1\n%2").arg(LogCount).arg(LogCount * DivesPerLog));
    const QByteArray damaged = contents(m_db);

    Report report;
    QCOMPARE(scan(&report), QStringLiteral("Processed -1 files"));
    QCOMPARE(report.count, 1);
    QCOMPARE(report.keptPath, QString());
    QVERIFY(!report.what.isEmpty());
    QVERIFY2(!report.failure.isEmpty(), "the report says why it was not set aside");
    QCOMPARE(contents(m_db), damaged);
    QCOMPARE(besideIndex(), QStringList{QFileInfo(m_db).fileName()});
}

void TestIndexCheck::lockedIndexIsNotJudged()
{
    // Another program holding the index is no sign of damage: setting it
    // aside would take the upload state of every log with it.
    buildIndex();
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(m_db);
        QVERIFY(holder.open());
        QSqlQuery q(holder);
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        const IndexCheck::Verdict verdict = IndexCheck::check(m_db, QStringLiteral("checker"));
        QCOMPARE(int(verdict.state), int(IndexCheck::State::Unknown));
        QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    QCOMPARE(int(IndexCheck::check(m_db, QStringLiteral("checker")).state), int(IndexCheck::State::Whole));
    QCOMPARE(besideIndex(), QStringList{QStringLiteral("dorvanik.db")});
}

QTEST_GUILESS_MAIN(TestIndexCheck)
#include "tst_indexcheck.moc"
