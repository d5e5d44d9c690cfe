#include "logview/ui/viewdivelog.h"

#include "logview/divereadthread.h"
#include "widgets/sharedwidgets.h"
#include "logview/ui/predivetestwidget.h"
#include "logview/ui/vdg_graph.h"
#include "formats/redboxlogfile.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

viewDivelog::viewDivelog(QWidget *parent)
    : viewBase(parent)
{
    m_stack = new QStackedWidget(this);
    m_tabs.setTabPosition(QTabWidget::South);
    m_tabs.setTabsClosable(false);
    m_stack->addWidget(&m_tabs);
    setAcceptDrops(true);
    // The stacked layout moves onto the view, and with it the tab widget,
    // which then fills the whole view.
    setLayout(m_stack->layout());
}

viewDivelog::~viewDivelog()
{
    clearTabs();
    // The tab widget is a member: take it off the layout's widget tree before
    // the QWidget part would delete it as a child.
    m_tabs.setParent(nullptr);
}

vdg_graph *viewDivelog::graph() const
{
    return m_pages.isEmpty() ? nullptr : static_cast<vdg_graph *>(m_pages.first()->m_content);
}

void viewDivelog::clearTabs()
{
    m_stack->setCurrentIndex(0);
    m_tabs.clear();
    while (!m_pages.isEmpty())
        delete m_pages.takeFirst();
    m_scroll = nullptr;
    delete m_preDiveTest;
    m_preDiveTest = nullptr;
}

void viewDivelog::openDive(const QString &path, int idxStart, int idxEnd)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_stack->setCurrentIndex(0);
    // The page, its tab and the pre-dive test widget stay from dive to dive;
    // the graph is new for each, so nothing of the last dive's zoom, marker
    // or cursor carries over. The old one goes first: its point lists are
    // then free for the walk to write over.
    if (m_scroll)
        delete m_scroll->takeWidget();
    if (!m_reader)
        m_reader = std::make_unique<RedboxLogFile>();
    if (!m_readAhead)
        m_readAhead = std::make_unique<DiveReadThread>();
    m_readAhead->prepareGraph(idxStart, idxEnd, &m_pointBuffers);
    if (m_preDiveTest)
        m_preDiveTest->load(path, m_readAhead.get());
    else
        m_preDiveTest = new PreDiveTestWidget(path, m_reader.get(), nullptr, m_readAhead.get());

    mQWidget *page = m_pages.isEmpty() ? nullptr : m_pages.first();
    if (!page) {
        page = new mQWidget;
        auto *layout = new QVBoxLayout;
        layout->setContentsMargins(0, 0, 0, 0);
        m_scroll = new QScrollArea;
        m_scroll->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_scroll);
        page->setLayout(layout);
    }
    auto *g = new vdg_graph;
    page->m_content = g;
    g->setMinimumSize(100, 100);
    m_scroll->setWidget(g);

    if (m_readAhead->hasWalk())
        g->showDive(m_readAhead->takeWalk());
    else
        g->setDive(&m_preDiveTest->m_log->events(), idxStart, idxEnd, m_preDiveTest->m_summary, &m_pointBuffers);
    releaseLargeBuffers();

    g->resize(g->width(), std::max(height() - 45, 100));
    page->update();
    g->resize(std::max(width() - 30, 100), g->height());
    page->update();

    if (m_pages.isEmpty()) {
        m_pages.append(page);
        m_tabs.addTab(page, tr("Dive"));
    }
    m_tabs.setCurrentWidget(page);
    QApplication::restoreOverrideCursor();
}

void viewDivelog::setReadAheadMinEvents(int events)
{
    if (!m_readAhead)
        m_readAhead = std::make_unique<DiveReadThread>();
    m_readAhead->setMinEvents(events);
}

void viewDivelog::releaseLargeBuffers()
{
    // 32 MiB of events or of points: a dive of days at one sample a second
    // fits; a log far longer than any dive is not held on to.
    constexpr int KeepEvents = 1 << 21;
    constexpr int KeepPoints = 1 << 21;
    if (m_reader && m_reader->events().capacity() > KeepEvents)
        m_reader->clear();
    int points = 0;
    for (const QVector<QPointF> &p : m_pointBuffers.points)
        points += p.capacity();
    if (points > KeepPoints)
        m_pointBuffers = DiveGraphBuffers();
}

void viewDivelog::setSeriesVisibility(const QByteArray &mask)
{
    for (mQWidget *page : qAsConst(m_pages))
        if (auto *g = static_cast<vdg_graph *>(page->m_content))
            g->setSeriesVisibility(mask);
}

void viewDivelog::zoomDefault()
{
    int index = std::max(std::min(m_tabs.currentIndex(), int(m_pages.size()) - 1), 0);
    if (index >= m_pages.size())
        return;
    auto *g = static_cast<vdg_graph *>(m_pages.at(index)->m_content);
    if (!g)
        return;
    g->setStart(g->m_dataStart);
    g->setEnd(g->m_dataEnd);
    g->update();
}

void viewDivelog::tabChanged(int) {}

void viewDivelog::wheelEvent(QWheelEvent *) {}

void viewDivelog::keyPressEvent(QKeyEvent *event)
{
    QWidget::keyPressEvent(event);
}

void viewDivelog::resizeEvent(QResizeEvent *event)
{
    for (mQWidget *page : qAsConst(m_pages)) {
        if (page->m_content)
            page->m_content->resize(std::max(event->size().width() - 30, 100),
                                    std::max(event->size().height() - 45, 100));
        page->update();
    }
    viewBase::resizeEvent(event);
}

void viewDivelog::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void viewDivelog::dropEvent(QDropEvent *event)
{
    if (event->mimeData()->hasUrls()) {
        for (const QUrl &url : event->mimeData()->urls()) {
            const QString local = url.toLocalFile();
            if (local.isEmpty())
                continue;
            const QFileInfo info(local);
            if (info.exists() && info.suffix() == QLatin1String("hvrb")) {
                emit dropedFile(info.absoluteFilePath());
                emit sigOpenFile(info.absoluteFilePath());
            }
        }
    }
    event->acceptProposedAction();
}
