#include "logview/ui/divelogtreewidget.h"

FileListWidgetItem::FileListWidgetItem(QTreeWidget *parent)
    : QTreeWidgetItem(parent, QTreeWidgetItem::Type)
{
}

FileListWidgetItem::~FileListWidgetItem() = default;

const divelist::SortKey &FileListWidgetItem::keyFor(int column) const
{
    if (m_keyColumn != column) {
        m_key = divelist::sortKey(column, data(column, Qt::DisplayRole).toString());
        m_keyColumn = column;
    }
    return m_key;
}

bool FileListWidgetItem::operator<(const QTreeWidgetItem &other) const
{
    const QTreeWidget *tree = treeWidget();
    const int column = tree ? tree->sortColumn() : 0;
    if (const auto *o = dynamic_cast<const FileListWidgetItem *>(&other))
        return divelist::keyLess(column, keyFor(column), o->keyFor(column));
    return divelist::textLess(column, data(column, Qt::DisplayRole).toString(),
                              other.data(column, Qt::DisplayRole).toString());
}

void FileListWidgetItem::setData(int column, int role, const QVariant &value)
{
    if (column == m_keyColumn && (role == Qt::DisplayRole || role == Qt::EditRole))
        m_keyColumn = -1;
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
}

DivelogTreeWidget::~DivelogTreeWidget() = default;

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

    setSortingEnabled(true);
    blockSignals(false);
    return rows.size();
}
