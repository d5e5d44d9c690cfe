#include "bluetooth/ui/viewunitkavri.h"

#include "widgets/flowlayout.h"
#include "widgets/linkstatus.h"
#include "widgets/pngresource.h"
#include "bluetooth/bthandler.h"
#include "core/datetime2000.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QTimerEvent>

// The unit pictures are shared with the Q44 page and live in its library.
static void initPageResources()
{
    static bool done = false;
    if (!done) {
        done = true;
        Q_INIT_RESOURCE(q44page);
    }
}

using namespace kavripage;

viewUnitKavri::viewUnitKavri(LinkStatus *mainWindow, BtHandler *bt, QWidget *parent)
    : viewBase(parent), m_mainWindow(mainWindow), m_bt(bt)
{
    initPageResources();
    if (m_bt) {
        connect(&m_bt->m_port, &TSerialPort::sigPortStatusText, this, &viewUnitKavri::headerInfo);
        connect(&m_bt->m_infoTask, &BtInfoTask::sig_userListUpdated, this, &viewUnitKavri::updateTimeout);
        connect(&m_bt->m_infoTask, &BtInfoTask::eventUpdateAll, this, &viewUnitKavri::updateTimeout);
        connect(&m_bt->m_infoParser, &BtInfoParser::eventUpdateVersion, this, &viewUnitKavri::updateTimeout);
        connect(&m_bt->m_infoParser, &BtInfoParser::eventUpdateClear, this, &viewUnitKavri::updateTimeout);
    }

    auto *flow = new FlowLayout(-1, -1, -1);
    flow->addWidget(createFrame());
    flow->addWidget(createBoxFirmware());
    const QString version = tr("Version: --");
    createBox(Q44, tr("Q44"), QStringLiteral(":/icon_q44"), 70, 90, version, false, 90, false);
    createBox(Kavri, tr("KAVRI"), QStringLiteral(":/icon_system"), 70, 90, version, false, 90, false);
    createBox(Zvk2, tr("ZVK2"), QStringLiteral(":/icon_system"), 70, 90, version, false, 90, false);
    createBox(Display, tr("Display"), QStringLiteral(":/icon_display"), 0, 0, version, false, 40, false);
    createBox(Hud, tr("HUD"), QStringLiteral(":/icon_nc"), 0, 0, version, false, 40, false);
    createBox(Battery, tr("Battery"), QStringLiteral(":/icon_battery_none"), 70, 90, version, true, 90, true);
    createBox(O2Tank, tr("O2 tank"), QStringLiteral(":/icon_tank"), 50, 90, tr("Pressure: --"), true, 90, true);
    createBox(DiluentTank, tr("Diluent tank"), QStringLiteral(":/icon_tank"), 50, 90, tr("Pressure: --"), true, 90,
              true);
    createBox(Snib, tr("SNIB"), QString(), 0, 0, version, false, 40, false);
    m_boxes[Battery].picture = 0;
    for (BoxId id : {Q44, Kavri, Zvk2, Display, Hud, Battery, O2Tank, DiluentTank, Snib})
        flow->addWidget(m_boxes[id].box);
    setScrolledLayout(flow);

    updateButtonsStatus(false);
    m_frame->setEnabled(!(m_mainWindow && m_mainWindow->isCanOpen()));
    m_refreshTimer = startTimer(RefreshMs, Qt::CoarseTimer);
}

viewUnitKavri::~viewUnitKavri()
{
    if (m_refreshTimer)
        killTimer(m_refreshTimer);
}

QWidget *viewUnitKavri::createFrame()
{
    m_frame = new QWidget;
    const QPixmap symbol =
        pngPixmap(QStringLiteral(":/icon_bluetooth")).scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const LinkControls c = addLinkControls(m_frame, symbol, tr("Open"), tr("Close"));
    m_buttonConnect = c.open;
    m_buttonClose = c.close;
    m_header = c.header;
    connect(m_buttonConnect, &QPushButton::clicked, this, &viewUnitKavri::on_buttonConnect);
    connect(m_buttonClose, &QPushButton::clicked, this, &viewUnitKavri::on_buttonDiconnect);
    headerInfo(tr("Ready.."));
    return m_frame;
}

QGroupBox *viewUnitKavri::createBoxFirmware()
{
    auto *box = new QGroupBox(tr("Firmware available"));
    auto *grid = new QGridLayout(box);
    m_fwVersion = new mQLabel(box);
    grid->addWidget(m_fwVersion, 0, 1, Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);
    box->setMinimumWidth(330);
    setFittedLabelText(m_fwVersion, tr("--"));
    return box;
}

void viewUnitKavri::createBox(BoxId id, const QString &title, const QString &picture, int iconWidth, int iconHeight,
                              const QString &text, bool bottom, int textHeight, bool withBar)
{
    UnitBox &u = m_boxes[id];
    u.box = new QGroupBox(title);
    auto *grid = new QGridLayout(u.box);
    if (!picture.isEmpty()) {
        u.icon = new QLabel(u.box);
        u.pendingPicture = picture;
        u.icon->setAlignment(Qt::AlignCenter);
        if (iconWidth > 0)
            u.icon->setMinimumSize(iconWidth, iconHeight);
        grid->addWidget(u.icon, 0, 0, withBar ? 2 : 1, 1, Qt::AlignCenter);
    }
    u.text = new mQLabel(u.box);
    setFittedLabelText(u.text, text);
    u.text->setMinimumHeight(textHeight);
    grid->addWidget(u.text, 0, 1, Qt::AlignLeft | (bottom ? Qt::AlignBottom : Qt::AlignVCenter));
    if (withBar)
        u.bar = addUnitBoxBar(u.box, grid);
    grid->setColumnStretch(1, 1);
    u.box->setMinimumWidth(330);
    u.box->hide();
}

KavriPageInputs viewUnitKavri::inputs() const
{
    KavriPageInputs in;
    in.info = m_info;
    in.tanks = m_tanks;
    in.serviceDate = m_serviceDate;
    in.availableVersion = m_fwVersionAvailable;
    in.metric = m_metric;
    in.now = DateTime2000::nowSeconds();
    return in;
}

void viewUnitKavri::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_refreshTimer && !m_busy)
        refresh();
}

void viewUnitKavri::updateTimeout()
{
    if (!m_busy)
        refresh();
}

void viewUnitKavri::refresh()
{
    m_busy = true;
    // The Bluetooth controls are locked while the CAN port is open.
    m_frame->setEnabled(!(m_mainWindow && m_mainWindow->isCanOpen()));
    if (m_bt) {
        m_bt->getBtInfo(m_info);
        m_bt->getUserSettings(m_settings);
        m_serviceDate = m_bt->getServiceDate();
    }
    m_tanks.update(m_settings);
    const KavriPageInputs in = inputs();
    for (BoxId id : {Q44, Kavri, Zvk2, O2Tank, DiluentTank, Battery, Hud, Display, Snib})
        apply(id, build(id, in));
    ++m_refreshCount;
    m_busy = false;
}

void viewUnitKavri::apply(BoxId id, const KavriBox &b)
{
    UnitBox &u = m_boxes[id];
    if (!u.box)
        return;
    // First the box's own picture, so the battery and mouthpiece pictures
    // chosen below are the ones that stay.
    if (b.visible)
        showPendingPicture(u);
    if (id == Battery) {
        setBatteryIcon(b.picture);
    } else if (id == Hud && b.picture >= 0 && b.picture != u.picture && u.icon) {
        // Loading the same picture again would only cost a relayout.
        showChosenPicture(u, b.picture, mouthpiecePicture(b.picture));
    }
    if (u.bar) {
        // A bar repaints on every setRange, changed or not.
        const int maximum = b.barVisible ? b.barMaximum : 0;
        if (u.bar->minimum() != 0 || u.bar->maximum() != maximum)
            u.bar->setRange(0, maximum);
        u.bar->setValue(b.barVisible ? b.barValue : 0);
        u.bar->setVisible(b.barVisible);
    }
    if (b.setText) {
        u.text->setTextFormat(b.richText ? Qt::RichText : Qt::PlainText);
        setFittedLabelText(u.text, b.text);
    }
    u.box->setVisible(b.visible);
}

void viewUnitKavri::setBatteryIcon(int index)
{
    showBatteryPicture(m_boxes[Battery], index);
}

void viewUnitKavri::updateButtonsStatus(bool connected)
{
    m_buttonConnect->setEnabled(!connected);
    m_buttonClose->setEnabled(connected);
    update();
}

void viewUnitKavri::on_buttonConnect()
{
    m_buttonConnect->setEnabled(false);
    headerInfo(tr("Try to open port..."));
    if (m_bt)
        m_bt->openPort();
    updateButtonsStatus(true);
}

void viewUnitKavri::on_buttonDiconnect()
{
    m_buttonClose->setEnabled(false);
    headerInfoAppend(tr(" : User try to close..."));
    if (m_bt)
        m_bt->closePort();
    updateButtonsStatus(false);
}

void viewUnitKavri::headerInfo(QString txt)
{
    setFittedLabelText(m_header, tr("Status: ") + txt);
}

void viewUnitKavri::headerInfoAppend(QString txt)
{
    setFittedLabelText(m_header, m_header->text().trimmed() + QStringLiteral(" ") + txt);
}

void viewUnitKavri::updateFirmwareVersionInfo(uint fwver)
{
    m_fwVersionAvailable = uint16_t(fwver & 0xFFFF);
    setFittedLabelText(m_fwVersion, packageLine(fwver & 0xFFFF));
}
