#pragma once
#include "app/widgets/notavailabledialog.h"

class CanHandler;

// Stand-in until the unit tool is built: says that it is not available yet.
class DialogCanDivelogDownload : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogCanDivelogDownload(CanHandler *can, bool q44, quint32 serial, quint8 node, const QString &logFolder, QWidget *parent = nullptr);

    QString m_resultText;
};
