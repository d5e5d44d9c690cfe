#pragma once

#include "store/sqltablebase.h"

#include <QDateTime>
#include <QString>
#include <QVector>

class QDebug;

// One row of the Redbox table: one log file of the dive folder.
struct RedboxRecord
{
    int fkRedbox = 0;
    QString fileNamePath;
    QString fileName;
    qint64 SZ = 0;
    QString CRC;
    int DUP = 0;
    int rType = 0;
    int rNum = 0;
    QString sn;
    QString uuid;
    int eventCount = 0;
    QDateTime sysRTC;
    QString fwVer;
    int diveCount = 0;
    int parseCount = 0;
    QString askDB;
    int askC = 0;
    int askW = 0;
    QDateTime creDate;
    QDateTime modDate;

    RedboxRecord();
    void clear();
    void touchDates();
    void touchModDate();
};

QDebug operator<<(QDebug dbg, const RedboxRecord &r);

class RedboxTable : public SqlTableBase
{
public:
    RedboxTable(const QString &databaseFile, const QString &connectionName);

    bool create(int version);
    QString referenceText() const;
    // newKey receives the key the database gave the row (0 on failure).
    bool insert(const RedboxRecord &r, int *newKey = nullptr);
    bool selectAt(RedboxRecord &out, int position) const;
    bool selectById(int key, RedboxRecord &out) const;
    bool selectByPath(const QString &path, RedboxRecord &out) const;
    bool selectAll(QVector<RedboxRecord> &out) const;
    bool updateAt(const RedboxRecord &r, int position);
    bool updateById(const RedboxRecord &r, int key);
    bool removeAt(int position);
    bool removeById(int key);

private:
    bool selectOne(const QString &condition, const QVariant &value, RedboxRecord &out) const;
    QVariantList updateValues(const RedboxRecord &r, qint64 key) const;
    QVariantList columnValues(const RedboxRecord &r) const;

    QString m_dateFormat;
    // The statements a scan runs for every file, built once.
    QString m_insertSql;
    QString m_updateByKeySql;

    // For the upload pass, which runs beside the folder scan.
public:
    // Every row key, ascending; empty when the table cannot be read.
    QVector<int> keys() const;
    // Writes only askDB and modDate, and only while the row with this key
    // still holds the file at path: a scan may have replaced the row since it
    // was read. False when no row matched or the statement failed.
    bool updateAskDb(int key, const QString &path, const QString &askDB, const QDateTime &modDate);
};
