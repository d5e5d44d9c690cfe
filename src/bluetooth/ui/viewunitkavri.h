#pragma once
#include "app/widgets/viewbase.h"

#include <QTimer>

class BtHandler;
class LinkStatus;
class QLabel;
class QPushButton;

// The Bluetooth status page as far as it exists yet: the connect control,
// locked while the CAN port is open, and the firmware version the firmware
// folder offers.
class viewUnitKavri : public viewBase
{
    Q_OBJECT
public:
    viewUnitKavri(LinkStatus *mainWindow, BtHandler *bt, QWidget *parent = nullptr);

    static QString versionText(uint fwver);

    uint m_fwVersionAvailable = 0;
    QLabel *m_header = nullptr;
    QLabel *m_fwVersion = nullptr;
    QPushButton *m_buttonConnect = nullptr;

public slots:
    void on_buttonConnect();
    void updateFirmwareVersionInfo(uint fwver);
    void updateButtons();

private:
    LinkStatus *m_mainWindow;
    BtHandler *m_bt;
    QTimer m_refresh;
};
