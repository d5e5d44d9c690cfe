#include "store/sqlconfigtable.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace {

const char *const kSuffix = ", updatedDate = (datetime('now')), updatedFrom = 'gui'";

const char *const kGlobalCreate =
    "CREATE TABLE %1 ( systemId INTEGER DEFAULT 0, updatedFrom VARCHAR(16) DEFAULT 'def', updatedDate DATETIME "
    "DEFAULT (datetime('now')), timezone INTEGER DEFAULT 0, rotate_screen INTEGER DEFAULT 0, use_feet INTEGER "
    "DEFAULT 0, use_fahrenheit INTEGER DEFAULT 0, use_cubicfeet INTEGER DEFAULT 0, use_psi INTEGER DEFAULT 0, "
    "backlight_high INTEGER DEFAULT 50, backlight_low INTEGER DEFAULT 20, backlight_dim INTEGER DEFAULT 1, "
    "dim_timeout_sec INTEGER DEFAULT 120, autoshutdown_timeout_minute INTEGER DEFAULT 30, dive_mode_selected "
    "INTEGER DEFAULT 0, sp_surface REAL DEFAULT 0.5, sp_depth REAL DEFAULT 1.2, max_working_depth REAL DEFAULT 100, "
    "descent_rate REAL DEFAULT 18.0, ascent_rate REAL DEFAULT 9.0, rmv REAL DEFAULT 20.0, o2_consumption REAL "
    "DEFAULT 0.8, last_deco_stop_msw REAL DEFAULT 3.0, rb_loop_volume REAL DEFAULT 8.2 )";

const char *const kO2Create =
    "CREATE TABLE %1 ( updatedFrom VARCHAR(16) DEFAULT 'def', updatedDate DATETIME DEFAULT (datetime('now')), "
    "enable INTEGER DEFAULT 0, tank_name VARCHAR(16) DEFAULT 'O2', max_guage REAL DEFAULT 210.0, size_liter REAL "
    "DEFAULT 3.0, o2_fraction REAL DEFAULT 0.99 )";

const char *const kDilCreate =
    "CREATE TABLE %1 ( updatedFrom VARCHAR(16) DEFAULT 'def', updatedDate DATETIME DEFAULT (datetime('now')), "
    "enable INTEGER DEFAULT 0, tank_name VARCHAR(16) DEFAULT 'DIL', max_guage REAL DEFAULT 300.0, size_liter REAL "
    "DEFAULT 3.0, o2_fraction REAL DEFAULT 0.21, he_fraction REAL DEFAULT 0.0, po2_mod REAL DEFAULT 1.4, depth REAL "
    "DEFAULT 0.0, fo2_alarm REAL DEFAULT 0.20 )";

const char *const kPlannerCreate =
    "CREATE TABLE %1 ( systemId INTEGER DEFAULT 0, updatedFrom VARCHAR(16) DEFAULT 'def', updatedDate DATETIME "
    "DEFAULT (datetime('now')), planner_time REAL DEFAULT 20.0, planner_depth REAL DEFAULT 40.0, planner_ccr_mode "
    "INTEGER DEFAULT 1, planner_oc_bailout_mode INTEGER DEFAULT 0, planner_sp_low REAL DEFAULT 0.5, planner_sp_high "
    "REAL DEFAULT 1.2, planner_dil_o2 REAL DEFAULT 0.21, planner_dil_he REAL DEFAULT 0.0, planner_last_deco_stop "
    "REAL DEFAULT 3.0, planner_ascent_rate_msw REAL DEFAULT 10.0, planner_descent_rate_msw REAL DEFAULT 20.0, "
    "planner_rmv REAL DEFAULT 20.0, planner_rb_loop_volume REAL DEFAULT 8.0, planner_oc_gas_margin REAL DEFAULT "
    "1.0, planner_o2_consumption REAL DEFAULT 0.8 )";

const char *const kSystemRow = "INSERT INTO %1 (systemId) VALUES (1)";
const char *const kEnableRow = "INSERT INTO %1 (enable) VALUES (1)";

const char *const kO2Insert =
    "INSERT INTO %1 ( enable , tank_name , max_guage , size_liter , o2_fraction ) VALUES ( ? , ? , ? , ? , ? )";
const char *const kO2Update = "UPDATE %1 SET ( enable , tank_name , max_guage , size_liter , o2_fraction ) = "
                              "( ? , ? , ? , ? , ? ) WHERE _rowid_ == ?";
const char *const kDilInsert = "INSERT INTO %1 ( enable , tank_name , max_guage , size_liter , o2_fraction , "
                               "he_fraction , po2_mod , depth , fo2_alarm ) VALUES ( ? , ? , ? , ? , ? , ? , ? , ? , ? )";
const char *const kDilUpdate = "UPDATE %1 SET ( enable , tank_name , max_guage , size_liter , o2_fraction , "
                               "he_fraction , po2_mod , depth , fo2_alarm ) = ( ? , ? , ? , ? , ? , ? , ? , ? , ? ) "
                               "WHERE _rowid_ == ?";

QVariant g(double v) { return sqlstore::realText(v); }
QVariant flag(bool b) { return QString::number(b ? 1 : 0); }

// The columns both tank tables share, in their statement order.
QVariantList tankValues(const GasTankO2 &t)
{
    return {flag(t.enabled), sqlstore::textValue(t.name.trimmed()), g(t.pressure), g(t.size), g(t.fracO2)};
}

QVariantList tankValues(const GasTankDIL &t)
{
    return tankValues(static_cast<const GasTankO2 &>(t)) << g(t.fracHe) << g(t.modO2) << g(t.depth) << g(t.fo2Alarm);
}

// Through the tank's own setters, so their limits apply; for a diluent the
// oxygen fraction recomputes the depth, which its own column then overrides.
template <class Tank>
void readTankColumns(Tank &t, const QSqlRecord &r)
{
    t.valid = true;
    t.enabled = r.value(QStringLiteral("enable")).toInt() > 0;
    t.setName(r.value(QStringLiteral("tank_name")).toString());
    t.setPressure(r.value(QStringLiteral("max_guage")).toDouble());
    t.setSize(r.value(QStringLiteral("size_liter")).toDouble());
    t.setFracO2(r.value(QStringLiteral("o2_fraction")).toDouble());
}

void readDilColumns(GasTankDIL &t, const QSqlRecord &r)
{
    readTankColumns(t, r);
    t.setFracHe(r.value(QStringLiteral("he_fraction")).toDouble());
    t.setModO2(r.value(QStringLiteral("po2_mod")).toDouble());
    t.setDepth(r.value(QStringLiteral("depth")).toDouble());
    t.setFo2Alarm(r.value(QStringLiteral("fo2_alarm")).toDouble());
}

} // namespace

SqlConfigTable::SqlConfigTable(const QString &databaseFile, const QString &connectionName, const QString &tableName,
                               const QString &updateSuffix)
    : SqlTableBase(databaseFile, connectionName, tableName), m_updateSuffix(updateSuffix)
{
}

bool SqlConfigTable::isColumnName(const QString &column)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(column).hasMatch();
}

bool SqlConfigTable::updateValue(const QString &column, const QString &text)
{
    if (!isOpen() || !isColumnName(column))
        return false;
    return run(QStringLiteral("UPDATE %1 SET %2 = ? %3").arg(m_tableName, column, m_updateSuffix),
               {sqlstore::textValue(text)});
}

bool SqlConfigTable::updateValue(const QString &column, int v) { return updateValue(column, QString::number(v)); }

bool SqlConfigTable::updateValue(const QString &column, qint64 v) { return updateValue(column, QString::number(v)); }

bool SqlConfigTable::updateValue(const QString &column, double v) { return updateValue(column, sqlstore::realText(v)); }

bool SqlConfigTable::updateValue(const QString &column, const QDateTime &v)
{
    return updateValue(column, v.toString(Qt::TextDate));
}

QSqlRecord SqlConfigTable::selectRecord() const
{
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT * FROM %1").arg(m_tableName)) || !q.next())
        return QSqlRecord();
    return q.record();
}

bool SqlConfigTable::getValue(const QString &column, QVariant &out) const
{
    if (!isColumnName(column))
        return false;
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT %1 FROM %2").arg(column, m_tableName)) || !q.next())
        return false;
    out = q.value(0);
    return true;
}

#define DORVANIK_GETVALUE(Type, conv)                                                                                  \
    bool SqlConfigTable::getValue(const QString &column, Type &out) const                                              \
    {                                                                                                                  \
        QVariant v;                                                                                                    \
        if (!getValue(column, v))                                                                                      \
            return false;                                                                                              \
        out = v.conv();                                                                                                \
        return true;                                                                                                   \
    }
DORVANIK_GETVALUE(int, toInt)
DORVANIK_GETVALUE(qint64, toLongLong)
DORVANIK_GETVALUE(double, toReal)
DORVANIK_GETVALUE(QString, toString)
DORVANIK_GETVALUE(QDateTime, toDateTime)
#undef DORVANIK_GETVALUE

int SqlConfigTable::intValue(const QString &column) const
{
    int v = 0;
    return getValue(column, v) ? v : 0;
}

qint64 SqlConfigTable::longLongValue(const QString &column) const
{
    qint64 v = 0;
    return getValue(column, v) ? v : 0;
}

double SqlConfigTable::doubleValue(const QString &column) const
{
    double v = 0.0;
    return getValue(column, v) ? v : 0.0;
}

QString SqlConfigTable::stringValue(const QString &column) const
{
    QString v;
    return getValue(column, v) ? v : QString();
}

QDateTime SqlConfigTable::dateTimeValue(const QString &column) const
{
    QDateTime v;
    return getValue(column, v) ? v : QDateTime();
}

bool SqlConfigTable::create()
{
    if (!isOpen() || exists())
        return false;
    return run(m_createSql.arg(m_tableName));
}

bool SqlConfigTable::ensureRow()
{
    if (!isOpen())
        return false;
    create();
    if (rowCount() > 0)
        return false;
    return run(m_defaultRowSql.arg(m_tableName));
}

GlobalConfigTable::GlobalConfigTable(const QString &databaseFile)
    : SqlConfigTable(databaseFile, QStringLiteral("myGlobalConfigDB"), QStringLiteral("GlobalConfig"),
                     QString::fromLatin1(kSuffix))
{
    m_createSql = QString::fromLatin1(kGlobalCreate);
    m_defaultRowSql = QString::fromLatin1(kSystemRow);
}

PlannerConfigTable::PlannerConfigTable(const QString &databaseFile)
    : SqlConfigTable(databaseFile, QStringLiteral("myPlannerlConfigDB"), QStringLiteral("PlannerConfig"),
                     QString::fromLatin1(kSuffix))
{
    m_createSql = QString::fromLatin1(kPlannerCreate);
    m_defaultRowSql = QString::fromLatin1(kSystemRow);
}

bool SqlConfigTable::insertTank(bool valid, const char *statement, const QVariantList &values)
{
    if (!isOpen() || !valid)
        return false;
    return run(QString::fromLatin1(statement).arg(m_tableName), values);
}

bool SqlConfigTable::updateTankAt(bool valid, int index, const char *statement, QVariantList values)
{
    if (!isOpen() || !valid || index < 0 || index >= rowCount())
        return false;
    values << index + 1;
    return run(QString::fromLatin1(statement).arg(m_tableName), values);
}

QSqlRecord SqlConfigTable::recordAt(int index) const
{
    if (!isOpen() || index < 0 || index >= rowCount())
        return QSqlRecord();
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT * FROM %1 WHERE _rowid_ == ?").arg(m_tableName), {index + 1}) || !q.next())
        return QSqlRecord();
    return q.record();
}


GastankConfigO2Table::GastankConfigO2Table(const QString &databaseFile)
    : SqlConfigTable(databaseFile, QStringLiteral("myO2GastankConfigDB"), QStringLiteral("GastankConfigO2"),
                     QString::fromLatin1(kSuffix))
{
    m_createSql = QString::fromLatin1(kO2Create);
    m_defaultRowSql = QString::fromLatin1(kEnableRow);
}

bool GastankConfigO2Table::insert(const GasTankO2 &t)
{
    return insertTank(t.valid, kO2Insert, tankValues(t));
}

bool GastankConfigO2Table::updateAt(const GasTankO2 &t, int index)
{
    return updateTankAt(t.valid, index, kO2Update, tankValues(t));
}

GasTankO2 GastankConfigO2Table::selectAt(int index) const
{
    GasTankO2 t;
    t.valid = false;
    const QSqlRecord r = recordAt(index);
    if (!r.isEmpty())
        readTankColumns(t, r);
    return t;
}

GastankConfigDILTable::GastankConfigDILTable(const QString &databaseFile)
    : SqlConfigTable(databaseFile, QStringLiteral("myDilGastankConfigDB"), QStringLiteral("GastankConfigDIL"),
                     QString::fromLatin1(kSuffix))
{
    m_createSql = QString::fromLatin1(kDilCreate);
    m_defaultRowSql = QString::fromLatin1(kEnableRow);
}

bool GastankConfigDILTable::insert(const GasTankDIL &t)
{
    return insertTank(t.valid, kDilInsert, tankValues(t));
}

bool GastankConfigDILTable::updateAt(const GasTankDIL &t, int index)
{
    return updateTankAt(t.valid, index, kDilUpdate, tankValues(t));
}

GasTankDIL GastankConfigDILTable::selectAt(int index) const
{
    GasTankDIL t(true);
    t.valid = false;
    const QSqlRecord r = recordAt(index);
    if (!r.isEmpty())
        readDilColumns(t, r);
    return t;
}
