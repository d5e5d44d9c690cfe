#pragma once
#include "widgets/sharedwidgets.h"
#include "widgets/viewbase.h"
#include "bluetooth/btinfo.h"
#include "bluetooth/kavristatusboxes.h"
#include "bluetooth/unitsettingsrecord.h"
#include "cantools/ui/unitboxwidgets.h"

#include <QPushButton>
#include <QString>
#include <cstdint>

class BtHandler;
class LinkStatus;
class QGroupBox;
class QLabel;
class QProgressBar;
class QTimerEvent;

// Page 0 of the main window: the Bluetooth connect controls with the port
// thread's status line, the newest backpack firmware on the PC, and one box
// per unit of the Kavri rebreather on the other end of the link. Every
// 200 ms, and whenever the link reports news, the page copies the link's
// snapshot, settings record and service date and rebuilds the boxes from the
// copies (kavripage builders); a box shows only while it has something to
// show. The page never talks to the unit itself.
class viewUnitKavri : public viewBase
{
    Q_OBJECT
public:
    static constexpr int RefreshMs = 200;

    using UnitBox = UnitBoxWidgets;

    viewUnitKavri(LinkStatus *mainWindow, BtHandler *bt, QWidget *parent = nullptr);
    ~viewUnitKavri() override;

    // What the next refresh reads, from the copies the last one took.
    KavriPageInputs inputs() const;
    void refresh();
    void setBatteryIcon(int index);
    const UnitBox &unitBox(kavripage::BoxId id) const { return m_boxes[id]; }
    QWidget *frame() const { return m_frame; }
    int refreshCount() const { return m_refreshCount; }
    const KavriTanks &tanks() const { return m_tanks; }

    BtInfo m_info;
    UnitSettingsRecord m_settings;
    m_uint m_serviceDate{0, 0, 0};
    uint16_t m_fwVersionAvailable = 0;

    QPushButton *m_buttonConnect = nullptr;
    QPushButton *m_buttonClose = nullptr;
    mQLabel *m_header = nullptr;
    mQLabel *m_fwVersion = nullptr;

public slots:
    void updateTimeout();
    void updateButtonsStatus(bool connected);
    void on_buttonConnect();
    void on_buttonDiconnect();
    void headerInfo(QString txt);
    void headerInfoAppend(QString txt);
    void updateFirmwareVersionInfo(uint fwver);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QWidget *createFrame();
    QGroupBox *createBoxFirmware();
    void createBox(kavripage::BoxId id, const QString &title, const QString &picture, int iconWidth,
                   int iconHeight, const QString &text, bool bottom, int textHeight, bool withBar);
    void apply(kavripage::BoxId id, const KavriBox &b);

    LinkStatus *m_mainWindow;
    BtHandler *m_bt;
    KavriTanks m_tanks;
    bool m_busy = false;
    QWidget *m_frame = nullptr;
    UnitBox m_boxes[kavripage::BoxCount];
    int m_refreshTimer = 0;
    int m_refreshCount = 0;
};
