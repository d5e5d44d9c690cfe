#pragma once
#include "app/widgets/notavailabledialog.h"

class CanHandler;

// Stand-in until the unit tool is built: says that it is not available yet,
// and keeps what its caller handed it, so the launcher can be checked.
class DialogIpFirmwareDownload : public NotAvailableDialog
{
    Q_OBJECT
public:
    DialogIpFirmwareDownload(QWidget *parent, const QString &mainImagePath, const QString &packagePath, CanHandler *can);

    QString m_mainImagePath;
    QString m_packagePath;
    CanHandler *m_can;
};
