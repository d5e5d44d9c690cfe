#pragma once

#include "store/sqltablebase.h"

#include <QDateTime>
#include <QSet>
#include <QVector>

class QDebug;

// One row of the Dives table: one dive found in a log file.
struct DiveRecord
{
    int fkDiveItem = 0;
    int diveNumber = 0;
    int fkRedboxItem = 0;
    int idxStart = 0;
    int idxEnd = 0;
    int uHide = 0;
    QDateTime sysRTC;
    double duration = 0.0;
    double maxDepth = 0.0;
    double maxCeiling = 0.0;
    double surfP = 0.0;
    int diveMode = -1;
    int diveFlag = 0;
    int decoEnable = 0;
    int decoModel = 0;
    int GFE = 0;
    double GFL = -1.0;
    double GFH = -1.0;
    QDateTime creDate;
    QDateTime modDate;

    DiveRecord();
    void clear();
    void touchModDate();
};

QDebug operator<<(QDebug dbg, const DiveRecord &r);

class DivesTable : public SqlTableBase
{
public:
    DivesTable(const QString &databaseFile, const QString &connectionName);
    // Works on the connection of another table (which must outlive this object),
    // so that a log file's Dives rows and its Redbox row commit together.
    explicit DivesTable(const SqlTableBase &shareConnectionOf);

    bool create(const QString &reference);
    QString referenceText() const;
    bool insert(const DiveRecord &r);
    bool selectById(int key, DiveRecord &out) const;
    bool selectAll(QVector<DiveRecord> &out) const;
    bool selectAt(DiveRecord &out, int position) const;
    bool updateAt(const DiveRecord &r, int position);
    bool updateById(const DiveRecord &r, int key);
    bool removeAt(int position);
    bool removeById(int key);
    // Deletes every dive of one log file.
    bool removeByRedbox(int redboxKey);
    // The log files (Redbox keys) that have at least one dive; false when the
    // table could not be read.
    bool redboxKeysWithDives(QSet<int> &out) const;

private:
    bool selectOne(const QString &condition, qint64 key, DiveRecord &out) const;
    QVariantList columnValues(const DiveRecord &r) const;

    QString m_dateFormat;
    // The insert statement, built once: a scan inserts thousands of rows.
    QString m_insertSql;
};
