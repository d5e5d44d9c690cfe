#pragma once
#include "app/widgets/viewbase.h"

#include <QString>

class QLabel;

// The dive view's place in the main window until the dive view itself is
// built: takes dropped log files and hands their paths on.
class viewDivelog : public viewBase
{
    Q_OBJECT
public:
    explicit viewDivelog(QWidget *parent = nullptr);

signals:
    void dropedFile(QString filename);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QLabel *m_label = nullptr;
};
