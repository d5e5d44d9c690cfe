#include "logview/ui/viewdivelog.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

viewDivelog::viewDivelog(QWidget *parent)
    : viewBase(parent)
{
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(tr("Dive log graph"), this);
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
    setAcceptDrops(true);
}

void viewDivelog::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void viewDivelog::dropEvent(QDropEvent *event)
{
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            emit dropedFile(url.toLocalFile());
    }
    event->acceptProposedAction();
}
