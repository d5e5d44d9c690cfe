#include "bluetooth/ui/viewunitkavri.h"

#include "app/widgets/flowlayout.h"
#include "app/widgets/linkstatus.h"
#include "app/widgets/notavailabledialog.h"
#include "bluetooth/bthandler.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

viewUnitKavri::viewUnitKavri(LinkStatus *mainWindow, BtHandler *bt, QWidget *parent)
    : viewBase(parent), m_mainWindow(mainWindow), m_bt(bt)
{
    auto *flow = new FlowLayout(-1, -1, -1);
    auto *box = new QGroupBox(tr("Bluetooth"));
    auto *v = new QVBoxLayout(box);
    m_header = new QLabel(tr("Offline"), box);
    m_buttonConnect = new QPushButton(tr("Connect"), box);
    m_fwVersion = new QLabel(versionText(0), box);
    v->addWidget(m_header);
    v->addWidget(m_buttonConnect);
    v->addWidget(m_fwVersion);
    flow->addWidget(box);
    setLayout(flow);

    connect(m_buttonConnect, &QPushButton::clicked, this, &viewUnitKavri::on_buttonConnect);
    connect(&m_refresh, &QTimer::timeout, this, &viewUnitKavri::updateButtons);
    m_refresh.start(500);
    updateButtons();
}

QString viewUnitKavri::versionText(uint fwver)
{
    fwver &= 0xFFFF;
    if (fwver == 0)
        return QStringLiteral("--");
    return QString::asprintf("Firmware version available : v%X.%02X", fwver >> 8, fwver & 0xFF);
}

void viewUnitKavri::on_buttonConnect()
{
    // The Bluetooth port thread is not part of this build.
    m_header->setText(tr("Bluetooth link: %1").arg(NotAvailableDialog::notAvailableText()));
}

void viewUnitKavri::updateFirmwareVersionInfo(uint fwver)
{
    m_fwVersionAvailable = fwver & 0xFFFF;
    m_fwVersion->setText(versionText(fwver));
}

void viewUnitKavri::updateButtons()
{
    m_buttonConnect->setEnabled(!(m_mainWindow && m_mainWindow->isCanOpen()));
    if (m_bt->isConnected())
        m_header->setText(tr("Connected: %1").arg(m_bt->m_portName));
}
