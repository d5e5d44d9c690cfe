// Redbox and Dives tables on a real SQLite file, checked through the sqlite3
// command-line tool as well as through the classes themselves.
#include "store/divestable.h"
#include "store/redboxtable.h"
#include "store/sqlsavepoint.h"
#include "support/store/sqlite3cli.h"
#include "support/testpaths.h"

#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

using storetest::sql3;

namespace {

RedboxRecord sampleRow(const QString &path)
{
    RedboxRecord r;
    r.fileNamePath = path;
    r.fileName = path.section(QLatin1Char('/'), -1);
    r.SZ = 3000000000LL;
    r.CRC = QStringLiteral("ab").repeated(32);
    r.sn = QStringLiteral("12345");
    r.rNum = 7;
    r.sysRTC = QDateTime(QDate(2022, 5, 6), QTime(7, 8, 9), Qt::UTC);
    return r;
}

// What the position test needs of one table: a label field to tell rows apart.
struct RedboxSide
{
    using Table = RedboxTable;
    using Record = RedboxRecord;
    static constexpr const char *name = "Redbox";
    static constexpr const char *key = "fkRedbox";
    static constexpr const char *label = "fileNamePath";
    static void setLabel(Record &r, int v) { r.fileNamePath = QString::number(v); }
};

struct DivesSide
{
    using Table = DivesTable;
    using Record = DiveRecord;
    static constexpr const char *name = "Dives";
    static constexpr const char *key = "fkDiveItem";
    static constexpr const char *label = "diveNumber";
    static void setLabel(Record &r, int v)
    {
        r.diveNumber = v;
        r.fkRedboxItem = 1;
    }
};

// A position read and then written on one connection while another connection
// deletes rows before it: the write must land on the row that was read.
template <class Side>
void checkPositionWrites(const QString &db, const QString &connection)
{
    const QString name = QString::fromLatin1(Side::name);
    const auto labels = [&] {
        return sql3(db, QStringLiteral("SELECT group_concat(%1 || ':' || %2) FROM (SELECT * FROM %3 ORDER BY 1);")
                            .arg(QLatin1String(Side::key), QLatin1String(Side::label), name));
    };
    const auto otherDeletes = [&](int key) {
        sql3(db, QStringLiteral("DELETE FROM %1 WHERE %2 = %3;").arg(name, QLatin1String(Side::key)).arg(key));
    };
    typename Side::Table t(db, connection);
    for (int i = 1; i <= 5; ++i) {
        typename Side::Record r;
        Side::setLabel(r, i);
        QVERIFY(t.insert(r));
    }
    typename Side::Record r;
    QVERIFY(t.selectAt(r, 2));
    otherDeletes(1);
    Side::setLabel(r, 33);
    QVERIFY(t.updateAt(r, 2));
    QCOMPARE(labels(), QStringLiteral("2:2,3:33,4:4,5:5"));

    // The row read is gone: a failure, and no other row takes the values.
    otherDeletes(3);
    Side::setLabel(r, 99);
    QVERIFY(!t.updateAt(r, 2));
    QCOMPARE(labels(), QStringLiteral("2:2,4:4,5:5"));

    QVERIFY(t.selectAt(r, 2));
    otherDeletes(2);
    QVERIFY(t.removeAt(2));
    QCOMPARE(labels(), QStringLiteral("4:4"));
}

} // namespace

class TestTables : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyDatabase();
    void closedConnection();
    void redboxCreateSchemaAndVersion();
    void redboxRoundTripKeepsAwkwardText_data();
    void redboxRoundTripKeepsAwkwardText();
    void redboxDatesAndWideSize();
    void clearedDateIsUtcEpoch();
    void dateTextAsQtWritesIt();
    void positionsReachEveryRowAfterDeletion();
    void positionWritesFollowTheRowRead_data();
    void positionWritesFollowTheRowRead();
    void keyOperationsOnMissingKey();
    void savepointGuard();
    void selectAllAppends();
    void divesSchemaForeignKeyAndCascade();
    void divesValuesAndPartialUpdate();

private:
    QTemporaryDir *m_dir = nullptr;
    QString m_db;
    QStringList m_connections;
    QString conn(const QString &name)
    {
        m_connections << name;
        return name;
    }
};

void TestTables::initTestCase()
{
    // A zone east of Greenwich shows any local/UTC mix-up in stored dates.
    qputenv("TZ", "JST-9");
    tzset();
}

void TestTables::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_db = m_dir->filePath(QStringLiteral("dorvanik.db"));
}

void TestTables::cleanup()
{
    for (const QString &c : qAsConst(m_connections))
        QSqlDatabase::removeDatabase(c);
    m_connections.clear();
    delete m_dir;
    m_dir = nullptr;
}

void TestTables::emptyDatabase()
{
    RedboxTable t(m_db, conn("a"));
    bool ok = false;
    QCOMPARE(t.userVersion(&ok), 0);
    QVERIFY(ok);
    QCOMPARE(t.rowCount(), -1);
    QVERIFY(!t.exists());
    QVERIFY(!t.drop());
    QVERIFY(!t.dropTable(QStringLiteral("Nope")));
    QVERIFY(t.create(5));
    QCOMPARE(t.rowCount(), 0);
    QVERIFY(t.exists());
    QVERIFY(t.drop());
    QVERIFY(!t.exists());
}

void TestTables::closedConnection()
{
    const QString bad = m_dir->filePath(QStringLiteral("missing/dir/x.db"));
    RedboxTable t(bad, conn("closed"));
    QVERIFY(!t.isOpen());
    bool ok = true;
    QCOMPARE(t.userVersion(&ok), 0);
    QVERIFY(!ok);
    QVERIFY(!t.setUserVersion(5));
    QCOMPARE(t.rowCount(), -1);
    QVERIFY(!t.exists());
    QVERIFY(!t.drop());
    QVERIFY(!t.dropTable(QStringLiteral("Redbox")));
    QVERIFY(!t.create(5));
    QVERIFY(!t.insert(RedboxRecord()));
    RedboxRecord r = sampleRow(QStringLiteral("/x"));
    QVERIFY(!t.selectById(1, r));
    QVERIFY(r.fileNamePath.isEmpty());
    QVector<RedboxRecord> all{RedboxRecord()};
    QVERIFY(!t.selectAll(all));
    QCOMPARE(all.size(), 1);
    QVERIFY(!t.updateById(r, 1));
    QVERIFY(!t.removeById(1));
    QVERIFY(!t.close());
    QVERIFY(!QFile::exists(bad));
}

void TestTables::redboxCreateSchemaAndVersion()
{
    {
        RedboxTable t(m_db, conn("c"));
        QVERIFY(t.create(5));
        QCOMPARE(t.referenceText(), QStringLiteral("Redbox(fkRedbox)"));
    }
    QCOMPARE(sql3(m_db, "PRAGMA user_version;"), QStringLiteral("5"));
    QCOMPARE(sql3(m_db, "SELECT sql FROM sqlite_master WHERE name='Redbox';"),
             QStringLiteral("CREATE TABLE 'Redbox' ( fkRedbox INTEGER PRIMARY KEY, fileNamePath VARCHAR(1024) NULL, "
                            "fileName VARCHAR(250) NULL, SZ INT NULL, CRC VARCHAR(128) NULL, DUP INT NULL, rType INT "
                            "NULL, rNum INT NULL, sn VARCHAR(45) NULL, uuid VARCHAR(45) NULL, eventCount INT NULL, "
                            "sysRTC DATETIME NULL, fwVer VARCHAR(16) NULL, diveCount INT NULL, parseCount INT NULL, "
                            "askDB VARCHAR(250) NULL, askC INT NULL, askW INT NULL, creDate DATETIME NULL, modDate "
                            "DATETIME NULL  )"));
    sql3(m_db, "PRAGMA user_version = 9;");
    RedboxTable t(m_db, conn("c2"));
    QVERIFY(!t.create(5));
    QCOMPARE(t.userVersion(), 9);
}

void TestTables::redboxRoundTripKeepsAwkwardText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("apostrophe") << QStringLiteral("diver's log.hvrb");
    QTest::newRow("percent-digit") << QStringLiteral("rb%1_%2 100%3.hvrb");
    QTest::newRow("non-ascii") << QStringLiteral("Tauchgang_Ærø_深い.hvrb");
    QTest::newRow("sql-ish") << QStringLiteral("x'); DROP TABLE Redbox; --.hvrb");
}

void TestTables::redboxRoundTripKeepsAwkwardText()
{
    QFETCH(QString, name);
    const QString path = QStringLiteral("/data/o'neil %2/") + name;
    RedboxTable t(m_db, conn("rt"));
    QVERIFY(t.create(5));
    RedboxRecord in = sampleRow(path);
    in.askDB = QStringLiteral("it's %1 done");
    QVERIFY(t.insert(in));
    RedboxRecord out;
    QVERIFY(t.selectByPath(path, out));
    QCOMPARE(out.fkRedbox, 1);
    QCOMPARE(out.fileNamePath, path);
    QCOMPARE(out.fileName, name);
    QCOMPARE(out.askDB, in.askDB);
    QCOMPARE(sql3(m_db, "SELECT fileName FROM Redbox;"), name);
    // A different path differing only by the quote must not match.
    QVERIFY(!t.selectByPath(QString(path).remove(QLatin1Char('\'')), out));
    QCOMPARE(t.rowCount(), 1);
}

void TestTables::redboxDatesAndWideSize()
{
    RedboxTable t(m_db, conn("d"));
    QVERIFY(t.create(5));
    RedboxRecord in = sampleRow(QStringLiteral("/f.hvrb"));
    in.creDate = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 891), Qt::UTC);
    QVERIFY(t.insert(in));
    QCOMPARE(sql3(m_db, "SELECT creDate, typeof(creDate), SZ, typeof(SZ), typeof(DUP), sn, typeof(sn) FROM Redbox;"),
             QStringLiteral("2021.03.04T05:06:07Z|text|3000000000|integer|integer|12345|text"));
    RedboxRecord out;
    QVERIFY(t.selectById(1, out));
    QCOMPARE(out.SZ, 3000000000LL);
    QCOMPARE(out.creDate, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC));
    QCOMPARE(out.creDate.timeSpec(), Qt::UTC);
    QCOMPARE(out.sysRTC, in.sysRTC);
    QCOMPARE(out.rNum, 7);
    QCOMPARE(out.CRC, in.CRC);
}

void TestTables::clearedDateIsUtcEpoch()
{
    RedboxRecord r;
    QCOMPARE(r.sysRTC.toMSecsSinceEpoch(), 0);
    RedboxTable t(m_db, conn("e"));
    QVERIFY(t.create(5));
    QVERIFY(t.insert(r));
    QCOMPARE(sql3(m_db, "SELECT sysRTC FROM Redbox;"), QStringLiteral("1970.01.01T00:00:00Z"));
    RedboxRecord out;
    QVERIFY(t.selectById(1, out));
    QCOMPARE(out.sysRTC.toMSecsSinceEpoch(), 0);
    // A local-time value is written as its UTC reading, not its wall-clock text.
    r.sysRTC = QDateTime(QDate(2020, 1, 1), QTime(9, 0), Qt::LocalTime);
    QVERIFY(t.updateById(r, 1));
    QCOMPARE(sql3(m_db, "SELECT sysRTC FROM Redbox;"), QStringLiteral("2020.01.01T00:00:00Z"));
}

void TestTables::dateTextAsQtWritesIt()
{
    // The stored date text is written digit by digit for the tables' own
    // pattern; it must be exactly what Qt's formatting of the UTC reading
    // gives, the years Qt writes with other than four digits included.
    const QString pattern = QStringLiteral("yyyy.MM.ddThh:mm:ssZ");
    QList<QDateTime> dates = {
        QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 891), Qt::UTC),
        QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(1000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC),
        QDateTime(QDate(999, 12, 31), QTime(23, 59, 59), Qt::UTC),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC),
        QDateTime(QDate(2020, 1, 1), QTime(9, 0), Qt::LocalTime),
        QDateTime(QDate(2020, 7, 1), QTime(0, 30), Qt::OffsetFromUTC, 5 * 3600 + 1800),
        QDateTime(),
    };
    for (qint64 s = -1; s < 4000000000LL; s += 86399 * 397)
        dates << QDateTime::fromSecsSinceEpoch(s, Qt::UTC);
    for (const QDateTime &d : qAsConst(dates)) {
        QCOMPARE(sqlstore::dateTimeText(d, pattern), d.toUTC().toString(pattern));
        QCOMPARE(sqlstore::dateTimeText(d, QStringLiteral("yyyy-MM-dd hh:mm")),
                 d.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    }
}

void TestTables::positionsReachEveryRowAfterDeletion()
{
    RedboxTable t(m_db, conn("p"));
    QVERIFY(t.create(5));
    for (int i = 1; i <= 5; ++i)
        QVERIFY(t.insert(sampleRow(QStringLiteral("/f%1").arg(i))));
    QVERIFY(t.removeById(3));
    QCOMPARE(t.rowCount(), 4);
    const QStringList expect{"/f1", "/f2", "/f4", "/f5"};
    for (int p = 0; p < 4; ++p) {
        RedboxRecord r;
        QVERIFY(t.selectAt(r, p));
        QCOMPARE(r.fileNamePath, expect.at(p));
    }
    RedboxRecord r = sampleRow(QStringLiteral("/x"));
    QVERIFY(!t.selectAt(r, 4));
    QVERIFY(r.fileNamePath.isEmpty());
    QVERIFY(!t.selectAt(r, -1));

    RedboxRecord upd = sampleRow(QStringLiteral("/f5-new"));
    QVERIFY(t.updateAt(upd, 3));
    QCOMPARE(sql3(m_db, "SELECT fkRedbox, fileNamePath FROM Redbox WHERE fkRedbox=5;"), QStringLiteral("5|/f5-new"));
    QVERIFY(!t.updateAt(upd, 4));
    QVERIFY(t.removeAt(3));
    QCOMPARE(sql3(m_db, "SELECT group_concat(fkRedbox) FROM Redbox;"), QStringLiteral("1,2,4"));
    QVERIFY(!t.removeAt(3));
}

void TestTables::positionWritesFollowTheRowRead_data()
{
    QTest::addColumn<bool>("dives");
    QTest::newRow("Redbox") << false;
    QTest::newRow("Dives") << true;
}

void TestTables::positionWritesFollowTheRowRead()
{
    QFETCH(bool, dives);
    {
        RedboxTable red(m_db, conn("setup"));
        QVERIFY(red.create(5));
        // The dives' owner row; the Redbox case starts from an empty table.
        if (dives)
            QVERIFY(red.insert(sampleRow(QStringLiteral("/owner"))));
        DivesTable d(m_db, conn("setup_d"));
        QVERIFY(d.create(red.referenceText()));
    }
    if (dives)
        checkPositionWrites<DivesSide>(m_db, conn("pos_d"));
    else
        checkPositionWrites<RedboxSide>(m_db, conn("pos_r"));
}

void TestTables::keyOperationsOnMissingKey()
{
    RedboxTable t(m_db, conn("k"));
    QVERIFY(t.create(5));
    QVERIFY(t.insert(sampleRow(QStringLiteral("/a"))));
    QVERIFY(t.updateById(sampleRow(QStringLiteral("/b")), 42));
    QVERIFY(t.removeById(42));
    QCOMPARE(sql3(m_db, "SELECT count(*), fileNamePath FROM Redbox;"), QStringLiteral("1|/a"));
    RedboxRecord r;
    QVERIFY(!t.selectById(42, r));
}

void TestTables::savepointGuard()
{
    RedboxTable t(m_db, conn("sp"));
    QVERIFY(t.create(5));
    const auto paths = [&] { return sql3(m_db, "SELECT group_concat(fileNamePath) FROM Redbox;"); };
    {
        SqlSavepoint sp(t, QStringLiteral("kept"));
        QVERIFY(sp.isOpen());
        QVERIFY(t.insert(sampleRow(QStringLiteral("/kept"))));
        QVERIFY(sp.release());
        QVERIFY(!sp.release());
    }
    {
        SqlSavepoint sp(t, QStringLiteral("dropped"));
        QVERIFY(t.insert(sampleRow(QStringLiteral("/dropped"))));
    }
    QCOMPARE(paths(), QStringLiteral("/kept"));

    // Outside a transaction the release is the commit: while another connection
    // reads, it cannot commit, and the writes are undone rather than left open.
    {
        RedboxTable reader(m_db, conn("sp_reader"));
        QVERIFY(reader.transaction());
        QCOMPARE(reader.rowCount(), 1);
        SqlSavepoint sp(t, QStringLiteral("busy"));
        QVERIFY(t.insert(sampleRow(QStringLiteral("/busy"))));
        QVERIFY(!sp.release());
        QVERIFY(!sp.isOpen());
        QVERIFY(reader.rollback());
    }
    QCOMPARE(paths(), QStringLiteral("/kept"));
    QVERIFY(t.insert(sampleRow(QStringLiteral("/after"))));
    QCOMPARE(paths(), QStringLiteral("/kept,/after"));

    // A savepoint that cannot be set is never open, so its user writes nothing.
    t.close();
    SqlSavepoint closed(t, QStringLiteral("closed"));
    QVERIFY(!closed.isOpen());
    QVERIFY(!closed.release());
}

void TestTables::selectAllAppends()
{
    RedboxTable t(m_db, conn("s"));
    QVERIFY(t.create(5));
    QVector<RedboxRecord> list{sampleRow(QStringLiteral("/old"))};
    QVERIFY(!t.selectAll(list));
    QCOMPARE(list.size(), 1);
    QVERIFY(t.insert(sampleRow(QStringLiteral("/a"))));
    QVERIFY(t.insert(sampleRow(QStringLiteral("/b"))));
    QVERIFY(t.selectAll(list));
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0).fileNamePath, QStringLiteral("/old"));
    QCOMPARE(list.at(2).fileNamePath, QStringLiteral("/b"));
}

void TestTables::divesSchemaForeignKeyAndCascade()
{
    RedboxTable red(m_db, conn("r"));
    DivesTable dives(m_db, conn("dv"));
    QVERIFY(red.create(5));
    QVERIFY(dives.create(red.referenceText()));
    QVERIFY(!dives.create(red.referenceText()));
    QCOMPARE(dives.referenceText(), QStringLiteral("Dives(fkDiveItem)"));
    QCOMPARE(sql3(m_db, "PRAGMA user_version;"), QStringLiteral("5"));
    QCOMPARE(sql3(m_db, "SELECT sql FROM sqlite_master WHERE name='Dives';"),
             QStringLiteral("CREATE TABLE 'Dives' ( fkDiveItem INTEGER PRIMARY KEY, diveNumber INTEGER NULL, "
                            "fkRedboxItem INTEGER REFERENCES Redbox(fkRedbox) ON DELETE CASCADE, idxStart INTEGER "
                            "NULL, idxEnd INTEGER NULL, uHide INTEGER NULL, sysRTC DATETIME NULL, duration REAL NULL, "
                            "maxDepth REAL NULL, maxCeiling REAL NULL, surfP REAL NULL, diveMode INTEGER NULL, "
                            "diveFlag INTEGER NULL, decoEnable INTEGER NULL, decoModel INTEGER NULL, GFE INTEGER "
                            "NULL, GFL REAL NULL, GFH REAL NULL, creDate DATETIME NULL, modDate DATETIME NULL  )"));

    DiveRecord orphan;
    orphan.fkRedboxItem = 9;
    QVERIFY(!dives.insert(orphan));
    QCOMPARE(dives.rowCount(), 0);

    for (int i = 0; i < 2; ++i)
        QVERIFY(red.insert(sampleRow(QStringLiteral("/r%1").arg(i))));
    for (int fk : {1, 2, 1, 2, 2}) {
        DiveRecord d;
        d.fkRedboxItem = fk;
        QVERIFY(dives.insert(d));
    }
    {
        // A Redbox row deleted on another connection takes exactly its dives along.
        RedboxTable other(m_db, conn("r2"));
        QVERIFY(other.removeById(2));
    }
    QCOMPARE(sql3(m_db, "SELECT group_concat(fkDiveItem) FROM Dives;"), QStringLiteral("1,3"));
    QVERIFY(dives.removeByRedbox(1));
    QCOMPARE(dives.rowCount(), 0);
}

void TestTables::divesValuesAndPartialUpdate()
{
    RedboxTable red(m_db, conn("r"));
    DivesTable dives(m_db, conn("dv"));
    QVERIFY(red.create(5));
    QVERIFY(dives.create(red.referenceText()));
    QVERIFY(red.insert(sampleRow(QStringLiteral("/r"))));

    DiveRecord fresh;
    fresh.fkRedboxItem = 1;
    const QDateTime made = fresh.creDate;
    QVERIFY(dives.insert(fresh));
    DiveRecord back;
    QVERIFY(dives.selectById(1, back));
    QCOMPARE(back.diveMode, -1);
    QCOMPARE(back.GFL, -1.0);
    QCOMPARE(back.GFH, -1.0);
    QCOMPARE(back.maxDepth, 0.0);
    QCOMPARE(back.creDate, made.addMSecs(-made.time().msec()));
    QCOMPARE(back.sysRTC.toMSecsSinceEpoch(), 0);

    DiveRecord d;
    d.fkRedboxItem = 1;
    d.maxDepth = 123.456789;
    d.duration = 62.50;
    d.surfP = 1013.25;
    d.diveMode = 3;
    d.decoModel = 1;
    d.GFE = 1;
    d.GFL = 30;
    d.GFH = 85;
    QVERIFY(dives.insert(d));
    QCOMPARE(sql3(m_db, "SELECT maxDepth, typeof(maxDepth), duration, diveMode, typeof(diveMode) FROM Dives "
                        "WHERE fkDiveItem=2;"),
             QStringLiteral("123.457|real|62.5|3|integer"));

    DiveRecord upd;
    upd.fkRedboxItem = 1;
    upd.diveNumber = 77;
    upd.maxDepth = 40;
    QVERIFY(dives.updateById(upd, 2));
    QVERIFY(dives.selectById(2, back));
    QCOMPARE(back.diveNumber, 77);
    QCOMPARE(back.maxDepth, 40.0);
    QCOMPARE(back.surfP, 1013.25);
    QCOMPARE(back.diveMode, 3);
    QCOMPARE(back.decoModel, 1);
    QCOMPARE(back.GFL, 30.0);
    QCOMPARE(back.GFH, 85.0);
    QVERIFY(dives.updateById(upd, 99));

    // Position access after a deletion still reaches the later row.
    QVERIFY(dives.removeById(1));
    QVERIFY(dives.selectAt(back, 0));
    QCOMPARE(back.fkDiveItem, 2);
    QVERIFY(!dives.selectById(1, back));
    QCOMPARE(back.diveMode, -1);
    QVector<DiveRecord> all;
    QVERIFY(dives.selectAll(all));
    QCOMPARE(all.size(), 1);
}

QTEST_GUILESS_MAIN(TestTables)
#include "tst_tables.moc"
