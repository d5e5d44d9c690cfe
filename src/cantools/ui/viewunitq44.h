#pragma once
#include "app/widgets/viewbase.h"

#include <QTimer>

class CanHandler;
class LinkStatus;
class QLabel;
class QPushButton;

// The CAN status page as far as it exists yet: the port's open and close
// buttons, locked while the Bluetooth link is up, and the firmware versions
// the firmware folder offers.
class viewUnitQ44 : public viewBase
{
    Q_OBJECT
public:
    viewUnitQ44(LinkStatus *mainWindow, CanHandler *can, QWidget *parent = nullptr);

    static QString q44VersionText(uint fwver);
    static QString zvkVersionText(uint fwver);

    uint m_q44VersionAvailable = 0;
    uint m_zvkVersionAvailable = 0;

    QLabel *m_header = nullptr;
    QLabel *m_q44Version = nullptr;
    QLabel *m_zvkVersion = nullptr;
    QPushButton *m_buttonConnect = nullptr;
    QPushButton *m_buttonClose = nullptr;

public slots:
    void on_buttonConnect();
    void on_buttonClose();
    void updateQ44FirmwareVersionInfo(uint fwver);
    void updateZvkFirmwareVersionInfo(uint fwver);
    void updateButtons();

private:
    LinkStatus *m_mainWindow;
    CanHandler *m_can;
    QTimer m_refresh;
};
