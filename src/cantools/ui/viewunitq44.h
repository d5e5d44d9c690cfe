#pragma once
#include "widgets/sharedwidgets.h"
#include "widgets/viewbase.h"
#include "cantools/q44statusboxes.h"
#include "cantools/ui/unitboxwidgets.h"

#include <QPushButton>
#include <QString>
#include <cstdint>

class CanHandler;
class LinkStatus;
class QGroupBox;
class QLabel;
class QProgressBar;
class QTimerEvent;

// Page 1 of the main window: the CAN connect controls with the adapter's
// status line, the newest firmware in the data folder, and one box per unit
// seen on the CAN bus. Every 200 ms the boxes are rebuilt from the CAN
// object's stored messages and the backpack caches (q44page builders) and a
// box shows only while it has something to show. The page never sends.
class viewUnitQ44 : public viewBase
{
    Q_OBJECT
public:
    static constexpr int RefreshMs = 200;

    using UnitBox = UnitBoxWidgets;

    viewUnitQ44(LinkStatus *mainWindow, CanHandler *can, QWidget *parent = nullptr);
    ~viewUnitQ44() override;

    // What the next refresh reads.
    Q44PageInputs inputs() const;
    void refresh();
    void setBatteryIcon(int index);
    const UnitBox &unitBox(q44page::BoxId id) const { return m_boxes[id]; }
    QWidget *frame() const { return m_frame; }
    int refreshCount() const { return m_refreshCount; }

    // Available versions: the backpack package (the boxes compare against
    // it) and the Q44 image (shown only).
    uint16_t m_fwVersionAvailable = 0;
    uint m_q44VersionAvailable = 0;

    QPushButton *m_buttonConnect = nullptr;
    QPushButton *m_buttonClose = nullptr;
    mQLabel *m_header = nullptr;
    mQLabel *m_zvkVersion = nullptr;
    mQLabel *m_q44Version = nullptr;

public slots:
    void updateTimeout();
    void updateButtonsStatus(bool connected);
    void on_buttonConnect();
    void on_buttonDiconnect();
    void headerInfo(QString txt);
    void headerInfoAppend(QString txt);
    void updateZvkFirmwareVersionInfo(uint fwver);
    void updateQ44FirmwareVersionInfo(uint fwver);
    QString charger_state_txt(int state);
    QString usb_state_txt(int state);
    QString charger_flag_txt(uint8_t state);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QWidget *createFrame();
    QGroupBox *createBoxFirmware();
    void createBox(q44page::BoxId id, const QString &title, const QString &picture, int iconWidth,
                   int iconHeight, const QString &text, bool top, int textHeight, bool withBar);
    void apply(q44page::BoxId id, const Q44Box &b);

    LinkStatus *m_mainWindow;
    CanHandler *m_can;
    bool m_busy = false;
    QWidget *m_frame = nullptr;
    UnitBox m_boxes[q44page::BoxCount];
    int m_refreshTimer = 0;
    int m_refreshCount = 0;
};
