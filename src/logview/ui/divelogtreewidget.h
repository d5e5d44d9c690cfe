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
    friend class DivelogTreeWidget;
    // The item's key in each column its list has read, valid while the
    // stamp is the list's (see DivelogTreeWidget::sortKeysFor); a depth
    // column's float sits in the low bits.
    mutable quint32 m_keyStamp = 0;
    mutable qint64 m_keys[divelist::ColumnCount] = {};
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

private:
    friend class FileListWidgetItem;
    // A sort compares tens of thousands of rows many times each: before the
    // first comparison of a column every row gets its key in that column,
    // read from its text once (divelist::columnKeys), and comparisons only
    // compare those. The keys of every column sorted stay for the next sorts
    // until a text changes or a row comes or goes. False for a column
    // without keys; the rows' keys are valid while they carry m_keysStamp.
    bool sortKeysFor(int column)
    {
        if (column >= 0 && column < divelist::ColumnCount && (m_keysColumns >> column & 1u))
            return true;
        return readSortKeys(column);
    }
    bool readSortKeys(int column);
    void forgetSortKeys()
    {
        m_keysColumns = 0;
        m_orderedColumn = -1;
    }

    quint32 m_keysColumns = 0; // a bit per column whose keys the rows hold
    quint32 m_realColumns = 0; // of those, the columns keyed by floats
    // The column and direction of the sort the rows stand in, while they
    // do; and whether the sort under way asks for just that. Sorting twice
    // is common (QTreeWidget::sortItems has its model sort twice), and the
    // second pass, answered without reading a row, then moves nothing.
    int m_orderedColumn = -1;
    Qt::SortOrder m_orderedOrder = Qt::AscendingOrder;
    bool m_sortKeepsOrder = false;
    // The column of the sort under way, read once for all its comparisons.
    int m_sortingColumn = -1;
    quint32 m_keysStamp = 0;
};
