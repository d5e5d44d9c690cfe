#include "store/redboxtable.h"

#include <QDebug>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const char *const kCreate =
    "CREATE TABLE '%1' ( fkRedbox INTEGER PRIMARY KEY, fileNamePath VARCHAR(1024) NULL, fileName VARCHAR(250) NULL, "
    "SZ INT NULL, CRC VARCHAR(128) NULL, DUP INT NULL, rType INT NULL, rNum INT NULL, sn VARCHAR(45) NULL, "
    "uuid VARCHAR(45) NULL, eventCount INT NULL, sysRTC DATETIME NULL, fwVer VARCHAR(16) NULL, diveCount INT NULL, "
    "parseCount INT NULL, askDB VARCHAR(250) NULL, askC INT NULL, askW INT NULL, creDate DATETIME NULL, "
    "modDate DATETIME NULL  ) ";

const char *const kInsert =
    "INSERT INTO '%1' ( fkRedbox , fileNamePath , fileName , SZ , CRC , DUP ,  rType , rNum , sn , uuid , eventCount , "
    "sysRTC , fwVer , diveCount , parseCount ,  askDB , askC , askW , creDate , modDate ) VALUES ( null,?,?, "
    "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?, ?,? )";

const char *const kUpdateSet =
    "UPDATE '%1' SET ( fileNamePath , fileName , SZ , CRC , DUP ,  rType , rNum , sn , uuid , eventCount , sysRTC , "
    "fwVer , diveCount , parseCount ,  askDB , askC , askW , creDate , modDate ) = ( ?,?, "
    "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?, ?,? ) WHERE %2";

void readRow(const QSqlQuery &q, RedboxRecord &r)
{
    const QSqlRecord rec = q.record();
    auto v = [&](const char *name) { return q.value(rec.indexOf(QLatin1String(name))); };
    r.fkRedbox = v("fkRedbox").toInt();
    r.fileNamePath = v("fileNamePath").toString();
    r.fileName = v("fileName").toString();
    r.SZ = v("SZ").toLongLong();
    r.CRC = v("CRC").toString();
    r.DUP = v("DUP").toInt();
    r.rType = v("rType").toInt();
    r.rNum = v("rNum").toInt();
    r.sn = v("sn").toString();
    r.uuid = v("uuid").toString();
    r.eventCount = v("eventCount").toInt();
    r.sysRTC = sqlstore::dateTimeFromText(v("sysRTC").toString());
    r.fwVer = v("fwVer").toString();
    r.diveCount = v("diveCount").toInt();
    r.parseCount = v("parseCount").toInt();
    r.askDB = v("askDB").toString();
    r.askC = v("askC").toInt();
    r.askW = v("askW").toInt();
    r.creDate = sqlstore::dateTimeFromText(v("creDate").toString());
    r.modDate = sqlstore::dateTimeFromText(v("modDate").toString());
}

} // namespace

RedboxRecord::RedboxRecord()
{
    clear();
    touchDates();
}

void RedboxRecord::clear()
{
    fkRedbox = 0;
    fileNamePath.clear();
    fileName.clear();
    SZ = 0;
    CRC.clear();
    DUP = rType = rNum = 0;
    sn.clear();
    uuid.clear();
    eventCount = 0;
    sysRTC = sqlstore::epochUtc();
    fwVer.clear();
    diveCount = parseCount = 0;
    askDB.clear();
    askC = askW = 0;
    creDate = sqlstore::epochUtc();
    modDate = sqlstore::epochUtc();
}

void RedboxRecord::touchDates()
{
    creDate = QDateTime::currentDateTimeUtc();
    modDate = QDateTime::currentDateTimeUtc();
}

void RedboxRecord::touchModDate() { modDate = QDateTime::currentDateTimeUtc(); }

QDebug operator<<(QDebug dbg, const RedboxRecord &r)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "Redbox " << r.fkRedbox << " (server=" << r.fileNamePath << ", file=" << r.fileName
                  << ", SZ=" << r.SZ << ", CRC=" << r.CRC << ", DUP=" << r.DUP << ", type=" << r.rType
                  << ", nr=" << r.rNum << ", sn=" << r.sn << ", uuid=" << r.uuid << ", events=" << r.eventCount
                  << ", sysRTC=" << r.sysRTC << ", fw=" << r.fwVer << ", dives=" << r.diveCount
                  << ", parseCount=" << r.parseCount << ", ask(" << r.askDB << "," << r.askC << "," << r.askW << ")"
                  << ", create=" << r.creDate << ", modified=" << r.modDate << ")";
    return dbg;
}

RedboxTable::RedboxTable(const QString &databaseFile, const QString &connectionName)
    : SqlTableBase(databaseFile, connectionName, QStringLiteral("Redbox")),
      m_dateFormat(QStringLiteral("yyyy.MM.ddThh:mm:ssZ")),
      m_insertSql(QString::fromLatin1(kInsert).arg(m_tableName)),
      m_updateByKeySql(QString::fromLatin1(kUpdateSet).arg(m_tableName, QStringLiteral("fkRedbox == ?")))
{
}

bool RedboxTable::create(int version)
{
    if (exists())
        return false;
    const bool ok = run(QString::fromLatin1(kCreate).arg(m_tableName));
    if (ok)
        setUserVersion(version);
    return ok;
}

QString RedboxTable::referenceText() const
{
    return QStringLiteral("%1(%2)").arg(m_tableName, QStringLiteral("fkRedbox"));
}

QVariantList RedboxTable::columnValues(const RedboxRecord &r) const
{
    // Bound as text, as the quoted literals of the statement would be: SQLite's
    // column affinity then stores the INT columns as integers and keeps the rest.
    using sqlstore::textValue;
    auto n = [](qint64 v) { return QVariant(QString::number(v)); };
    auto t = [this](const QDateTime &v) { return QVariant(sqlstore::dateTimeText(v, m_dateFormat)); };
    return {textValue(r.fileNamePath), textValue(r.fileName), n(r.SZ), textValue(r.CRC), n(r.DUP), n(r.rType),
            n(r.rNum), textValue(r.sn), textValue(r.uuid), n(r.eventCount), t(r.sysRTC),
            textValue(r.fwVer), n(r.diveCount), n(r.parseCount), textValue(r.askDB), n(r.askC), n(r.askW),
            t(r.creDate), t(r.modDate)};
}

bool RedboxTable::insert(const RedboxRecord &r, int *newKey)
{
    QVariant key;
    const bool ok = runPrepared(m_insertSql, columnValues(r), nullptr, &key);
    if (newKey)
        *newKey = ok ? key.toInt() : 0;
    return ok;
}

bool RedboxTable::selectOne(const QString &condition, const QVariant &value, RedboxRecord &out) const
{
    out.clear();
    QSqlQuery q(m_db);
    if (!selectFirstWhere(q, condition, value))
        return false;
    readRow(q, out);
    return true;
}

bool RedboxTable::selectAt(RedboxRecord &out, int position) const
{
    out.clear();
    const qint64 key = keyAtPosition(position);
    const bool ok = key > 0 && selectOne(QStringLiteral("_rowid_ == ?"), key, out);
    notePositionKey(position, ok ? key : 0);
    return ok;
}

bool RedboxTable::selectById(int key, RedboxRecord &out) const
{
    return selectOne(QStringLiteral("fkRedbox == ?"), key, out);
}

bool RedboxTable::selectByPath(const QString &path, RedboxRecord &out) const
{
    return selectOne(QStringLiteral("fileNamePath == ?"), path, out);
}

bool RedboxTable::selectAll(QVector<RedboxRecord> &out) const { return selectAllRows(out, readRow); }

QVariantList RedboxTable::updateValues(const RedboxRecord &r, qint64 key) const
{
    QVariantList vals = columnValues(r);
    vals << key;
    return vals;
}

bool RedboxTable::updateAt(const RedboxRecord &r, int position)
{
    const qint64 key = keyForWriteAt(position);
    return key > 0
           && runOnExistingRow(QString::fromLatin1(kUpdateSet).arg(m_tableName, QStringLiteral("_rowid_ == ?")),
                               updateValues(r, key));
}

bool RedboxTable::updateById(const RedboxRecord &r, int key)
{
    return run(m_updateByKeySql,
               updateValues(r, key));
}

bool RedboxTable::removeAt(int position)
{
    const qint64 key = keyForWriteAt(position);
    const bool ok =
        key > 0 && runOnExistingRow(QStringLiteral("DELETE FROM '%1' WHERE _rowid_ == ?").arg(m_tableName), {key});
    if (ok)
        forgetPositionKeys();
    return ok;
}

bool RedboxTable::removeById(int key)
{
    return run(QStringLiteral("DELETE FROM '%1' WHERE fkRedbox == ?").arg(m_tableName), {key});
}

QVector<int> RedboxTable::keys() const
{
    QVector<int> out;
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT fkRedbox FROM '%1' ORDER BY fkRedbox").arg(m_tableName)))
        return out;
    while (q.next())
        out.append(q.value(0).toInt());
    return out;
}

bool RedboxTable::updateAskDb(int key, const QString &path, const QString &askDB, const QDateTime &modDate)
{
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("UPDATE '%1' SET askDB = ?, modDate = ? WHERE fkRedbox == ? AND fileNamePath == ?")
                    .arg(m_tableName),
             {sqlstore::textValue(askDB), sqlstore::dateTimeText(modDate, m_dateFormat), key, path}))
        return false;
    return q.numRowsAffected() > 0;
}
