#pragma once

#include "logview/divelist.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <vector>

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
    // The item's place in its list's tables of rows and keys (see
    // DivelogTreeWidget::m_rows); valid while the list holds it there.
    int m_slot = -1;
};

// The dive list: one row per indexed dive, filled from the database.
//
// The list sorts its rows itself, on a header click or sortItems: the
// widget's own sort calls a virtual comparison per pair of separately
// allocated rows, over ten times the cost of sorting an index of keys.
// The list sorts an index of each row's key in the column, read once from
// the texts and kept, then puts the rows in that order with one take and a
// few inserts, keeping the selection, the current row and the view on it.
class DivelogTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit DivelogTreeWidget(QWidget *parent = nullptr);
    ~DivelogTreeWidget() override;

    // Replaces the rows with the dives of the database; returns how many
    // are shown. No signal leaves the list while it is rebuilt.
    int fillFromDatabase(const QString &databaseFile);

    // Sorts the rows by the column as a stable sort by the column's text
    // rule does, and shows that on the header. Hides QTreeWidget's own;
    // called through a QTreeWidget it still gives the same order.
    void sortItems(int column, Qt::SortOrder order);

    static QString logKindLabel(int rType, const QString &sn, int diveNumber)
    {
        return divelist::logKindLabel(rType, sn, diveNumber);
    }
    static QString diveModeName(int diveMode) { return divelist::diveModeName(diveMode); }
    static QString durationText(double minutes) { return divelist::durationText(minutes); }

private:
    friend class FileListWidgetItem;
    // Header clicks sort once the list is filled.
    void sortBySection(int column, Qt::SortOrder order);
    void sortRows(int column, Qt::SortOrder order);
    // Makes every row a slot of m_rows and m_order the rows' order; false
    // when a row is no FileListWidgetItem (then the widget sorts).
    bool knowRows();
    // The rows' keys in the column, by slot; null for a column without.
    const divelist::ColumnKeys *keysFor(int column);
    // Puts the rows in the order of the slots, keeping what the user has.
    void placeRows(const std::vector<int> &order);
    void forgetRows();

    bool m_sorting = false; // header clicks sort
    // Each row's slot, its keys by slot in the columns read since the rows
    // or their texts last changed, and the slots in the rows' order while
    // that is known (rows moved by the widget's own sort leave it unknown).
    std::vector<FileListWidgetItem *> m_rows;
    divelist::ColumnKeys m_keys[divelist::ColumnCount];
    bool m_keysRead[divelist::ColumnCount] = {};
    std::vector<int> m_order;
    bool m_orderKnown = false;
    // The column and direction the rows stand in, while they do: a sort
    // asking for just that moves nothing.
    int m_orderedColumn = -1;
    Qt::SortOrder m_orderedOrder = Qt::AscendingOrder;
    // The rows go out and in again while they are placed: not a change.
    bool m_placing = false;
    // The widget's own sort under way: its column, and whether the rows
    // stand in its order already (every comparison is then false).
    int m_sortingColumn = -1;
    bool m_sortKeepsOrder = false;
};
