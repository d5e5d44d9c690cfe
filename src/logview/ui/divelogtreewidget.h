#pragma once

#include "logview/divelist.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

// One dive of the dive list. Column 0 holds the Dives key under Qt::UserRole.
class FileListWidgetItem : public QTreeWidgetItem
{
public:
    explicit FileListWidgetItem(QTreeWidget *parent = nullptr);
    ~FileListWidgetItem() override;

    // Orders by the value of the tree's sort column (numbers, labels,
    // durations, versions), not by characters.
    bool operator<(const QTreeWidgetItem &other) const override;
    void setData(int column, int role, const QVariant &value) override;

private:
    // The parsed text of the column last sorted by, so that a sort reads each
    // cell once rather than at every comparison.
    const divelist::SortKey &keyFor(int column) const;
    mutable int m_keyColumn = -1;
    mutable divelist::SortKey m_key;
};

// The dive list: one row per indexed dive, filled from the database.
class DivelogTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit DivelogTreeWidget(QWidget *parent = nullptr);
    ~DivelogTreeWidget() override;

    // Replaces the rows with the dives of the database; returns how many
    // are shown. No signal leaves the list while it is rebuilt.
    int fillFromDatabase(const QString &databaseFile);

    static QString logKindLabel(int rType, const QString &sn, int diveNumber)
    {
        return divelist::logKindLabel(rType, sn, diveNumber);
    }
    static QString diveModeName(int diveMode) { return divelist::diveModeName(diveMode); }
    static QString durationText(double minutes) { return divelist::durationText(minutes); }
};
