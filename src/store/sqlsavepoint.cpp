#include "store/sqlsavepoint.h"

SqlSavepoint::SqlSavepoint(SqlTableBase &table, const QString &name) : m_table(table), m_name(name)
{
    m_open = m_table.execute(QStringLiteral("SAVEPOINT ") + m_name);
}

SqlSavepoint::~SqlSavepoint()
{
    if (m_open)
        rollback();
}

bool SqlSavepoint::release()
{
    if (!m_open)
        return false;
    if (m_table.execute(QStringLiteral("RELEASE ") + m_name)) {
        m_open = false;
        return true;
    }
    rollback();
    return false;
}

bool SqlSavepoint::rollback()
{
    if (!m_open)
        return false;
    m_open = false;
    // ROLLBACK TO keeps the savepoint on the stack; RELEASE then removes it.
    const bool undone = m_table.execute(QStringLiteral("ROLLBACK TO ") + m_name);
    if (undone && m_table.execute(QStringLiteral("RELEASE ") + m_name))
        return true;
    // The savepoint is stuck (e.g. it was the outermost and cannot commit while
    // another connection reads): end the whole transaction so the connection
    // holds no lock and no half-undone work.
    m_table.execute(QStringLiteral("ROLLBACK"));
    return false;
}
