#pragma once

#include "store/sqltablebase.h"

// One SAVEPOINT on a table's connection for the writes of one unit of work.
// release() keeps the writes; leaving the scope without it rolls them back.
// Every step's result is checked: a savepoint that could not be set leaves
// isOpen() false, so the caller writes nothing and tries again later.
class SqlSavepoint
{
public:
    SqlSavepoint(SqlTableBase &table, const QString &name);
    ~SqlSavepoint();

    SqlSavepoint(const SqlSavepoint &) = delete;
    SqlSavepoint &operator=(const SqlSavepoint &) = delete;

    bool isOpen() const { return m_open; }
    // Keeps the writes since the savepoint. False when it was not open or the
    // release failed; the writes are then rolled back.
    bool release();
    // Undoes the writes since the savepoint and closes it. When that fails the
    // whole transaction is rolled back, enclosing work included, and the
    // result is false.
    bool rollback();

private:
    SqlTableBase &m_table;
    QString m_name;
    bool m_open = false;
};
