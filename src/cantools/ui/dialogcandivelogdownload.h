#pragma once
#include "app/widgets/notavailabledialog.h"

class CanHandler;

// Stand-in until the unit tool is built: says that it is not available yet,
// and keeps what its caller handed it, so the launcher can be checked.
class DialogCanDivelogDownload : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogCanDivelogDownload(CanHandler *can, bool q44, quint32 serial, quint8 node, const QString &logFolder, QWidget *parent = nullptr);

    // Constructor arguments as given.
    CanHandler *m_can;
    bool m_q44;
    quint32 m_serial;
    quint8 m_node;
    QString m_logFolder;
    // The summary a finished run leaves; a test sets it.
    QString m_resultText;
};
