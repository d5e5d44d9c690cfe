#include "store/divestable.h"

#include <QDebug>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const char *const kCreate =
    "CREATE TABLE '%1' ( fkDiveItem INTEGER PRIMARY KEY, diveNumber INTEGER NULL, fkRedboxItem INTEGER REFERENCES %2 "
    "ON DELETE CASCADE, idxStart INTEGER NULL, idxEnd INTEGER NULL, uHide INTEGER NULL, sysRTC DATETIME NULL, "
    "duration REAL NULL, maxDepth REAL NULL, maxCeiling REAL NULL, surfP REAL NULL, diveMode INTEGER NULL, "
    "diveFlag INTEGER NULL, decoEnable INTEGER NULL, decoModel INTEGER NULL, GFE INTEGER NULL, GFL REAL NULL, "
    "GFH REAL NULL, creDate DATETIME NULL, modDate DATETIME NULL  ) ";

const char *const kInsert =
    "INSERT INTO '%1' ( fkDiveItem , diveNumber , fkRedboxItem , idxStart , idxEnd  , uHide , sysRTC , duration , "
    "maxDepth , maxCeiling  , surfP , diveMode , diveFlag , decoEnable , decoModel  , GFE, GFL , GFH , creDate , "
    "modDate) VALUES ( null,?,?,?,?,?,?,?,?,?,? ,?,?,?,?,?,?,?,?,? )";

const char *const kUpdateAll =
    "UPDATE '%1' SET ( diveNumber , fkRedboxItem , idxStart , idxEnd  , uHide , sysRTC , duration , maxDepth , "
    "maxCeiling  , surfP , diveMode , diveFlag , decoEnable , decoModel  , GFE, GFL , GFH , creDate , modDate ) = "
    "( ?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) WHERE _rowid_ == ?";

const char *const kUpdateById =
    "UPDATE '%1' SET ( diveNumber , fkRedboxItem , idxStart , idxEnd , uHide, sysRTC , duration , maxDepth , "
    "maxCeiling , creDate , modDate ) = ( ?,?,?,?,?,?,?,?,?,?,? ) WHERE fkDiveItem == ?";

void readRow(const QSqlQuery &q, DiveRecord &r)
{
    const QSqlRecord rec = q.record();
    auto v = [&](const char *name) { return q.value(rec.indexOf(QLatin1String(name))); };
    r.fkDiveItem = v("fkDiveItem").toInt();
    r.diveNumber = v("diveNumber").toInt();
    r.fkRedboxItem = v("fkRedboxItem").toInt();
    r.idxStart = v("idxStart").toInt();
    r.idxEnd = v("idxEnd").toInt();
    r.uHide = v("uHide").toInt();
    r.sysRTC = sqlstore::dateTimeFromText(v("sysRTC").toString());
    r.duration = v("duration").toDouble();
    r.maxDepth = v("maxDepth").toDouble();
    r.maxCeiling = v("maxCeiling").toDouble();
    r.surfP = v("surfP").toDouble();
    r.diveMode = v("diveMode").toInt();
    r.diveFlag = v("diveFlag").toInt();
    r.decoEnable = v("decoEnable").toInt();
    r.decoModel = v("decoModel").toInt();
    r.GFE = v("GFE").toInt();
    r.GFL = v("GFL").toDouble();
    r.GFH = v("GFH").toDouble();
    r.creDate = sqlstore::dateTimeFromText(v("creDate").toString());
    r.modDate = sqlstore::dateTimeFromText(v("modDate").toString());
}

QVariant n(qint64 v) { return QString::number(v); }
QVariant d(double v) { return sqlstore::realText(v); }

} // namespace

DiveRecord::DiveRecord()
{
    clear();
    creDate = QDateTime::currentDateTimeUtc();
    modDate = QDateTime::currentDateTimeUtc();
}

void DiveRecord::clear()
{
    fkDiveItem = diveNumber = fkRedboxItem = idxStart = idxEnd = uHide = 0;
    sysRTC = creDate = modDate = sqlstore::epochUtc();
    duration = maxDepth = maxCeiling = surfP = 0.0;
    diveMode = -1;
    diveFlag = decoEnable = decoModel = GFE = 0;
    GFL = GFH = -1.0;
}

void DiveRecord::touchModDate() { modDate = QDateTime::currentDateTimeUtc(); }

QDebug operator<<(QDebug dbg, const DiveRecord &r)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "Dive " << r.fkDiveItem << " (nr=" << r.diveNumber << ", fkRedbox=" << r.fkRedboxItem
                  << ", idx=" << r.idxStart << "," << r.idxEnd << ", hide=" << r.uHide << ", sysRTC=" << r.sysRTC
                  << ", duration=" << r.duration << ", maxDepth=" << r.maxDepth << ", maxCeiling=" << r.maxCeiling
                  << ", surfP=" << r.surfP << ", diveMode=" << r.diveMode << ", diveFlag=" << r.diveFlag
                  << ", decoEnable=" << r.decoEnable << ", decoModel=" << r.decoModel << ", GFE=" << r.GFE
                  << ", GFL=" << r.GFL << ", GFH=" << r.GFH << ", create=" << r.creDate << ", modified=" << r.modDate
                  << ")";
    return dbg;
}

DivesTable::DivesTable(const QString &databaseFile, const QString &connectionName)
    : SqlTableBase(databaseFile, connectionName, QStringLiteral("Dives")),
      m_dateFormat(QStringLiteral("yyyy.MM.ddThh:mm:ssZ")),
      m_insertSql(QString::fromLatin1(kInsert).arg(m_tableName))
{
}

DivesTable::DivesTable(const SqlTableBase &shareConnectionOf)
    : SqlTableBase(shareConnectionOf, QStringLiteral("Dives")), m_dateFormat(QStringLiteral("yyyy.MM.ddThh:mm:ssZ")),
      m_insertSql(QString::fromLatin1(kInsert).arg(m_tableName))
{
}

bool DivesTable::create(const QString &reference)
{
    if (exists())
        return false;
    return run(QString::fromLatin1(kCreate).arg(m_tableName, reference));
}

QString DivesTable::referenceText() const
{
    return QStringLiteral("%1(%2)").arg(m_tableName, QStringLiteral("fkDiveItem"));
}

QVariantList DivesTable::columnValues(const DiveRecord &r) const
{
    // Bound as text like the quoted literals they replace; column affinity turns
    // them into INTEGER and REAL values and keeps the date-times as text.
    const auto t = [this](const QDateTime &v) { return QVariant(sqlstore::dateTimeText(v, m_dateFormat)); };
    return {n(r.diveNumber), n(r.fkRedboxItem), n(r.idxStart), n(r.idxEnd), n(r.uHide), t(r.sysRTC),
            d(r.duration), d(r.maxDepth), d(r.maxCeiling), d(r.surfP), n(r.diveMode), n(r.diveFlag),
            n(r.decoEnable), n(r.decoModel), n(r.GFE), d(r.GFL), d(r.GFH), t(r.creDate), t(r.modDate)};
}

bool DivesTable::insert(const DiveRecord &r)
{
    return run(m_insertSql, columnValues(r));
}

bool DivesTable::selectOne(const QString &condition, qint64 key, DiveRecord &out) const
{
    out.clear();
    QSqlQuery q(m_db);
    if (!selectFirstWhere(q, condition, key))
        return false;
    readRow(q, out);
    return true;
}

bool DivesTable::selectById(int key, DiveRecord &out) const
{
    return selectOne(QStringLiteral("fkDiveItem == ?"), key, out);
}

bool DivesTable::selectAll(QVector<DiveRecord> &out) const { return selectAllRows(out, readRow); }

bool DivesTable::selectAt(DiveRecord &out, int position) const
{
    out.clear();
    const qint64 key = keyAtPosition(position);
    const bool ok = key > 0 && selectOne(QStringLiteral("_rowid_ == ?"), key, out);
    notePositionKey(position, ok ? key : 0);
    return ok;
}

bool DivesTable::updateAt(const DiveRecord &r, int position)
{
    const qint64 key = keyForWriteAt(position);
    if (key <= 0)
        return false;
    QVariantList vals = columnValues(r);
    vals << key;
    return runOnExistingRow(QString::fromLatin1(kUpdateAll).arg(m_tableName), vals);
}

bool DivesTable::updateById(const DiveRecord &r, int key)
{
    const auto t = [this](const QDateTime &v) { return QVariant(sqlstore::dateTimeText(v, m_dateFormat)); };
    const QVariantList vals = {n(r.diveNumber), n(r.fkRedboxItem), n(r.idxStart), n(r.idxEnd), n(r.uHide),
                               t(r.sysRTC),     d(r.duration),     d(r.maxDepth), d(r.maxCeiling),
                               t(r.creDate),    t(r.modDate),      key};
    return run(QString::fromLatin1(kUpdateById).arg(m_tableName), vals);
}

bool DivesTable::removeAt(int position)
{
    const qint64 key = keyForWriteAt(position);
    const bool ok =
        key > 0 && runOnExistingRow(QStringLiteral("DELETE FROM '%1' WHERE _rowid_ == ?").arg(m_tableName), {key});
    if (ok)
        forgetPositionKeys();
    return ok;
}

bool DivesTable::removeById(int key)
{
    return run(QStringLiteral("DELETE FROM '%1' WHERE fkDiveItem == ?").arg(m_tableName), {key});
}

bool DivesTable::removeByRedbox(int redboxKey)
{
    return run(QStringLiteral("DELETE FROM '%1' WHERE fkRedboxItem == ?").arg(m_tableName), {redboxKey});
}

bool DivesTable::redboxKeysWithDives(QSet<int> &out) const
{
    out.clear();
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT DISTINCT fkRedboxItem FROM '%1'").arg(m_tableName)))
        return false;
    while (q.next())
        out.insert(q.value(0).toInt());
    return true;
}
