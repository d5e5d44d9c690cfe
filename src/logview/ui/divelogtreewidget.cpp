#include "logview/ui/divelogtreewidget.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QScrollBar>

#include <algorithm>
#include <numeric>
#include <typeinfo>

FileListWidgetItem::FileListWidgetItem(QTreeWidget *parent)
    : QTreeWidgetItem(parent, QTreeWidgetItem::Type)
{
}

FileListWidgetItem::~FileListWidgetItem() = default;

namespace {

// Rows inserted at a time when the list puts them in order: few enough that
// what the widget touches of them stays in the cache from the pass before.
constexpr int kPlaceBatch = 512;

FileListWidgetItem *asListItem(QTreeWidgetItem *item)
{
    // The exact type is checked without a dynamic_cast per row.
    if (typeid(*item) == typeid(FileListWidgetItem))
        return static_cast<FileListWidgetItem *>(item);
    return dynamic_cast<FileListWidgetItem *>(item);
}

} // namespace

// Used by the widget's own sort, which the list leaves only to callers that
// go around it (QTreeView::sortByColumn, QTreeWidget::sortItems through a
// base pointer): the list has then placed the rows already, or compares
// the keys it keeps.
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
            const auto &rows = list->m_rows;
            const auto held = [&rows](const FileListWidgetItem *item) {
                return item->m_slot >= 0 && size_t(item->m_slot) < rows.size() && rows[size_t(item->m_slot)] == item;
            };
            if (held(this) && held(o)) {
                const size_t a = size_t(m_slot), b = size_t(o->m_slot);
                return keys->real ? keys->reals[a] < keys->reals[b] : keys->whole[a] < keys->whole[b];
            }
        }
    }
    return divelist::textLess(column, data(column, Qt::DisplayRole).toString(),
                              other.data(column, Qt::DisplayRole).toString());
}

void FileListWidgetItem::setData(int column, int role, const QVariant &value)
{
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        if (auto *list = qobject_cast<DivelogTreeWidget *>(treeWidget()))
            list->forgetRows();
    QTreeWidgetItem::setData(column, role, value);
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
    const auto changed = [this] {
        if (!m_placing)
            forgetRows();
    };
    connect(m, &QAbstractItemModel::rowsInserted, this, changed);
    connect(m, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(m, &QAbstractItemModel::modelReset, this, changed);
    // The widget's own sort marks its layout change as a vertical sort: it
    // sorts by sortColumn() in the header's direction.
    connect(m, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this](const QList<QPersistentModelIndex> &, QAbstractItemModel::LayoutChangeHint hint) {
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
                // The rows moved: their slots still hold their keys.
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

void DivelogTreeWidget::forgetRows()
{
    if (m_rows.empty() && !m_orderKnown && m_orderedColumn < 0)
        return;
    m_rows.clear();
    m_order.clear();
    m_orderKnown = false;
    m_orderedColumn = -1;
    for (int c = 0; c < divelist::ColumnCount; ++c) {
        m_keys[c] = divelist::ColumnKeys();
        m_keysRead[c] = false;
    }
}

bool DivelogTreeWidget::knowRows()
{
    if (m_orderKnown)
        return true;
    QTreeWidgetItem *root = invisibleRootItem();
    const int n = root->childCount();
    if (!m_rows.empty() && m_rows.size() == size_t(n)) {
        // Moved by the widget's sort: each row's slot tells which it is.
        m_order.resize(size_t(n));
        bool held = true;
        for (int i = 0; i < n && held; ++i) {
            FileListWidgetItem *row = asListItem(root->child(i));
            held = row && row->m_slot >= 0 && size_t(row->m_slot) < m_rows.size() && m_rows[size_t(row->m_slot)] == row;
            if (held)
                m_order[size_t(i)] = row->m_slot;
        }
        if (held) {
            m_orderKnown = true;
            return true;
        }
    }
    const int orderedColumn = m_orderedColumn;
    const Qt::SortOrder orderedOrder = m_orderedOrder;
    forgetRows();
    m_rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        FileListWidgetItem *row = asListItem(root->child(i));
        if (!row) {
            m_rows.clear();
            return false;
        }
        row->m_slot = i;
        m_rows.push_back(row);
    }
    m_order.resize(size_t(n));
    std::iota(m_order.begin(), m_order.end(), 0);
    m_orderKnown = true;
    // The rows have not moved since the widget last sorted them.
    m_orderedColumn = orderedColumn;
    m_orderedOrder = orderedOrder;
    return true;
}

const divelist::ColumnKeys *DivelogTreeWidget::keysFor(int column)
{
    if (column < 0 || column >= divelist::ColumnCount || !knowRows())
        return nullptr;
    if (!m_keysRead[column]) {
        QVector<QString> texts;
        texts.reserve(int(m_rows.size()));
        for (const FileListWidgetItem *row : m_rows)
            texts.append(row->data(column, Qt::DisplayRole).toString());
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
    if (!keys) {
        // Rows the list does not know how to key: the widget compares them.
        model()->sort(column, order);
        return;
    }
    if (m_orderedColumn == column && m_orderedOrder == order)
        return;
    // Ties keep the order the rows stand in, both ways, as the widget's
    // stable sort keeps them.
    std::vector<int> sorted = m_order;
    const bool up = order == Qt::AscendingOrder;
    if (keys->real) {
        const float *k = keys->reals.data();
        if (up)
            std::stable_sort(sorted.begin(), sorted.end(), [k](int a, int b) { return k[a] < k[b]; });
        else
            std::stable_sort(sorted.begin(), sorted.end(), [k](int a, int b) { return k[b] < k[a]; });
    } else {
        const qint64 *k = keys->whole.data();
        if (up)
            std::stable_sort(sorted.begin(), sorted.end(), [k](int a, int b) { return k[a] < k[b]; });
        else
            std::stable_sort(sorted.begin(), sorted.end(), [k](int a, int b) { return k[b] < k[a]; });
    }
    if (sorted != m_order)
        placeRows(sorted);
    m_orderedColumn = column;
    m_orderedOrder = order;
}

void DivelogTreeWidget::placeRows(const std::vector<int> &order)
{
    const size_t n = order.size();
    QItemSelectionModel *selection = selectionModel();
    // What the user has, by slot: the selected rows, the current row and
    // where it shows in the view.
    const QModelIndex current = selection->currentIndex();
    const int currentRow = current.isValid() && !current.parent().isValid() ? current.row() : -1;
    const int currentSlot = currentRow >= 0 && size_t(currentRow) < n ? m_order[size_t(currentRow)] : -1;
    std::vector<char> selected;
    for (const QItemSelectionRange &range : selection->selection()) {
        if (range.parent().isValid())
            continue;
        if (selected.empty())
            selected.assign(n, 0);
        for (int r = std::max(range.top(), 0); r <= range.bottom() && size_t(r) < n; ++r)
            selected[size_t(m_order[size_t(r)])] = 1;
    }
    QScrollBar *bar = verticalScrollBar();
    const int top = bar->value();
    bool currentInView = false;
    if (currentRow >= 0 && isVisible()) {
        const QRect shown = visualRect(current);
        currentInView = shown.isValid() && viewport()->rect().intersects(shown);
    }

    // Out in one go and in again in batches, with nobody told: for the user
    // the same rows stay selected and current, so the dive shown is not
    // opened again.
    m_placing = true;
    int newCurrentRow = -1;
    {
        const QSignalBlocker quietSelection(selection);
        const QSignalBlocker quietList(this);
        QList<QTreeWidgetItem *> rows;
        rows.reserve(int(n));
        for (size_t i = 0; i < n; ++i) {
            const int slot = order[i];
            rows.append(m_rows[size_t(slot)]);
            if (slot == currentSlot)
                newCurrentRow = int(i);
        }
        invisibleRootItem()->takeChildren();
        // The widget reads each row and its private part as it inserts it,
        // and in a sorted order the rows lie all over memory: one cache miss
        // after another, most of the cost of the move. A pass over a batch
        // first has its misses overlap, and the insert finds the batch in
        // the cache.
        for (int from = 0; from < int(n); from += kPlaceBatch) {
            const int count = std::min(kPlaceBatch, int(n) - from);
            for (int i = from; i < from + count; ++i)
                (void)rows.at(i)->childIndicatorPolicy();
            insertTopLevelItems(from, rows.mid(from, count));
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
                ranges.append(QItemSelectionRange(model()->index(int(i), 0), model()->index(int(end), last)));
                i = end + 1;
            }
            selection->select(ranges, QItemSelectionModel::Select);
        }
        if (newCurrentRow >= 0)
            selection->setCurrentIndex(model()->index(newCurrentRow, current.column()), QItemSelectionModel::NoUpdate);
    }
    m_placing = false;
    m_order = order;
    if (isVisible()) {
        executeDelayedItemsLayout();
        // The current row stays where it showed; otherwise the view stays.
        bar->setValue(currentInView ? newCurrentRow - (currentRow - top) : top);
    }
    viewport()->update();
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
    // one per dive.
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    // Every row before any text: the rows then lie packed together in memory,
    // not spread among their texts. A sort moves them in an order that jumps
    // all over them; packed, that costs about a fifth less on 100,000 dives.
    for (int i = 0; i < rows.size(); ++i)
        items.append(new FileListWidgetItem);
    for (int i = 0; i < rows.size(); ++i) {
        const divelist::Row &row = rows.at(i);
        QTreeWidgetItem *item = items.at(i);
        for (int c = 0; c < divelist::ColumnCount; ++c)
            item->setData(c, Qt::DisplayRole, row.texts[c]);
        item->setData(0, Qt::UserRole, row.diveKey);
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
