#pragma once
#include "logview/divegraphwalk.h"
#include "widgets/viewbase.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTabWidget>

#include <memory>

class DiveReadThread;
class QScrollArea;
class QStackedWidget;
class RedboxLogFile;
class mQWidget;
class PreDiveTestWidget;
class vdg_graph;

// The dive view: one opened dive as a dive graph on a tab; takes log files
// dropped onto it.
class viewDivelog : public viewBase
{
    Q_OBJECT
public:
    explicit viewDivelog(QWidget *parent = nullptr);
    ~viewDivelog() override;

    void openDive(const QString &path, int idxStart, int idxEnd);
    void setSeriesVisibility(const QByteArray &mask);
    void zoomDefault();
    void clearTabs();

    // The graph of the open dive, or null.
    vdg_graph *graph() const;

    QStackedWidget *m_stack = nullptr;
    QList<mQWidget *> m_pages;
    QTabWidget m_tabs;
    PreDiveTestWidget *m_preDiveTest = nullptr;

signals:
    void dropedFile(QString filename);
    void sigOpenFile(QString filename);

public slots:
    void tabChanged(int index);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Kept from dive to dive: the reader's event list and the graph's point
    // lists are written again in place instead of allocated and faulted in
    // afresh. Memory of a very long log is let go once it is shown.
    void releaseLargeBuffers();
    std::unique_ptr<RedboxLogFile> m_reader;
    // The dive page's scroll area, kept with the page while it is open: each
    // dive only brings a graph of its own into it.
    QScrollArea *m_scroll = nullptr;
    DiveGraphBuffers m_pointBuffers;
    // Reads a long dive on a thread while it is walked here; the thread is
    // kept from open to open.
    std::unique_ptr<DiveReadThread> m_readAhead;

public:
    // Dives with at least this many events are walked while they are read
    // (if the process may use two cores).
    void setReadAheadMinEvents(int events);
    const DiveReadThread *readAhead() const { return m_readAhead.get(); }
};
