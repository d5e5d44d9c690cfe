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
    // The item's key in the column its list prepared last, valid while the
    // stamp is the list's (see DivelogTreeWidget::sortKeysFor).
    mutable quint32 m_keyStamp = 0;
    mutable qint64 m_whole = 0;
    mutable float m_real = 0.0f;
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
    // first comparison every row gets its key in the sort column, read from
    // its text once (divelist::columnKeys), and comparisons only compare
    // those. Returns the stamp the rows' keys carry; a changed text or a
    // row come or gone makes the next sort read them again.
    quint32 sortKeysFor(int column);
    void forgetSortKeys()
    {
        m_keysColumn = -1;
        m_orderedColumn = -1;
    }

    int m_keysColumn = -1;
    // The column and direction of the sort the rows stand in, while they
    // do; and whether the sort under way asks for just that. Sorting twice
    // is common (QTreeWidget::sortItems has its model sort twice), and the
    // second pass, answered without reading a row, then moves nothing.
    int m_orderedColumn = -1;
    Qt::SortOrder m_orderedOrder = Qt::AscendingOrder;
    bool m_sortKeepsOrder = false;
    bool m_keysReal = false;
    quint32 m_keysStamp = 0;
};
