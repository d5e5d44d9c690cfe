#include "app/q44updaterunner.h"

#include "cantools/ui/dialogcanfirmwaredownload.h"

QString runCanFirmwareDialog(QWidget *parent, CanHandler *can, const QString &package)
{
    DialogCanFirmwareDownload dialog(can, parent);
    dialog.m_packagePath = package;
    dialog.forced_cmd = 0;
    dialog.exec();
    return dialog.m_resultText;
}
