#pragma once

#include "logview/divelist.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <vector>

// One dive of the dive list. Column 0 holds the Dives key under Qt::UserRole.
//
// A row shows a record: the texts of its columns, the key and any other
// role set on it live there, not in the item, so the list sorts by handing
// its rows each other's records instead of moving the rows. An item keeps
// the record it shows when it leaves the list.
class FileListWidgetItem : public QTreeWidgetItem
{
public:
    explicit FileListWidgetItem(QTreeWidget *parent = nullptr);
    FileListWidgetItem(const FileListWidgetItem &other);
    FileListWidgetItem &operator=(const FileListWidgetItem &other);
    ~FileListWidgetItem() override;

    QTreeWidgetItem *clone() const override;
    // Orders by the value of the tree's sort column (numbers, labels,
    // durations, versions), not by characters.
    bool operator<(const QTreeWidgetItem &other) const override;
    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant &value) override;

private:
    friend class DivelogTreeWidget;
    struct Record;
    // The record the row shows: its own, or, while the list has sorted but
    // not yet handed the rows their records, the one of its place.
    const Record &shown() const;
    Record *m_record;
    int m_row = -1; // its place in the list's tables while the list knows its rows
};

// The dive list: one row per indexed dive, filled from the database.
//
// The list sorts its rows itself, on a header click or sortItems: the
// widget's own sort calls a virtual comparison per pair of separately
// allocated rows and moves them, over ten times the cost of sorting an
// index of keys, and the view lays every row out again after it. The list
// sorts an index of each record's key in the column, read once from the
// texts and kept, then lets each row show the record of its place and tells
// the view the rows' data changed, keeping the selection, the current row
// and the view on it with their dives.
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

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles = QVector<int>()) override;

private:
    friend class FileListWidgetItem;
    using Record = FileListWidgetItem::Record;
    // Header clicks sort once the list is filled.
    void sortBySection(int column, Qt::SortOrder order);
    void sortRows(int column, Qt::SortOrder order);
    // Makes every row's record a slot of m_records and m_order the slots
    // in the rows' order; false when a row is no FileListWidgetItem (then
    // the widget sorts).
    bool knowRows();
    // Whether every row may show any record: no children, the same flags.
    void checkRows();
    // The records' keys in the column, by slot; null for a column without.
    const divelist::ColumnKeys *keysFor(int column);
    // Gives row i the record of slot order[i], keeping what the user has
    // with its dive.
    void showRecords(const std::vector<int> &order);
    // Hands every row the record it shows, before anything moves the rows
    // or reads what they own.
    void settleRecords();
    void forgetRows();

    bool m_sorting = false; // header clicks sort
    // Each record's slot, the rows, the records' keys by slot in the
    // columns read since the rows or their texts last changed, and the
    // slots in the rows' order while that is known (rows moved by the
    // widget's own sort leave it unknown).
    std::vector<Record *> m_records;
    std::vector<FileListWidgetItem *> m_items;
    divelist::ColumnKeys m_keys[divelist::ColumnCount];
    bool m_keysRead[divelist::ColumnCount] = {};
    std::vector<int> m_order;
    bool m_orderKnown = false;
    divelist::KeyOrder m_keyOrder;
    // A sort only changes m_order: row i shows slot m_order[i] until the
    // rows are next moved or changed. Handing 100,000 separately allocated
    // rows their records on every header click cost as much as the sort.
    bool m_recordsPending = false;
    // The rows hold something of their own besides their records (flags
    // that differ, children): the widget then moves them, by the keys.
    bool m_rowsMove = false;
    bool m_rowsChecked = false;
    // Every record stands one line of text high: rows showing others keep
    // their heights.
    bool m_rowsPlain = false;
    // The column and direction the rows stand in, while they do: a sort
    // asking for just that changes nothing.
    int m_orderedColumn = -1;
    Qt::SortOrder m_orderedOrder = Qt::AscendingOrder;
    // The rows are given their records: not a change by anyone else.
    bool m_placing = false;
    // The widget's own sort under way: its column, and whether the rows
    // stand in its order already (every comparison is then false).
    int m_sortingColumn = -1;
    bool m_sortKeepsOrder = false;
};
