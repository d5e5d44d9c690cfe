// The main window's side of the dive log: the two docks, the scan-fill-upload
// cycle, opening a chosen dive, and files dropped on the window.
#include "app/mainwindow.h"

#include "formats/chunkfile.h"
#include "logview/divegraphwalk.h"
#include "logview/ui/divelogtreewidget.h"
#include "logview/ui/viewdivelog.h"
#include "store/divestable.h"
#include "store/redboxtable.h"
#include "web/dbsendtovask.h"
#include "wifi/q44webfilehandling.h"

#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QSqlDatabase>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int GraphListMaxWidth = 240;
// Rows of the dive list in view below a status page at the first start.
constexpr int FirstStartDiveRows = 5;
constexpr int GraphIconSize = 13;
constexpr int ScanStatusMs = 4000;
// From the last firmware package dropped to the firmware-folder scan.
constexpr int DroppedFirmwareScanDelayMs = 1000;

} // namespace

void MainWindow::createDockWindows()
{
    m_graphListDock = new QDockWidget(tr("Graph list"), this);
    m_graphListDock->setObjectName(QStringLiteral("GraphList"));
    m_graphListDock->setAllowedAreas(Qt::AllDockWidgetAreas);
    m_graphListDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    m_graphList = new QListWidget(m_graphListDock);
    m_graphList->setObjectName(QStringLiteral("graphList"));
    m_graphList->setAlternatingRowColors(true);
    for (int i = 0; i < DiveSeriesCount; ++i) {
        QPixmap swatch(GraphIconSize, GraphIconSize);
        swatch.fill(diveSeriesColour(i));
        auto *item = new QListWidgetItem(QIcon(swatch), QString::fromLatin1(kDiveSeries[i].name), m_graphList);
        item->setCheckState(Qt::Checked);
        item->setHidden(false);
    }
    m_graphListDock->setWidget(m_graphList);
    m_graphListDock->setMaximumWidth(GraphListMaxWidth);
    connect(m_graphList, &QListWidget::itemClicked, this, &MainWindow::discribeList_itemClicked);
    connect(m_graphList, &QListWidget::currentItemChanged, this, &MainWindow::discribeList_itemClicked);
    connect(m_graphList, &QListWidget::itemChanged, this, &MainWindow::discribeList_itemClicked);
    addDockWidget(Qt::RightDockWidgetArea, m_graphListDock);

    m_diveListDock = new QDockWidget(tr("Dive log list"), this);
    m_diveListDock->setObjectName(QStringLiteral("m_fileListWidget"));
    m_diveListDock->setAllowedAreas(Qt::AllDockWidgetAreas);
    m_diveListDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    m_diveList = new DivelogTreeWidget(m_diveListDock);
    m_diveList->setObjectName(QStringLiteral("diveList"));
    m_diveListDock->setWidget(m_diveList);
    connect(m_diveList, &QTreeWidget::currentItemChanged, this,
            QOverload<QTreeWidgetItem *>::of(&MainWindow::selectDivelog));
    addDockWidget(Qt::BottomDockWidgetArea, m_diveListDock);

    m_menuView->addAction(m_graphListDock->toggleViewAction());
    m_menuView->addAction(m_diveListDock->toggleViewAction());
    m_menuView->addSeparator();
    m_menuView->addAction(m_actBluetoothView);
    m_menuView->addAction(m_actDaxoView);
    m_menuView->addAction(m_actDivelogView);
}

void MainWindow::arrangeDocksForFirstStart()
{
    // The graph list serves the dive view only: beside the dive list it
    // leaves a status page the whole width for its unit boxes.
    splitDockWidget(m_diveListDock, m_graphListDock, Qt::Horizontal);
    const int rowHeight = m_diveList->fontMetrics().height() + 6;
    const int listHeight =
        m_diveList->header()->sizeHint().height() + FirstStartDiveRows * rowHeight + 2 * m_diveList->frameWidth();
    resizeDocks({m_diveListDock}, {listHeight}, Qt::Vertical);
}

void MainWindow::handle_divelog_scan_done()
{
    if (!m_diveList) {
        updateStatusbar(tr("Error, divlog scan"), ScanStatusMs);
        return;
    }
    const int dives = m_diveList->fillFromDatabase(m_databasePath);
    QTimer::singleShot(SendToVaskDelayMs, this, &MainWindow::handle_send_to_vask);
    if (m_rebuildKeptPath.isEmpty()) {
        updateStatusbar(tr("Processed %1 dives").arg(dives), ScanStatusMs);
        return;
    }
    showResult(tr("Dive index rebuilt from the dive folder: %1 dives. The damaged index is kept as %2")
                   .arg(QString::number(dives), QDir::toNativeSeparators(m_rebuildKeptPath)));
    m_rebuildKeptPath.clear();
}

void MainWindow::handleDamagedIndex(QString what, QString keptPath, QString failure)
{
    const QString index = QDir::toNativeSeparators(m_databasePath);
    QString text;
    if (!keptPath.isEmpty()) {
        m_rebuildKeptPath = keptPath;
        const QString kept = QDir::toNativeSeparators(keptPath);
        text = tr("The dive index %1 was damaged: %2.\n\n"
                  "It has been set aside, not deleted, and is kept as:\n%3\n\n"
                  "A new index is being built from the logs in the dive folder; "
                  "the logs themselves are not changed.")
                   .arg(index, what, kept);
        showResult(tr("Damaged dive index kept as %1; building a new one from the dive folder").arg(kept));
    } else {
        text = tr("The dive index %1 is damaged: %2.\n\n"
                  "It could not be set aside (%3), so no new index was built and the dive list may be "
                  "incomplete. Move or rename the file, then start Dorvanik again.")
                   .arg(index, what, failure);
        showResult(tr("Dive index damaged and not rebuilt: %1").arg(failure));
    }
    // Not waited for: the list fills behind it while the user reads.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Dorvanik 1.44"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("damagedIndexBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::logInfoView(QString) {}

void MainWindow::logInfoView_clear() {}

void MainWindow::selectDivelog(QTreeWidgetItem *item, int)
{
    selectDivelog(item);
}

void MainWindow::selectDivelog(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const int key = item->data(0, Qt::UserRole).toInt();
    {
        DivesTable dives(m_databasePath, QStringLiteral("myDivesDB4"));
        RedboxTable files(m_databasePath, QStringLiteral("myRedboxDB4"));
        // A missing row leaves its record cleared: the view then shows an
        // empty dive rather than nothing at all.
        DiveRecord dive;
        RedboxRecord file;
        dives.selectById(key, dive);
        files.selectById(dive.fkRedboxItem, file);
        viewChanged(2);
        if (m_viewDivelog) {
            m_viewDivelog->openDive(file.fileNamePath, dive.idxStart, dive.idxEnd);
            m_viewDivelog->setSeriesVisibility(trackSelection());
            repaint();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("myDivesDB4"));
    QSqlDatabase::removeDatabase(QStringLiteral("myRedboxDB4"));
}

QByteArray MainWindow::trackSelection() const
{
    QByteArray mask;
    if (!m_graphList)
        return mask;
    for (int i = 0; i < m_graphList->count(); ++i) {
        const QListWidgetItem *item = m_graphList->item(i);
        char byte = item->checkState() == Qt::Checked ? 1 : 0;
        if (item->isSelected())
            byte |= 2;
        mask.append(byte);
    }
    return mask;
}

void MainWindow::setTrackSelection(const QByteArray &mask)
{
    if (!m_graphList)
        return;
    // The mask reaches the dive view with the next dive or list change.
    const bool blocked = m_graphList->blockSignals(true);
    int selectedRow = 0;
    for (int i = 0; i < m_graphList->count(); ++i) {
        const char byte = i < mask.size() ? mask.at(i) : 1;
        m_graphList->item(i)->setCheckState((byte & 1) ? Qt::Checked : Qt::Unchecked);
        if (byte & 2)
            selectedRow = i;
    }
    if (m_graphList->count() > 0)
        m_graphList->item(selectedRow)->setSelected(true);
    m_graphList->blockSignals(blocked);
    repaint();
}

void MainWindow::discribeList_itemClicked(QListWidgetItem *)
{
    if (!m_viewDivelog)
        return;
    m_viewDivelog->setSeriesVisibility(trackSelection());
    repaint();
}

void MainWindow::zoomDefault()
{
    if (m_viewDivelog)
        m_viewDivelog->zoomDefault();
}

void MainWindow::copyDivelogFile(QString filename)
{
    const QFileInfo source(filename);
    if (!source.exists())
        return;
    // Never over a log already in the folder.
    const QFileInfo target(QDir(m_diveFolderPath), source.fileName());
    if (target.exists())
        return;
    QFile::copy(source.absoluteFilePath(), target.absoluteFilePath());
    m_scanTask.startScan();
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    // Only firmware packages are taken here; logs go through the dive view.
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        const QFileInfo source(url.toLocalFile());
        if (url.toLocalFile().isEmpty() || !source.exists())
            continue;
        if (source.suffix() != QLatin1String("hvrb"))
            continue;
        ChunkFile package;
        if (package.load(source.absoluteFilePath()) != 0)
            continue;
        if (!package.chunkListText().contains(QLatin1String("FWG2")))
            continue;
        const QFileInfo target(QDir(m_firmwareFolderPath), source.fileName());
        if (target.exists())
            continue;
        QFile::copy(source.absoluteFilePath(), target.absoluteFilePath());
        if (m_firmwareScanTimer && !m_firmwareScanTimer->isActive())
            m_firmwareScanTimer->start(DroppedFirmwareScanDelayMs);
    }
    event->acceptProposedAction();
}

void MainWindow::webSystemReboot()
{
    Q44WebFileHandling web(m_network);
    web.systemReboot();
}

void MainWindow::webSystemPoweroff()
{
    Q44WebFileHandling web(m_network);
    web.systemPoweroff();
}

void MainWindow::webSystemRecovery()
{
    Q44WebFileHandling web(m_network);
    web.systemRecovery();
}

void MainWindow::webSystemInfo()
{
    Q44WebFileHandling web(m_network);
    web.getSystemInfo();
}

void MainWindow::webGetRedboxList()
{
    Q44WebFileHandling web(m_network);
    web.getRedboxList();
}

void MainWindow::webGetRedboxInfo()
{
    Q44WebFileHandling web(m_network);
    web.getRedboxInfo();
}

void MainWindow::sqlRedboxRead()
{
    {
        RedboxTable table(m_databasePath, QStringLiteral("myRedboxDB2"));
        QVector<RedboxRecord> rows;
        table.selectAll(rows);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("myRedboxDB2"));
}

void MainWindow::sqlDiveRead()
{
    {
        DivesTable table(m_databasePath, QStringLiteral("myDivesDB2"));
        QVector<DiveRecord> rows;
        table.selectAll(rows);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("myDivesDB2"));
}
