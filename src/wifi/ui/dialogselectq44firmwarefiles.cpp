#include "wifi/ui/dialogselectq44firmwarefiles.h"

DialogSelectQ44FirmwareFiles::DialogSelectQ44FirmwareFiles(QString *mainImagePath, QString *packagePath,
                                                           QWidget *parent)
    : NotAvailableDialog(tr("Q44 update"), parent),
      m_mainImagePath(mainImagePath ? *mainImagePath : QString()),
      m_packagePath(packagePath ? *packagePath : QString())
{
}
