#pragma once

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>

// One table of the tool's SQLite database on a connection of its own.
//
// A table object is made for one job: construct it on a connection name that no
// live connection uses, run the statements, destroy it, then remove the name with
// QSqlDatabase::removeDatabase. Every value reaches SQLite as a bound parameter,
// so names holding quotes or "%1"-like text are stored and found exactly.
class SqlTableBase
{
public:
    SqlTableBase(const QString &databaseFile, const QString &connectionName, const QString &tableName);
    // Borrows the connection of another table object (which must outlive this
    // one), so that statements on both tables can share one transaction.
    SqlTableBase(const SqlTableBase &shareConnectionOf, const QString &tableName);
    ~SqlTableBase();

    SqlTableBase(const SqlTableBase &) = delete;
    SqlTableBase &operator=(const SqlTableBase &) = delete;

    bool close();
    // 0 when the version cannot be read; ok tells a read 0 from a failed read.
    int userVersion(bool *ok = nullptr) const;
    bool setUserVersion(int version);
    int rowCount() const;
    bool exists() const;
    bool drop();
    bool dropTable(const QString &name);
    bool isOpen() const;
    bool open();

    QString tableName() const { return m_tableName; }
    QString connectionName() const { return m_db.connectionName(); }

    // Explicit transactions on this object's connection (shared by borrowers).
    bool transaction();
    bool commit();
    bool rollback();
    // Runs a statement without result rows (SAVEPOINT, DELETE ...).
    bool execute(const QString &sql, const QVariantList &values = QVariantList());

protected:
    // Prepares sql on q (made on m_db), binds values in order and executes.
    // False when the connection is closed or any step failed.
    bool run(QSqlQuery &q, const QString &sql, const QVariantList &values = QVariantList()) const;
    bool run(const QString &sql, const QVariantList &values = QVariantList()) const;
    // Key of the row at a position: position p is the (p+1)-th row in key order,
    // so every row stays reachable after deletions. 0 when the connection is
    // closed, the position is not below rowCount() or no row stands there.
    qint64 keyAtPosition(int position) const;
    // selectAt notes the key it read at a position, so that a later write to
    // that position goes to the row that was read even when rows before it
    // were deleted in between (by any connection); a position never read here
    // is looked up when written.
    void notePositionKey(int position, qint64 key) const;
    qint64 keyForWriteAt(int position) const;
    // Positions after a row this object deleted name other rows: notes are dropped.
    void forgetPositionKeys();
    // Runs a write meant for one row: true only when the statement changed a row,
    // so a row deleted since it was read shows as a failure.
    bool runOnExistingRow(const QString &sql, const QVariantList &values);
    // Runs a statement without result rows on a query prepared once per
    // statement text on this object (a scan writes thousands of rows with a
    // handful of statements); rowsChanged receives the rows it changed.
    bool runPrepared(const QString &sql, const QVariantList &values, int *rowsChanged = nullptr,
                     QVariant *lastInsertId = nullptr) const;
    // Runs "SELECT * FROM '<table>' WHERE <condition>" with one bound value and
    // leaves q on the first row; false when there is none.
    bool selectFirstWhere(QSqlQuery &q, const QString &condition, const QVariant &value) const;
    // Appends every row of the table, read by read(query, record); true when
    // at least one row was appended.
    template <class Record, class Read>
    bool selectAllRows(QVector<Record> &out, Read read) const
    {
        QSqlQuery q(m_db);
        if (!run(q, QStringLiteral("SELECT * FROM '%1'").arg(m_tableName)))
            return false;
        bool any = false;
        while (q.next()) {
            Record r;
            read(q, r);
            out.append(r);
            any = true;
        }
        return any;
    }

    QSqlDatabase m_db;
    QString m_tableName;

private:
    void dropPrepared() const;

    bool m_ownsConnection = true;
    mutable QHash<int, qint64> m_positionKeys;
    mutable QHash<QString, QSqlQuery *> m_prepared;
};

namespace sqlstore {
// The stored text of a date-time by a table's pattern ("yyyy.MM.ddThh:mm:ssZ"),
// taken from its UTC reading.
QString dateTimeText(const QDateTime &dt, const QString &pattern);
// Reads the stored text back as a UTC date-time.
QDateTime dateTimeFromText(const QString &text);
// Floating value with 6 significant digits, as printf's %g writes it.
QString realText(double v);
// A text value as the quoted literal would give it: '' rather than NULL.
QVariant textValue(const QString &s);
// Epoch 1970-01-01 00:00:00 in UTC, the cleared date-time of every record.
QDateTime epochUtc();
}
