#pragma once
#include <QString>
#include <QVector>
#include <QtGlobal>

struct RedboxFileEntry
{
    QString fileName;
    quint32 logNumber = 0;
    quint32 eventCount = 0;
    quint8 flag = 0;
};

// The redbox log files of one unit in a folder, one per log number (the one
// with the most events), known from their names "rb%08X_<log>_<events>...".
class RedboxFileIndex
{
public:
    RedboxFileIndex() = default;
    explicit RedboxFileIndex(quint32 serial) : serial(serial) {}

    void setSerial(quint32 s)
    {
        serial = s;
        entries.clear();
    }
    int scanFolder(const QString &folder);
    void insert(const RedboxFileEntry &entry);
    void sort(bool ascending);

    quint32 serial = 0;
    QString suffix = QStringLiteral(".hvrb");
    QVector<RedboxFileEntry> entries;
};
