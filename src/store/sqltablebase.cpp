#include "store/sqltablebase.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

SqlTableBase::SqlTableBase(const QString &databaseFile, const QString &connectionName, const QString &tableName)
    : m_db(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName)),
      m_tableName(tableName)
{
    m_db.setDatabaseName(databaseFile);
    // A failure here shows later as the closed-connection result of each operation.
    if (m_db.open()) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
    }
}

SqlTableBase::SqlTableBase(const SqlTableBase &shareConnectionOf, const QString &tableName)
    : m_db(shareConnectionOf.m_db), m_tableName(tableName), m_ownsConnection(false)
{
}

SqlTableBase::~SqlTableBase()
{
    dropPrepared();
    if (m_ownsConnection)
        close();
    m_db = QSqlDatabase();
}

void SqlTableBase::dropPrepared() const
{
    qDeleteAll(m_prepared);
    m_prepared.clear();
}

bool SqlTableBase::close()
{
    dropPrepared();
    if (!m_db.isOpen())
        return false;
    m_db.close();
    return true;
}

bool SqlTableBase::run(const QString &sql, const QVariantList &values) const { return runPrepared(sql, values); }

bool SqlTableBase::runPrepared(const QString &sql, const QVariantList &values, int *rowsChanged,
                               QVariant *lastInsertId) const
{
    if (rowsChanged)
        *rowsChanged = 0;
    if (!m_db.isOpen())
        return false;
    QSqlQuery *q = m_prepared.value(sql);
    if (!q) {
        q = new QSqlQuery(m_db);
        q->setForwardOnly(true);
        if (!q->prepare(sql)) {
            delete q;
            return false;
        }
        m_prepared.insert(sql, q);
    }
    for (int i = 0; i < values.size(); ++i)
        q->bindValue(i, values.at(i));
    const bool ok = q->exec();
    if (ok && rowsChanged)
        *rowsChanged = q->numRowsAffected();
    if (ok && lastInsertId)
        *lastInsertId = q->lastInsertId();
    // Resets the statement so it holds no lock between uses.
    q->finish();
    return ok;
}

bool SqlTableBase::run(QSqlQuery &q, const QString &sql, const QVariantList &values) const
{
    if (!m_db.isOpen())
        return false;
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return false;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    return q.exec();
}

int SqlTableBase::userVersion(bool *ok) const
{
    if (ok)
        *ok = false;
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("PRAGMA user_version;")) || !q.next() || q.record().count() < 1)
        return 0;
    bool conv = false;
    const int v = q.value(0).toInt(&conv);
    if (ok)
        *ok = conv;
    return conv ? v : 0;
}

bool SqlTableBase::setUserVersion(int version)
{
    return run(QStringLiteral("PRAGMA user_version = %1;").arg(version));
}

int SqlTableBase::rowCount() const
{
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT count(d._rowid_) FROM %1 d").arg(m_tableName)) || !q.next()
        || q.record().count() < 1)
        return -1;
    return q.value(0).toInt();
}

bool SqlTableBase::exists() const { return rowCount() >= 0; }

bool SqlTableBase::drop()
{
    if (!exists())
        return false;
    return dropTable(m_tableName);
}

bool SqlTableBase::dropTable(const QString &name)
{
    return run(QStringLiteral("DROP TABLE '%1'").arg(QString(name).replace(QLatin1Char('\''), QLatin1String("''"))));
}

bool SqlTableBase::isOpen() const { return m_db.isOpen(); }

bool SqlTableBase::open()
{
    dropPrepared();
    return m_db.open();
}

bool SqlTableBase::transaction() { return m_db.isOpen() && m_db.transaction(); }
bool SqlTableBase::commit() { return m_db.isOpen() && m_db.commit(); }
bool SqlTableBase::rollback() { return m_db.isOpen() && m_db.rollback(); }

bool SqlTableBase::execute(const QString &sql, const QVariantList &values) { return run(sql, values); }

qint64 SqlTableBase::keyAtPosition(int position) const
{
    if (!isOpen() || position < 0 || position >= rowCount())
        return 0;
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT _rowid_ FROM '%1' ORDER BY _rowid_ LIMIT 1 OFFSET ?").arg(m_tableName),
             {position})
        || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

void SqlTableBase::notePositionKey(int position, qint64 key) const
{
    if (key > 0)
        m_positionKeys.insert(position, key);
    else
        m_positionKeys.remove(position);
}

qint64 SqlTableBase::keyForWriteAt(int position) const
{
    if (!isOpen())
        return 0;
    const auto it = m_positionKeys.constFind(position);
    return it != m_positionKeys.constEnd() ? *it : keyAtPosition(position);
}

void SqlTableBase::forgetPositionKeys() { m_positionKeys.clear(); }

bool SqlTableBase::runOnExistingRow(const QString &sql, const QVariantList &values)
{
    int changed = 0;
    return runPrepared(sql, values, &changed) && changed > 0;
}

bool SqlTableBase::selectFirstWhere(QSqlQuery &q, const QString &condition, const QVariant &value) const
{
    return run(q, QStringLiteral("SELECT * FROM '%1' WHERE %2").arg(m_tableName, condition), {value}) && q.next();
}

namespace sqlstore {

QString dateTimeText(const QDateTime &dt, const QString &pattern)
{
    // Stored with a trailing Z, so the reading written must be the UTC one;
    // otherwise a value would come back shifted by the writer's zone offset.
    const QDateTime utc = dt.toUTC();
    // The tables' own pattern is written digit by digit: Qt's formatting
    // reads the pattern and asks the locale for every field, and the folder
    // scan writes three date-times for every row it inserts. Years that do
    // not take four digits are left to Qt.
    static const QString tablePattern = QStringLiteral("yyyy.MM.ddThh:mm:ssZ");
    if (utc.isValid() && pattern == tablePattern) {
        const QDate d = utc.date();
        const QTime t = utc.time();
        if (d.year() >= 1000 && d.year() <= 9999) {
            QString out(20, Qt::Uninitialized);
            QChar *o = out.data();
            const auto two = [&o](int v) {
                *o++ = QLatin1Char(char('0' + v / 10));
                *o++ = QLatin1Char(char('0' + v % 10));
            };
            two(d.year() / 100);
            two(d.year() % 100);
            *o++ = QLatin1Char('.');
            two(d.month());
            *o++ = QLatin1Char('.');
            two(d.day());
            *o++ = QLatin1Char('T');
            two(t.hour());
            *o++ = QLatin1Char(':');
            two(t.minute());
            *o++ = QLatin1Char(':');
            two(t.second());
            *o++ = QLatin1Char('Z');
            return out;
        }
    }
    return utc.toString(pattern);
}

QDateTime dateTimeFromText(const QString &text)
{
    QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid()) {
        // Accept any separator between the date fields, as ISO readers do.
        QString t = text;
        if (t.size() >= 10) {
            t[4] = QLatin1Char('-');
            t[7] = QLatin1Char('-');
        }
        dt = QDateTime::fromString(t, Qt::ISODate);
    }
    return dt.toUTC();
}

QString realText(double v) { return QString::number(v, 'g', 6); }

QVariant textValue(const QString &s) { return s.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(s); }

QDateTime epochUtc() { return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC); }

} // namespace sqlstore
