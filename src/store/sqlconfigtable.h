#pragma once

#include "store/gastank.h"
#include "store/sqltablebase.h"

#include <QSqlRecord>

// A single-row settings table: typed reads and writes of one column, each write
// stamped with its time and writer.
class SqlConfigTable : public SqlTableBase
{
public:
    SqlConfigTable(const QString &databaseFile, const QString &connectionName, const QString &tableName,
                   const QString &updateSuffix);

    bool updateValue(const QString &column, const QString &text);
    bool updateValue(const QString &column, int v);
    bool updateValue(const QString &column, qint64 v);
    bool updateValue(const QString &column, double v);
    bool updateValue(const QString &column, const QDateTime &v);
    // A string literal is text, not a pointer to convert.
    bool updateValue(const QString &column, const char *text) { return updateValue(column, QString::fromUtf8(text)); }

    QSqlRecord selectRecord() const;
    bool getValue(const QString &column, QVariant &out) const;
    bool getValue(const QString &column, int &out) const;
    bool getValue(const QString &column, qint64 &out) const;
    bool getValue(const QString &column, double &out) const;
    bool getValue(const QString &column, QString &out) const;
    bool getValue(const QString &column, QDateTime &out) const;
    int intValue(const QString &column) const;
    qint64 longLongValue(const QString &column) const;
    double doubleValue(const QString &column) const;
    QString stringValue(const QString &column) const;
    QDateTime dateTimeValue(const QString &column) const;

    bool create();
    bool ensureRow();

protected:
    // Column names come from the program, never from data: only plain names pass.
    static bool isColumnName(const QString &column);
    // The tank rows: every value bound in column order; a tank that is not
    // valid writes nothing.
    bool insertTank(bool valid, const char *statement, const QVariantList &values);
    bool updateTankAt(bool valid, int index, const char *statement, QVariantList values);
    // The row at an index below rowCount(); an empty record otherwise.
    QSqlRecord recordAt(int index) const;

    QString m_updateSuffix;
    QString m_createSql;     // "%1" is the table name
    QString m_defaultRowSql; // "%1" is the table name
};

class GlobalConfigTable : public SqlConfigTable
{
public:
    explicit GlobalConfigTable(const QString &databaseFile);
};

class PlannerConfigTable : public SqlConfigTable
{
public:
    explicit PlannerConfigTable(const QString &databaseFile);
};

class GastankConfigO2Table : public SqlConfigTable
{
public:
    explicit GastankConfigO2Table(const QString &databaseFile);

    bool insert(const GasTankO2 &tank);
    bool updateAt(const GasTankO2 &tank, int index);
    GasTankO2 selectAt(int index) const;
};

class GastankConfigDILTable : public SqlConfigTable
{
public:
    explicit GastankConfigDILTable(const QString &databaseFile);

    bool insert(const GasTankDIL &tank);
    bool updateAt(const GasTankDIL &tank, int index);
    GasTankDIL selectAt(int index) const;
};
