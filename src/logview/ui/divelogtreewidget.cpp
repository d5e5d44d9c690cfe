#include "logview/ui/divelogtreewidget.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QScrollBar>

#include <algorithm>
#include <numeric>
#include <typeinfo>

// What a row shows: its texts, the dive's key and every other role set on
// it. Display texts of the list's columns are kept as strings, which is all
// the list itself sets.
struct FileListWidgetItem::Record
{
    struct Value
    {
        int column;
        int role;
        QVariant value;
    };

    QString texts[divelist::ColumnCount];
    QVariant key;                 // column 0, Qt::UserRole
    QVector<Value> more;          // every other role, and texts set as other types
    quint16 textsSet = 0;         // bit c: texts[c] is the display value of column c
    bool lineBreak = false;       // a text of more than one line
    int slot = -1;                // place in the list's tables, while it holds it

    // One line of text high at most, whatever column shows what.
    bool plain() const { return more.isEmpty() && !lineBreak; }
};

static_assert(divelist::ColumnCount <= 16, "the set texts are bits of a quint16");

namespace {

FileListWidgetItem *asListItem(QTreeWidgetItem *item)
{
    // The exact type is checked without a dynamic_cast per row.
    if (typeid(*item) == typeid(FileListWidgetItem))
        return static_cast<FileListWidgetItem *>(item);
    return dynamic_cast<FileListWidgetItem *>(item);
}

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QChar::LineSeparator);
}

// The model's own list of the indexes others hold (the current row, hidden
// rows, ...) and its way of moving them, reached as the model's subclasses
// reach them.
struct PersistentIndexes : QAbstractItemModel
{
    static QModelIndexList of(const QAbstractItemModel *model)
    {
        return (model->*(&PersistentIndexes::persistentIndexList))();
    }
    static void move(QAbstractItemModel *model, const QModelIndexList &from, const QModelIndexList &to)
    {
        (model->*(&PersistentIndexes::changePersistentIndexList))(from, to);
    }
};

} // namespace

FileListWidgetItem::FileListWidgetItem(QTreeWidget *parent)
    : QTreeWidgetItem(parent, QTreeWidgetItem::Type)
    , m_record(new Record)
{
}

FileListWidgetItem::FileListWidgetItem(const FileListWidgetItem &other)
    : QTreeWidgetItem(other)
    , m_record(new Record(other.shown()))
{
    m_record->slot = -1;
}

FileListWidgetItem &FileListWidgetItem::operator=(const FileListWidgetItem &other)
{
    if (this == &other)
        return *this;
    const QTreeWidgetItem *both[] = {this, &other};
    for (const QTreeWidgetItem *item : both)
        if (auto *list = qobject_cast<DivelogTreeWidget *>(item->treeWidget()))
            list->settleRecords();
    QTreeWidgetItem::operator=(other);
    const int slot = m_record->slot;
    *m_record = *other.m_record;
    m_record->slot = slot;
    if (auto *list = qobject_cast<DivelogTreeWidget *>(treeWidget()))
        list->forgetRows();
    emitDataChanged();
    return *this;
}

FileListWidgetItem::~FileListWidgetItem()
{
    // The list's tables must not outlive the record while the row leaves.
    if (auto *list = qobject_cast<DivelogTreeWidget *>(treeWidget()))
        list->forgetRows();
    delete m_record;
}

QTreeWidgetItem *FileListWidgetItem::clone() const
{
    auto *copy = new FileListWidgetItem(*this);
    for (int i = 0; i < childCount(); ++i)
        copy->addChild(child(i)->clone());
    return copy;
}

const FileListWidgetItem::Record &FileListWidgetItem::shown() const
{
    if (m_row >= 0) {
        const auto *list = qobject_cast<const DivelogTreeWidget *>(treeWidget());
        if (list && list->m_recordsPending && size_t(m_row) < list->m_items.size()
            && list->m_items[size_t(m_row)] == this)
            return *list->m_records[size_t(list->m_order[size_t(m_row)])];
    }
    return *m_record;
}

QVariant FileListWidgetItem::data(int column, int role) const
{
    const Record &r = shown();
    if (role == Qt::EditRole)
        role = Qt::DisplayRole;
    if (role == Qt::DisplayRole && column >= 0 && column < divelist::ColumnCount && (r.textsSet & (1u << column)))
        return r.texts[column];
    if (role == Qt::UserRole && column == 0)
        return r.key;
    for (const Record::Value &v : r.more)
        if (v.column == column && v.role == role)
            return v.value;
    return QVariant();
}

void FileListWidgetItem::setData(int column, int role, const QVariant &value)
{
    if (column < 0)
        return;
    if (auto *list = qobject_cast<DivelogTreeWidget *>(treeWidget()))
        list->settleRecords();
    Record &r = *m_record;
    if (role == Qt::EditRole)
        role = Qt::DisplayRole;
    const bool listColumn = column < divelist::ColumnCount;
    const quint16 bit = listColumn ? quint16(1u << column) : 0;
    const bool text = role == Qt::DisplayRole && listColumn && value.userType() == QMetaType::QString;
    if (role == Qt::DisplayRole && data(column, role) == value && ((r.textsSet & bit) || !text))
        return; // the same value shows, as the widget's rows skip it
    auto other = std::find_if(r.more.begin(), r.more.end(),
                              [&](const Record::Value &v) { return v.column == column && v.role == role; });
    if (text) {
        r.texts[column] = value.toString();
        r.textsSet |= bit;
        if (other != r.more.end())
            r.more.erase(other);
    } else if (role == Qt::UserRole && column == 0) {
        r.key = value;
    } else {
        if (other != r.more.end())
            other->value = value;
        else
            r.more.append({column, role, value});
        if (role == Qt::DisplayRole && listColumn) {
            // Shown as it is; its text is what the column sorts by.
            r.texts[column] = value.toString();
            r.textsSet &= quint16(~bit);
        }
    }
    if (role == Qt::DisplayRole && listColumn && hasLineBreak(r.texts[column]))
        r.lineBreak = true;
    if (auto *list = qobject_cast<DivelogTreeWidget *>(treeWidget())) {
        if (role == Qt::DisplayRole)
            list->forgetRows();
        if (!r.plain())
            list->m_rowsPlain = false;
    }
    emitDataChanged();
}

// Used by the widget's own sort, which the list leaves only to callers that
// go around it (QTreeView::sortByColumn, QTreeWidget::sortItems through a
// base pointer) and to rows that hold more than their records: the list has
// then put the records in order already, or compares the keys it keeps.
bool FileListWidgetItem::operator<(const QTreeWidgetItem &other) const
{
    QTreeWidget *tree = treeWidget();
    auto *list = qobject_cast<DivelogTreeWidget *>(tree);
    if (list && list->m_sortKeepsOrder)
        return false; // a stable sort then leaves every row where it is
    const int column = list && list->m_sortingColumn >= 0 ? list->m_sortingColumn : tree ? tree->sortColumn() : 0;
    const auto *o = dynamic_cast<const FileListWidgetItem *>(&other);
    if (o && list && o->treeWidget() == tree) {
        if (const divelist::ColumnKeys *keys = list->keysFor(column)) {
            const auto &records = list->m_records;
            const auto held = [&records](const Record *r) {
                return r->slot >= 0 && size_t(r->slot) < records.size() && records[size_t(r->slot)] == r;
            };
            const Record &mine = shown(), &theirs = o->shown();
            if (held(&mine) && held(&theirs)) {
                const size_t a = size_t(mine.slot), b = size_t(theirs.slot);
                return keys->real ? keys->reals[a] < keys->reals[b] : keys->whole[a] < keys->whole[b];
            }
        }
    }
    return divelist::textLess(column, data(column, Qt::DisplayRole).toString(),
                              other.data(column, Qt::DisplayRole).toString());
}

DivelogTreeWidget::DivelogTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    const QStringList labels = divelist::headerLabels();
    setRootIsDecorated(false);
    setAlternatingRowColors(true);
    setColumnCount(labels.size());
    setHeaderLabels(labels);
    // The widget's own sorting stays off for good: it would sort the rows
    // again on every header click after the list has, and re-sort on
    // every insertion. The fill turns the header on instead.
    setSortingEnabled(false);
    connect(header(), &QHeaderView::sortIndicatorChanged, this, &DivelogTreeWidget::sortBySection);
    // Rows come or go: the next sort reads every row's key again.
    QAbstractItemModel *m = model();
    const auto changed = [this] { forgetRows(); };
    connect(m, &QAbstractItemModel::rowsInserted, this, changed);
    connect(m, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(m, &QAbstractItemModel::modelReset, this, changed);
    // A clear deletes the rows without telling the list of each: they first
    // take the records they show. (Rows inserted or removed one by one are
    // settled in forgetRows, while the tables still hold every row.)
    const auto settle = [this] { settleRecords(); };
    connect(m, &QAbstractItemModel::modelAboutToBeReset, this, settle);
    // A row's flags may have changed (their change tells only this): the
    // next sort looks at the rows again.
    connect(m, &QAbstractItemModel::dataChanged, this, [this] {
        if (!m_placing)
            m_rowsChecked = false;
    });
    // The widget's own sort marks its layout change as a vertical sort: it
    // sorts by sortColumn() in the header's direction.
    connect(m, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this](const QList<QPersistentModelIndex> &, QAbstractItemModel::LayoutChangeHint hint) {
                settleRecords();
                const bool sorting = hint == QAbstractItemModel::VerticalSortHint;
                m_sortingColumn = sorting ? sortColumn() : -1;
                m_sortKeepsOrder = sorting && m_orderKnown && m_orderedColumn == sortColumn()
                                   && m_orderedOrder == header()->sortIndicatorOrder();
            });
    connect(m, &QAbstractItemModel::layoutChanged, this,
            [this](const QList<QPersistentModelIndex> &, QAbstractItemModel::LayoutChangeHint hint) {
                const bool kept = m_sortKeepsOrder;
                m_sortKeepsOrder = false;
                m_sortingColumn = -1;
                if (kept)
                    return;
                // The rows moved, with their records: the records' slots
                // still hold their keys.
                m_orderKnown = false;
                m_orderedColumn = hint == QAbstractItemModel::VerticalSortHint ? sortColumn() : -1;
                m_orderedOrder = header()->sortIndicatorOrder();
            });
}

DivelogTreeWidget::~DivelogTreeWidget()
{
    // The tree clears its model after this part of it is gone: no signal of
    // that may reach the handlers above.
    model()->disconnect(this);
    header()->disconnect(this);
}

void DivelogTreeWidget::settleRecords()
{
    if (!m_recordsPending)
        return;
    m_recordsPending = false;
    for (size_t i = 0; i < m_items.size(); ++i)
        m_items[i]->m_record = m_records[size_t(m_order[i])];
}

void DivelogTreeWidget::forgetRows()
{
    settleRecords();
    if (m_records.empty() && m_items.empty() && !m_orderKnown && m_orderedColumn < 0)
        return;
    m_records.clear();
    m_items.clear();
    m_order.clear();
    m_orderKnown = false;
    m_rowsChecked = false;
    m_orderedColumn = -1;
    for (int c = 0; c < divelist::ColumnCount; ++c) {
        m_keys[c] = divelist::ColumnKeys();
        m_keysRead[c] = false;
    }
}

bool DivelogTreeWidget::knowRows()
{
    if (m_orderKnown) {
        if (!m_rowsChecked)
            checkRows();
        return true;
    }
    QTreeWidgetItem *root = invisibleRootItem();
    const int n = root->childCount();
    if (!m_records.empty() && m_records.size() == size_t(n)) {
        // Moved by the widget's sort: each row's record tells its slot.
        m_order.resize(size_t(n));
        m_items.resize(size_t(n));
        bool held = true;
        for (int i = 0; i < n && held; ++i) {
            FileListWidgetItem *row = asListItem(root->child(i));
            const Record *r = row ? row->m_record : nullptr;
            held = r && r->slot >= 0 && size_t(r->slot) < m_records.size() && m_records[size_t(r->slot)] == r;
            if (held) {
                m_order[size_t(i)] = r->slot;
                m_items[size_t(i)] = row;
                row->m_row = i;
            }
        }
        if (held) {
            m_orderKnown = true;
            if (!m_rowsChecked)
                checkRows();
            return true;
        }
    }
    const int orderedColumn = m_orderedColumn;
    const Qt::SortOrder orderedOrder = m_orderedOrder;
    forgetRows();
    m_records.reserve(size_t(n));
    m_items.reserve(size_t(n));
    bool plain = true;
    for (int i = 0; i < n; ++i) {
        FileListWidgetItem *row = asListItem(root->child(i));
        if (!row) {
            m_records.clear();
            m_items.clear();
            return false;
        }
        Record *r = row->m_record;
        r->slot = i;
        plain = plain && r->plain();
        m_records.push_back(r);
        m_items.push_back(row);
        row->m_row = i;
    }
    m_order.resize(size_t(n));
    std::iota(m_order.begin(), m_order.end(), 0);
    m_orderKnown = true;
    m_rowsPlain = plain;
    checkRows();
    // The rows have not moved since the widget last sorted them.
    m_orderedColumn = orderedColumn;
    m_orderedOrder = orderedOrder;
    return true;
}

void DivelogTreeWidget::checkRows()
{
    bool same = true;
    const Qt::ItemFlags flags = m_items.empty() ? Qt::ItemFlags() : m_items.front()->flags();
    for (const FileListWidgetItem *row : m_items)
        if (row->childCount() > 0 || row->flags() != flags) {
            same = false;
            break;
        }
    m_rowsMove = !same;
    m_rowsChecked = true;
}

const divelist::ColumnKeys *DivelogTreeWidget::keysFor(int column)
{
    if (column < 0 || column >= divelist::ColumnCount || !knowRows())
        return nullptr;
    if (!m_keysRead[column]) {
        QVector<QString> texts;
        texts.reserve(int(m_records.size()));
        for (const Record *r : m_records)
            texts.append(r->texts[column]);
        m_keys[column] = divelist::columnKeys(column, texts);
        m_keysRead[column] = true;
    }
    return &m_keys[column];
}

void DivelogTreeWidget::sortItems(int column, Qt::SortOrder order)
{
    // The header's signal sorts when it changes and sorting is on.
    const bool sortsOnSignal =
        m_sorting && (header()->sortIndicatorSection() != column || header()->sortIndicatorOrder() != order);
    header()->setSortIndicator(column, order);
    if (!sortsOnSignal)
        sortRows(column, order);
}

void DivelogTreeWidget::sortBySection(int column, Qt::SortOrder order)
{
    if (m_sorting)
        sortRows(column, order);
}

void DivelogTreeWidget::sortRows(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount())
        return;
    const divelist::ColumnKeys *keys = keysFor(column);
    if (keys && m_orderedColumn == column && m_orderedOrder == order)
        return;
    if (!keys || m_rowsMove) {
        // Rows the list does not know how to key, or that hold what their
        // records do not: the widget moves them.
        model()->sort(column, order);
        return;
    }
    // Ties keep the order the rows stand in, both ways, as the widget's
    // stable sort keeps them.
    std::vector<int> sorted = m_order;
    const bool up = order == Qt::AscendingOrder;
    if (keys->real)
        m_keyOrder.sort(sorted, keys->reals.data(), up);
    else
        m_keyOrder.sort(sorted, keys->whole.data(), up);
    if (sorted != m_order)
        showRecords(sorted);
    m_orderedColumn = column;
    m_orderedOrder = order;
}

void DivelogTreeWidget::showRecords(const std::vector<int> &order)
{
    const size_t n = order.size();
    QAbstractItemModel *m = model();
    QItemSelectionModel *selection = selectionModel();
    // What the user has: the selected dives, the current row and where it
    // shows in the view.
    std::vector<char> selected;
    for (const QItemSelectionRange &range : selection->selection()) {
        if (range.parent().isValid())
            continue;
        if (selected.empty())
            selected.assign(n, 0);
        for (int r = std::max(range.top(), 0); r <= range.bottom() && size_t(r) < n; ++r)
            selected[size_t(m_order[size_t(r)])] = 1;
    }
    const QModelIndex current = selection->currentIndex();
    const int currentRow = current.isValid() && !current.parent().isValid() ? current.row() : -1;
    QScrollBar *bar = verticalScrollBar();
    const int top = bar->value();
    bool currentInView = false;
    if (currentRow >= 0 && isVisible()) {
        const QRect shown = visualRect(current);
        currentInView = shown.isValid() && viewport()->rect().intersects(shown);
    }

    // Nobody is told: for the user the same dives stay selected and
    // current, so the dive shown is not opened again.
    m_placing = true;
    int newCurrentRow = currentRow;
    bool relayout = false;
    {
        const QSignalBlocker quietSelection(selection);
        const QSignalBlocker quietList(this);
        if (!selected.empty())
            selection->clearSelection();
        // The rows show their records through the new order from here on.
        std::vector<int> previous;
        previous.swap(m_order);
        m_order = order;
        m_recordsPending = true;

        // Every index held on a row (the current one, a hidden row, a
        // caller's) goes where its dive went, as the widget's own sort
        // moves them.
        const QModelIndexList held = PersistentIndexes::of(m);
        std::vector<int> rowOf;
        if (!held.isEmpty() || !selected.empty()) {
            rowOf.resize(n);
            for (size_t i = 0; i < n; ++i)
                rowOf[size_t(order[i])] = int(i);
        }
        if (!held.isEmpty()) {
            QModelIndexList to;
            to.reserve(held.size());
            for (const QModelIndex &index : held) {
                if (!index.isValid() || index.parent().isValid() || size_t(index.row()) >= n) {
                    to.append(index);
                    continue;
                }
                const int row = rowOf[size_t(previous[size_t(index.row())])];
                if (row != index.row() && index.column() == 0
                    && (isRowHidden(index.row(), QModelIndex()) || isFirstColumnSpanned(index.row(), QModelIndex())))
                    relayout = true;
                if (index.row() == currentRow)
                    newCurrentRow = row;
                to.append(m->index(row, index.column()));
            }
            PersistentIndexes::move(m, held, to);
        }
        if (!selected.empty()) {
            QItemSelection ranges;
            const int last = columnCount() - 1;
            for (size_t i = 0; i < n;) {
                if (!selected[size_t(order[i])]) {
                    ++i;
                    continue;
                }
                size_t end = i;
                while (end + 1 < n && selected[size_t(order[end + 1])])
                    ++end;
                ranges.append(QItemSelectionRange(m->index(int(i), 0), m->index(int(end), last)));
                i = end + 1;
            }
            selection->select(ranges, QItemSelectionModel::Select);
        }
        // One change over every row: the view repaints what it shows.
        emit m->dataChanged(m->index(0, 0), m->index(int(n) - 1, columnCount() - 1));
    }
    m_placing = false;
    if (relayout)
        scheduleDelayedItemsLayout();
    if (isVisible()) {
        if (relayout)
            executeDelayedItemsLayout();
        // The current row stays where it showed; otherwise the view stays.
        if (currentInView)
            bar->setValue(newCurrentRow - (currentRow - top));
    }
}

void DivelogTreeWidget::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                    const QVector<int> &roles)
{
    // The tree view asks every changed row for its height again; rows that
    // all stand one line high keep theirs when they show other records.
    if (m_placing && m_rowsPlain) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    QTreeWidget::dataChanged(topLeft, bottomRight, roles);
}

int DivelogTreeWidget::fillFromDatabase(const QString &databaseFile)
{
    m_sorting = false;
    clear();
    header()->setSortIndicator(divelist::ColumnNum, Qt::AscendingOrder);
    blockSignals(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);

    QVector<divelist::Row> rows;
    if (!databaseFile.isEmpty())
        divelist::readRows(databaseFile, rows);

    // Handed over in one batch: the model then announces one insertion, not
    // one per dive. The texts go into the records as they were read.
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    const quint16 allTexts = quint16((1u << divelist::ColumnCount) - 1);
    for (divelist::Row &row : rows) {
        auto *item = new FileListWidgetItem;
        Record &r = *item->m_record;
        for (int c = 0; c < divelist::ColumnCount; ++c) {
            r.texts[c] = std::move(row.texts[c]);
            r.lineBreak = r.lineBreak || hasLineBreak(r.texts[c]);
        }
        r.textsSet = allTexts;
        r.key = row.diveKey;
        items.append(item);
    }
    addTopLevelItems(items);
    // "Num" counts the rows as they were added: they stand in its order.
    knowRows();
    m_orderedColumn = divelist::ColumnNum;
    m_orderedOrder = Qt::AscendingOrder;

    // Sorting on: the header shows the order and its clicks sort.
    header()->setSortIndicatorShown(true);
    header()->setSectionsClickable(true);
    m_sorting = true;
    blockSignals(false);
    return rows.size();
}
