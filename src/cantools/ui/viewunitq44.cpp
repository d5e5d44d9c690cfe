#include "cantools/ui/viewunitq44.h"

#include "app/widgets/flowlayout.h"
#include "app/widgets/linkstatus.h"
#include "can/canhandler.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

viewUnitQ44::viewUnitQ44(LinkStatus *mainWindow, CanHandler *can, QWidget *parent)
    : viewBase(parent), m_mainWindow(mainWindow), m_can(can)
{
    auto *flow = new FlowLayout(-1, -1, -1);
    auto *box = new QGroupBox(tr("CAN port"));
    auto *v = new QVBoxLayout(box);
    m_header = new QLabel(tr("Port closed"), box);
    m_buttonConnect = new QPushButton(tr("Open"), box);
    m_buttonClose = new QPushButton(tr("Close"), box);
    m_q44Version = new QLabel(q44VersionText(0), box);
    m_zvkVersion = new QLabel(zvkVersionText(0), box);
    for (QWidget *w : {static_cast<QWidget *>(m_header), static_cast<QWidget *>(m_buttonConnect),
                       static_cast<QWidget *>(m_buttonClose), static_cast<QWidget *>(m_q44Version),
                       static_cast<QWidget *>(m_zvkVersion)})
        v->addWidget(w);
    flow->addWidget(box);
    setLayout(flow);

    connect(m_buttonConnect, &QPushButton::clicked, this, &viewUnitQ44::on_buttonConnect);
    connect(m_buttonClose, &QPushButton::clicked, this, &viewUnitQ44::on_buttonClose);
    // The page shows stored state on its own beat, not per frame.
    connect(&m_refresh, &QTimer::timeout, this, &viewUnitQ44::updateButtons);
    m_refresh.start(500);
    updateButtons();
}

QString viewUnitQ44::q44VersionText(uint fwver)
{
    fwver &= 0xFFFFFF;
    if (fwver == 0)
        return QStringLiteral("--");
    QString t = QString::asprintf("Q44 version available : v%d.%d", int(fwver >> 16), int((fwver >> 8) & 0xFF));
    if (fwver & 0xFF)
        t += QString::asprintf(".%d", int(fwver & 0xFF));
    return t;
}

QString viewUnitQ44::zvkVersionText(uint fwver)
{
    fwver &= 0xFFFF;
    if (fwver == 0)
        return QStringLiteral("--");
    return QString::asprintf("Firmware version available : v%X.%02X", fwver >> 8, fwver & 0xFF);
}

void viewUnitQ44::on_buttonConnect()
{
    m_buttonConnect->setEnabled(false);
    m_header->setText(tr("Try to open port..."));
    m_can->openPort();
    updateButtons();
}

void viewUnitQ44::on_buttonClose()
{
    m_can->closePort();
    m_header->setText(tr("Port closed"));
    updateButtons();
}

void viewUnitQ44::updateQ44FirmwareVersionInfo(uint fwver)
{
    m_q44VersionAvailable = fwver & 0xFFFFFF;
    m_q44Version->setText(q44VersionText(fwver));
}

void viewUnitQ44::updateZvkFirmwareVersionInfo(uint fwver)
{
    m_zvkVersionAvailable = fwver & 0xFFFF;
    m_zvkVersion->setText(zvkVersionText(fwver));
}

void viewUnitQ44::updateButtons()
{
    const bool btUp = m_mainWindow && m_mainWindow->isBtConnected();
    const bool open = m_can->isOpen();
    const bool adapter = !m_can->noAdapter();
    m_buttonConnect->setEnabled(!btUp && !adapter);
    m_buttonClose->setEnabled(adapter);
    if (open)
        m_header->setText(tr("Port open: %1").arg(m_can->m_port_settings.m_port_name));
}
