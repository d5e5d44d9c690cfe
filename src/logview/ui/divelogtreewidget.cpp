#include "logview/ui/divelogtreewidget.h"

#include <QHeaderView>

#include <cstring>
#include <typeinfo>

FileListWidgetItem::FileListWidgetItem(QTreeWidget *parent)
    : QTreeWidgetItem(parent, QTreeWidgetItem::Type)
{
}

FileListWidgetItem::~FileListWidgetItem() = default;

namespace {

float realKey(qint64 key)
{
    const quint32 bits = quint32(quint64(key));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

qint64 keyOfReal(float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return qint64(bits);
}

} // namespace

bool FileListWidgetItem::operator<(const QTreeWidgetItem &other) const
{
    QTreeWidget *tree = treeWidget();
    auto *list = qobject_cast<DivelogTreeWidget *>(tree);
    if (list && list->m_sortKeepsOrder)
        return false; // a stable sort then leaves every row where it is
    const int column = list && list->m_sortingColumn >= 0 ? list->m_sortingColumn : tree ? tree->sortColumn() : 0;
    // The exact type is checked without a dynamic_cast per comparison.
    const FileListWidgetItem *o = typeid(other) == typeid(FileListWidgetItem)
                                      ? static_cast<const FileListWidgetItem *>(&other)
                                      : dynamic_cast<const FileListWidgetItem *>(&other);
    if (o && list && o->treeWidget() == tree && list->sortKeysFor(column)) {
        const quint32 stamp = list->m_keysStamp;
        if (m_keyStamp == stamp && o->m_keyStamp == stamp) {
            const qint64 a = m_keys[column], b = o->m_keys[column];
            return (list->m_realColumns >> column & 1u) ? realKey(a) < realKey(b) : a < b;
        }
    }
    return divelist::textLess(column, data(column, Qt::DisplayRole).toString(),
                              other.data(column, Qt::DisplayRole).toString());
}

void FileListWidgetItem::setData(int column, int role, const QVariant &value)
{
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        if (auto *list = qobject_cast<DivelogTreeWidget *>(treeWidget()))
            list->forgetSortKeys();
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
    setSortingEnabled(false);
    // Rows come or go: the next sort reads every row's key again.
    QAbstractItemModel *m = model();
    connect(m, &QAbstractItemModel::rowsInserted, this, [this] { forgetSortKeys(); });
    connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { forgetSortKeys(); });
    connect(m, &QAbstractItemModel::modelReset, this, [this] { forgetSortKeys(); });
    // The model marks a sort of the rows as a vertical sort: it sorts by
    // sortColumn() in the header's direction, and leaves the rows in that
    // order.
    connect(m, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this](const QList<QPersistentModelIndex> &, QAbstractItemModel::LayoutChangeHint hint) {
                const bool sorting = hint == QAbstractItemModel::VerticalSortHint;
                m_sortingColumn = sorting ? sortColumn() : -1;
                m_sortKeepsOrder = sorting && m_orderedColumn == sortColumn()
                                   && m_orderedOrder == header()->sortIndicatorOrder();
            });
    connect(m, &QAbstractItemModel::layoutChanged, this,
            [this](const QList<QPersistentModelIndex> &, QAbstractItemModel::LayoutChangeHint hint) {
                m_sortKeepsOrder = false;
                m_sortingColumn = -1;
                if (hint != QAbstractItemModel::VerticalSortHint)
                    return;
                m_orderedColumn = sortColumn();
                m_orderedOrder = header()->sortIndicatorOrder();
            });
}

DivelogTreeWidget::~DivelogTreeWidget()
{
    // The tree clears its model after this part of it is gone: no signal of
    // that may reach the handlers above.
    model()->disconnect(this);
}

bool DivelogTreeWidget::readSortKeys(int column)
{
    if (column < 0 || column >= divelist::ColumnCount)
        return false;
    QTreeWidgetItem *root = invisibleRootItem();
    const int n = root->childCount();
    QVector<QString> texts;
    QVector<FileListWidgetItem *> rows;
    texts.reserve(n);
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem *item = root->child(i);
        if (typeid(*item) != typeid(FileListWidgetItem) && !dynamic_cast<FileListWidgetItem *>(item))
            continue;
        rows.append(static_cast<FileListWidgetItem *>(item));
        texts.append(item->data(column, Qt::DisplayRole).toString());
    }
    const divelist::ColumnKeys keys = divelist::columnKeys(column, texts);
    // The first column read since the rows or their texts changed takes a
    // fresh stamp: keys of an earlier set of rows never pass for this one's.
    const bool fresh = m_keysColumns == 0;
    if (fresh && ++m_keysStamp == 0)
        ++m_keysStamp;
    for (int i = 0; i < rows.size(); ++i) {
        FileListWidgetItem *row = rows.at(i);
        if (fresh)
            row->m_keyStamp = m_keysStamp;
        row->m_keys[column] = keys.real ? keyOfReal(keys.reals[size_t(i)]) : keys.whole[size_t(i)];
    }
    if (fresh)
        m_realColumns = 0;
    if (keys.real)
        m_realColumns |= 1u << column;
    m_keysColumns |= 1u << column;
    return true;
}

int DivelogTreeWidget::fillFromDatabase(const QString &databaseFile)
{
    clear();
    sortByColumn(divelist::ColumnNum, Qt::AscendingOrder);
    setSortingEnabled(false);
    blockSignals(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);

    QVector<divelist::Row> rows;
    if (!databaseFile.isEmpty())
        divelist::readRows(databaseFile, rows);

    // Handed over in one batch: the model then announces one insertion, not
    // one per dive.
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const divelist::Row &row : qAsConst(rows)) {
        auto *item = new FileListWidgetItem;
        for (int c = 0; c < divelist::ColumnCount; ++c)
            item->setData(c, Qt::DisplayRole, row.texts[c]);
        item->setData(0, Qt::UserRole, row.diveKey);
        items.append(item);
    }
    addTopLevelItems(items);
    // "Num" counts the rows as they were added: they stand in its order.
    m_orderedColumn = divelist::ColumnNum;
    m_orderedOrder = Qt::AscendingOrder;

    setSortingEnabled(true);
    blockSignals(false);
    return rows.size();
}
