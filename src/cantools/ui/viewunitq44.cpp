#include "cantools/ui/viewunitq44.h"

#include "widgets/flowlayout.h"
#include "widgets/linkstatus.h"
#include "widgets/pngresource.h"
#include "widgets/sharedwidgets.h"
#include "can/canhandler.h"
#include "core/datetime2000.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QTimerEvent>

// The page's pictures live in this library's resource file.
static void initPageResources()
{
    Q_INIT_RESOURCE(q44page);
}

using namespace q44page;

viewUnitQ44::viewUnitQ44(LinkStatus *mainWindow, CanHandler *can, QWidget *parent)
    : viewBase(parent), m_mainWindow(mainWindow), m_can(can)
{
    initPageResources();
    if (m_can)
        connect(m_can, &CanHandler::sigPortStatusText, this, &viewUnitQ44::headerInfo);

    auto *flow = new FlowLayout(-1, -1, -1);
    flow->addWidget(createFrame());
    flow->addWidget(createBoxFirmware());
    const QString version = tr("Version: --");
    createBox(Daxo, tr("DAXO"), QStringLiteral(":/icon_daxo"), 0, 0, version, false, 40, false);
    createBox(Q44, tr("Q44"), QStringLiteral(":/icon_q44"), 70, 90, version, false, 90, false);
    createBox(Kavri, tr("KAVRI"), QStringLiteral(":/icon_system"), 70, 90, version, false, 90, false);
    createBox(Zvk2, tr("ZVK2"), QStringLiteral(":/icon_system"), 70, 90, version, false, 90, false);
    createBox(Display, tr("Display"), QStringLiteral(":/icon_display"), 0, 0, version, false, 40, false);
    createBox(Hud, tr("HUD"), QStringLiteral(":/icon_nc"), 0, 0, version, false, 40, false);
    createBox(Battery, tr("Battery"), QStringLiteral(":/icon_battery_none"), 70, 90, version, true, 90, true);
    createBox(O2Tank, tr("O2 tank"), QStringLiteral(":/icon_tank"), 50, 90, tr("Pressure: --"), true, 90, true);
    createBox(DiluentTank, tr("Diluent tank"), QStringLiteral(":/icon_tank"), 50, 90, tr("Pressure: --"), true, 90,
              true);
    createBox(Snib0, tr("SNIB0"), QStringLiteral(":/icon_snib"), 0, 0, version, false, 40, false);
    createBox(Snib1, tr("SNIB1"), QStringLiteral(":/icon_snib"), 0, 0, version, false, 40, false);
    m_boxes[Battery].picture = 0;
    m_boxes[Hud].picture = 0;
    for (BoxId id : {Daxo, Q44, Kavri, Zvk2, Display, Hud, Battery, O2Tank, DiluentTank, Snib0, Snib1})
        flow->addWidget(m_boxes[id].box);
    setScrolledLayout(flow);

    updateButtonsStatus(false);
    m_frame->setEnabled(!(m_mainWindow && m_mainWindow->isBtConnected()));
    m_refreshTimer = startTimer(RefreshMs, Qt::CoarseTimer);
}

viewUnitQ44::~viewUnitQ44()
{
    if (m_refreshTimer)
        killTimer(m_refreshTimer);
}

QWidget *viewUnitQ44::createFrame()
{
    m_frame = new QWidget;
    const QPixmap symbol =
        pngPixmap(QStringLiteral(":/can_sym_bw")).scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const LinkControls c = addLinkControls(m_frame, symbol, tr("Open"), tr("Close"));
    m_buttonConnect = c.open;
    m_buttonClose = c.close;
    m_header = c.header;
    connect(m_buttonConnect, &QPushButton::clicked, this, &viewUnitQ44::on_buttonConnect);
    connect(m_buttonClose, &QPushButton::clicked, this, &viewUnitQ44::on_buttonDiconnect);
    headerInfo(tr("Ready.."));
    return m_frame;
}

QGroupBox *viewUnitQ44::createBoxFirmware()
{
    auto *box = new QGroupBox(tr("Firmware available"));
    auto *grid = new QGridLayout(box);
    m_zvkVersion = new mQLabel(box);
    m_q44Version = new mQLabel(box);
    grid->addWidget(m_zvkVersion, 0, 1, Qt::AlignVCenter);
    grid->addWidget(m_q44Version, 1, 1, Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);
    box->setMinimumWidth(330);
    setFittedLabelText(m_zvkVersion, tr("--"));
    m_q44Version->setEnabled(false);
    return box;
}

void viewUnitQ44::createBox(BoxId id, const QString &title, const QString &picture, int iconWidth, int iconHeight,
                            const QString &text, bool top, int textHeight, bool withBar)
{
    UnitBox &u = m_boxes[id];
    u.box = new QGroupBox(title);
    auto *grid = new QGridLayout(u.box);
    u.icon = new QLabel(u.box);
    u.pendingPicture = picture;
    u.icon->setAlignment(Qt::AlignCenter);
    if (iconWidth > 0)
        u.icon->setMinimumSize(iconWidth, iconHeight);
    u.text = new mQLabel(u.box);
    setFittedLabelText(u.text, text);
    u.text->setAlignment(Qt::AlignLeft | (top ? Qt::AlignTop : Qt::AlignVCenter));
    u.text->setMinimumHeight(textHeight);
    grid->addWidget(u.icon, 0, 0, withBar ? 2 : 1, 1, Qt::AlignCenter);
    grid->addWidget(u.text, 0, 1);
    if (withBar)
        u.bar = addUnitBoxBar(u.box, grid);
    grid->setColumnStretch(1, 1);
    u.box->setMinimumWidth(330);
    u.box->hide();
}

Q44PageInputs viewUnitQ44::inputs() const
{
    Q44PageInputs in;
    if (m_can) {
        in.store = m_can;
        in.kavriRegisters = &m_can->m_reg_kavri;
        in.zvk2Registers = &m_can->m_reg_zvk2;
    }
    in.availableVersion = m_fwVersionAvailable;
    in.metric = m_metric;
    in.now = DateTime2000::nowSeconds();
    return in;
}

void viewUnitQ44::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_refreshTimer && !m_busy)
        refresh();
}

void viewUnitQ44::updateTimeout()
{
    if (!m_busy)
        refresh();
}

void viewUnitQ44::refresh()
{
    m_busy = true;
    // The CAN controls are locked while the Bluetooth link is up.
    m_frame->setEnabled(!(m_mainWindow && m_mainWindow->isBtConnected()));
    const Q44PageInputs in = inputs();
    for (BoxId id : {Q44, Kavri, Zvk2, O2Tank, DiluentTank, Battery, Hud, Display, Snib0, Snib1, Daxo})
        apply(id, build(id, in));
    ++m_refreshCount;
    m_busy = false;
}

void viewUnitQ44::apply(BoxId id, const Q44Box &b)
{
    UnitBox &u = m_boxes[id];
    if (!u.box)
        return;
    // First the box's own picture, so the battery and HUD pictures chosen
    // below are the ones that stay.
    if (b.visible)
        showPendingPicture(u);
    if (id == Battery) {
        setBatteryIcon(b.picture);
    } else if (id == Hud && b.picture >= 0 && b.picture != u.picture) {
        showChosenPicture(u, b.picture, hudPicture(b.picture));
    }
    if (u.bar) {
        if (b.barVisible) {
            u.bar->setRange(0, b.barMaximum);
            u.bar->setValue(b.barValue);
        } else {
            u.bar->setRange(0, 0);
            u.bar->setValue(0);
        }
        u.bar->setVisible(b.barVisible);
    }
    if (b.setText) {
        u.text->setTextFormat(b.richText ? Qt::RichText : Qt::PlainText);
        setFittedLabelText(u.text, b.text);
    }
    u.box->setVisible(b.visible);
}

void viewUnitQ44::setBatteryIcon(int index)
{
    showBatteryPicture(m_boxes[Battery], index);
}

void viewUnitQ44::updateButtonsStatus(bool connected)
{
    m_buttonConnect->setEnabled(!connected);
    m_buttonClose->setEnabled(connected);
    repaint();
}

void viewUnitQ44::on_buttonConnect()
{
    m_buttonConnect->setEnabled(false);
    headerInfo(tr("Try to open port..."));
    if (m_can)
        m_can->openPort();
    // The adapter tells how the opening went through its status text only.
    updateButtonsStatus(true);
}

void viewUnitQ44::on_buttonDiconnect()
{
    m_buttonClose->setEnabled(false);
    headerInfoAppend(tr(" : User try to close..."));
    if (m_can)
        m_can->closePort();
    updateButtonsStatus(false);
}

void viewUnitQ44::headerInfo(QString txt)
{
    setFittedLabelText(m_header, tr("Status: ") + txt);
}

void viewUnitQ44::headerInfoAppend(QString txt)
{
    setFittedLabelText(m_header, m_header->text().trimmed() + tr(" ") + txt);
}

void viewUnitQ44::updateZvkFirmwareVersionInfo(uint fwver)
{
    m_fwVersionAvailable = uint16_t(fwver & 0xFFFF);
    setFittedLabelText(m_zvkVersion, packageLine(fwver & 0xFFFF));
}

void viewUnitQ44::updateQ44FirmwareVersionInfo(uint fwver)
{
    m_q44VersionAvailable = fwver & 0xFFFFFF;
    setFittedLabelText(m_q44Version, q44ImageLine(fwver));
    m_q44Version->setEnabled(m_q44VersionAvailable != 0);
}

QString viewUnitQ44::charger_state_txt(int state)
{
    return chargerStateText(state);
}

QString viewUnitQ44::usb_state_txt(int state)
{
    return usbStateText(state);
}

QString viewUnitQ44::charger_flag_txt(uint8_t state)
{
    return chargerFlagText(state);
}
