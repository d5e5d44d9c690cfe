// The launchers of the unit tools: each checks the link its tool needs, opens
// the tool and shows its result.
#include "app/mainwindow.h"

#include "app/q44updaterunner.h"
#include "widgets/notavailabledialog.h"
#include "bluetooth/ui/dialogdivelogdownload.h"
#include "bluetooth/ui/dialogfirmwaredownload.h"
#include "bluetooth/ui/dialogusersettings.h"
#include "can/messages/verinfo.h"
#include "cantools/settingswrite.h"
#include "cantools/ui/dialogcandivelogdownload.h"
#include "cantools/ui/dialogcanfirmwaredownload.h"
#include "cantools/ui/dialogkavrifactorysettings.h"
#include "cantools/ui/dialogkavriusersettings.h"
#include "cantools/ui/dialogq44mainsettings.h"
#include "cantools/ui/dialogq44usersettings.h"
#include "cantools/ui/dialogsnibusersettings.h"
#include "cantools/ui/simulationdialog.h"
#include "wifi/ui/dialogipfirmwaredownload.h"
#include "wifi/ui/dialogipgetredboxlog.h"
#include "wifi/ui/dialogselectq44firmwarefiles.h"
#include "store/divestable.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

namespace {

// The write goes on after the dialog has closed; its end reaches the user
// through show.
template <class Show>
void writeUnitSettings(CanRegisterTask &task, uint8_t node, const QString &unit,
                       const QMap<quint32, quint32> &registers, QObject *owner, Show show)
{
    auto *watch = new SettingsWriteWatch(task, node, unit, owner);
    QObject::connect(watch, &SettingsWriteWatch::sigResult, owner, show);
    watch->start(registers);
}

} // namespace

// ---- unit tools

LinkState MainWindow::linkState() const
{
    LinkState link;
    link.canOpen = m_canHandler.isOpen();
    link.kavri = m_canHandler.isKavriPresent();
    link.zvk2 = m_canHandler.isZvk2Present();
    link.q44Pmic = m_canHandler.isQ44PmicPresent(0);
    for (unsigned i = 0; i < 8; ++i)
        if (m_canHandler.isSnibPresent(i))
            link.snibMask |= 1u << i;
    link.btConnected = m_btHandler.isConnected();
    link.btUserListValid = m_btHandler.isUserListValid();
    link.packageFound = !m_firmwareFolder.m_packageFile.isEmpty();
    return link;
}

bool MainWindow::refused(const LaunchCheck &check)
{
    if (check.ok)
        return false;
    const QString title = QStringLiteral("Dorvanik 1.44");
    if (check.warning)
        QMessageBox::warning(this, title, check.box, QMessageBox::Ok);
    else
        QMessageBox::information(this, title, check.box, QMessageBox::Ok);
    showResult(check.status, 2000);
    return true;
}

void MainWindow::scanAfterDownload()
{
    if (m_diveScanTimer && !m_diveScanTimer->isActive())
        m_diveScanTimer->start(LogScanDelayMs);
}

void MainWindow::on_userSetup()
{
    if (refused(checkLaunch(Launcher::BtSettings, linkState())))
        return;
    BtInfo info;
    m_btHandler.getBtInfo(info);
    DialogUserSettings dialog(this, m_userLevel == 14, info.m_gf_bits.valid ? info.m_gf_bits.value : 0);
    m_btHandler.getUserSettings(dialog.m_record);
    if (dialog.exec() != QDialog::Accepted)
        return;
    UnitSettingsRecord &record = dialog.m_record;
    const bool dropped = dropLockedGasFields(
        m_btHandler.gasChangeLocked(), [&record](unsigned f) { return record.isFieldValid(f); },
        [&record](unsigned f) { record.setFieldValid(f, false); });
    if (dropped)
        QMessageBox::warning(this, QStringLiteral("Dorvanik 1.44 - KAVRI settings"),
                             tr("<b>Gas fraction and Deco flag</b><br><br>We can not change the gas fraction or the "
                                "deco flag after<br>we passed pre-dive-test 50. Gas fraction and Deco flag<br>will be "
                                "unchanged.<br><br>This will not effect other changes."),
                             QMessageBox::Ok);
    // The dialog leaves valid only what the user changed; an untouched form
    // sends nothing to the unit.
    for (unsigned f = 0; f < UnitSettingsRecord::FieldCount; ++f) {
        if (record.isFieldValid(f)) {
            m_btHandler.setUserSettings(record);
            break;
        }
    }
}

void MainWindow::reportLostSettingsWrite(bool sent)
{
    showResult(BtHandler::lostWriteStatus(sent), 5000);
    // Not modal: the loss is found on the link's beat, whatever the user is doing.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Dorvanik 1.44"), BtHandler::lostWriteText(sent),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("settingsLostBox"));
    box->open();
}

void MainWindow::on_firmwareDownload()
{
    if (refused(checkLaunch(Launcher::BtFirmware, linkState())))
        return;
    DialogFirmwareDownload dialog(&m_btHandler, this);
    dialog.m_packagePath = m_firmwareFolder.packagePath();
    dialog.exec();
    showResult(dialog.m_resultText);
}

void MainWindow::on_menu_divelog_download()
{
    if (refused(checkLaunch(Launcher::BtDivelog, linkState())))
        return;
    DialogDivelogDownload dialog(&m_btHandler, this);
    dialog.exec();
    showResult(dialog.m_resultText);
    scanAfterDownload();
}

void MainWindow::on_userKavriSetup()
{
    const LinkState link = linkState();
    if (refused(checkLaunch(Launcher::KavriSettings, link)))
        return;
    const KavriUnit unit = kavriUnit(link);
    bool buhlmann = false;
    if (!unit.zvk2) {
        VerInfo info;
        m_canHandler.getVerInfo(&info);
        buhlmann = buhlmannIdentity(info);
    }
    CanZvkRegister &cache = unit.zvk2 ? m_canHandler.m_reg_zvk2 : m_canHandler.m_reg_kavri;
    DialogKavriUserSettings dialog(&m_canHandler, this, unit.name, m_userLevel == 14, buhlmann, true);
    dialog.valueUpdateTriggered(&cache);
    connect(&cache, &CanZvkRegister::s_value_updated, &dialog, &DialogKavriUserSettings::valueUpdateTriggered);
    if (unit.zvk2)
        m_canHandler.readRegisterZVK2(false);
    else
        m_canHandler.readRegisterKavri(buhlmann);
    if (dialog.exec() == QDialog::Accepted)
        writeUnitSettings(m_canHandler, unit.node, unit.name, dialog.changedRegisters(), this,
                          [this](const QString &text) { showResult(text); });
}

void MainWindow::on_userKavriFactorySetup()
{
    const LinkState link = linkState();
    if (refused(checkLaunch(Launcher::KavriFactorySettings, link)))
        return;
    const KavriUnit unit = kavriUnit(link);
    CanZvkFactoryRegister &cache = unit.zvk2 ? m_canHandler.m_reg_zvk2_factory : m_canHandler.m_reg_kavri_factory;
    DialogKavriFactorySettings dialog(&m_canHandler, this, unit.name, m_userLevel == 14, true);
    dialog.valueUpdateTriggered(&cache);
    connect(&cache, &CanZvkFactoryRegister::s_value_updated, &dialog,
            &DialogKavriFactorySettings::valueUpdateTriggered);
    if (unit.zvk2)
        m_canHandler.readRegisterZVK2Factory();
    else
        m_canHandler.readRegisterKavriFactory();
    if (dialog.exec() == QDialog::Accepted)
        writeUnitSettings(m_canHandler, unit.node, unit.name + tr(" factory"), dialog.changedRegisters(),
                          this, [this](const QString &text) { showResult(text); });
}

void MainWindow::on_userQ44Setup()
{
    if (!openCanPort(Launcher::Q44PmicSettings))
        return;
    if (refused(checkLaunch(Launcher::Q44PmicSettings, linkState())))
        return;
    CanQ44Registers &cache = m_canHandler.m_reg_q44pmic;
    DialogQ44UserSettings dialog(&m_canHandler, this, m_userLevel == 14, true);
    dialog.valueUpdateTriggered(&cache);
    connect(&cache, &CanQ44Registers::s_value_updated, &dialog, &DialogQ44UserSettings::valueUpdateTriggered);
    if (CanMessage *keys = m_canHandler.storedMessage(0x720))
        connect(keys, &CanMessage::sig_update_msg, &dialog, &DialogQ44UserSettings::update_capp_qx_hvr_adc);
    m_canHandler.readRegisterQ44Pmic(false);
    if (dialog.exec() == QDialog::Accepted)
        writeUnitSettings(m_canHandler, UnitTA::Q44Power0, QStringLiteral("Q44"), dialog.changedRegisters(),
                          this, [this](const QString &text) { showResult(text); });
}

void MainWindow::on_userQ44MainSetup()
{
    if (!openCanPort(Launcher::Q44MainSettings))
        return;
    if (refused(checkLaunch(Launcher::Q44MainSettings, linkState())))
        return;
    CanQ44MainRegisters &cache = m_canHandler.m_reg_q44main;
    DialogQ44MainSettings dialog(&m_canHandler, this);
    dialog.valueUpdateTriggered(&cache);
    connect(&cache, &CanQ44MainRegisters::s_value_updated, &dialog, &DialogQ44MainSettings::valueUpdateTriggered);
    m_canHandler.readRegisterQ44Main();
    if (dialog.exec() == QDialog::Accepted)
        writeUnitSettings(m_canHandler, UnitTA::Q44Main0, QStringLiteral("Q44 Main"), dialog.changedRegisters(),
                          this, [this](const QString &text) { showResult(text); });
}

void MainWindow::on_userSnibSetup(int idx)
{
    if (!openCanPort(Launcher::SnibSettings))
        return;
    if (refused(checkLaunch(Launcher::SnibSettings, linkState(), idx)))
        return;
    CanSnibRegister &cache = m_canHandler.m_reg_snib[idx];
    DialogSnibUserSettings dialog(idx, &m_canHandler, this, m_userLevel == 14, true);
    dialog.valueUpdateTriggered(&cache);
    connect(&cache, &CanSnibRegister::s_value_updated, &dialog, &DialogSnibUserSettings::valueUpdateTriggered);
    m_canHandler.readRegisterSnib(idx);
    if (dialog.exec() == QDialog::Accepted)
        writeUnitSettings(m_canHandler, uint8_t(UnitTA::Snib0 + idx), QStringLiteral("SNIB %1").arg(idx),
                          dialog.changedRegisters(), this, [this](const QString &text) { showResult(text); });
}

void MainWindow::on_userSnibSetup0() { on_userSnibSetup(0); }
void MainWindow::on_userSnibSetup1() { on_userSnibSetup(1); }
void MainWindow::on_userSnibSetup2() { on_userSnibSetup(2); }
void MainWindow::on_userSnibSetup3() { on_userSnibSetup(3); }

void MainWindow::on_canFirmwareDownloadPart(int forced_cmd)
{
    if (refused(checkLaunch(Launcher::CanFirmware, linkState())))
        return;
    DialogCanFirmwareDownload dialog(&m_canHandler, this);
    dialog.m_packagePath = m_firmwareFolder.packagePath();
    dialog.forced_cmd = forced_cmd;
    {
        RegisterTaskHold hold(m_canHandler);
        dialog.exec();
    }
    showResult(dialog.m_resultText);
}

void MainWindow::on_canFirmwareDownload() { on_canFirmwareDownloadPart(0); }
void MainWindow::on_canFirmwareDownloadZvk() { on_canFirmwareDownloadPart(1); }
void MainWindow::on_canFirmwareDownloadMorve() { on_canFirmwareDownloadPart(3); }
void MainWindow::on_canFirmwareDownloadPlix() { on_canFirmwareDownloadPart(6); }
void MainWindow::on_canFirmwareDownloadBatt() { on_canFirmwareDownloadPart(7); }
void MainWindow::on_canFirmwareDownloadSnib() { on_canFirmwareDownloadPart(8); }
void MainWindow::on_canFirmwareDownloadTORnib() { on_canFirmwareDownloadPart(9); }
void MainWindow::on_canFirmwareDownloadQ61() { on_canFirmwareDownloadPart(10); }
void MainWindow::on_canFirmwareDownloadQ44() { on_canFirmwareDownloadPart(11); }
void MainWindow::on_canFirmwareDownloadZvk2() { on_canFirmwareDownloadPart(12); }

void MainWindow::on_menu_divelog_can_download()
{
    if (!openCanPort(Launcher::CanDivelog))
        return;
    const LinkState link = linkState();
    if (refused(checkLaunch(Launcher::CanDivelog, link)))
        return;
    const KavriUnit unit = kavriUnit(link);
    const quint32 serial = unit.zvk2 ? m_canHandler.getZvk2Serial(0) : m_canHandler.getKavriSerial();
    DialogCanDivelogDownload dialog(&m_canHandler, false, serial, unit.node, m_diveFolderPath, this);
    {
        // The log requests travel through the transport while the register
        // task stands still; the CAN object routes held transport frames to
        // the transport whenever no firmware download runs.
        RegisterTaskHold hold(m_canHandler);
        dialog.exec();
    }
    showResult(dialog.m_resultText);
    scanAfterDownload();
}

void MainWindow::ipUploadFirmware()
{
    if (!openCanPort(Launcher::Q44Update))
        return;
    if (!QFileInfo(m_q44ImagePath).isFile() && !m_q44FirmwareFolder.m_fileName.isEmpty())
        m_q44ImagePath = QDir::toNativeSeparators(m_q44FirmwareFolder.m_folder + QStringLiteral("/")
                                                  + m_q44FirmwareFolder.m_fileName);
    if (!QFileInfo(m_q44PmicPackagePath).isFile() && !m_firmwareFolder.m_packageFile.isEmpty())
        m_q44PmicPackagePath = m_firmwareFolder.packagePath();
    if (m_userLevel == 14) {
        DialogSelectQ44FirmwareFiles files(m_q44ImagePath, m_q44PmicPackagePath, this);
        if (files.exec() != QDialog::Accepted) {
            showResult(tr("User canceled..."), 2000);
            return;
        }
        m_q44ImagePath = files.m_mainFile;
        m_q44PmicPackagePath = files.m_pmicFile;
    }
    if (refused(checkQ44Update(QFileInfo(m_q44ImagePath).isFile(), QFileInfo(m_q44PmicPackagePath).isFile(),
                               linkState())))
        return;
    DialogIpFirmwareDownload dialog(this, m_q44ImagePath, m_q44PmicPackagePath, &m_canHandler);
    dialog.m_canUpdate = runCanFirmwareDialog;
    dialog.exec();
    showResult(dialog.m_resultText);
}

void MainWindow::ipGetRedboxLog()
{
    if (!openCanPort(Launcher::WifiDivelog))
        return;
    DialogIpGetRedboxLog dialog(this, m_diveFolderPath, m_databasePath);
    dialog.exec();
    // Without a result the user cancelled it before it ended; the logs it
    // had copied stay, and the scan below indexes them.
    showResult(dialog.m_resultText.isEmpty() ? tr("WIFI Dive log download: User canceled") : dialog.m_resultText);
    QTimer::singleShot(WifiLogScanDelayMs, this, &MainWindow::on_menu_divelog_scan);
}

void MainWindow::openSimulationView()
{
    const LinkState link = linkState();
    switch (simulationRoute(link)) {
    case SimRoute::Can: {
        m_float pressure{};
        m_canHandler.getAmbientPressure(&pressure);
        SimulationDialog dialog(pressure.valid ? double(pressure.value) : 1.01325, this);
        connect(&dialog, &SimulationDialog::transmitCan, &m_canHandler,
                qOverload<QCanMsg>(&CanHandler::onMessageTransmitCan));
        dialog.exec();
        return;
    }
    case SimRoute::Bluetooth: {
        BtInfo info;
        m_btHandler.getBtInfo(info);
        const m_uint depth = info.m_ambient_pressure;
        SimulationDialog dialog(surfacePressureFromDepth(depth.valid, depth.value), this);
        connect(&dialog, &SimulationDialog::transmitCan, &m_btHandler, &BtHandler::sendWriteCanMsg);
        dialog.exec();
        return;
    }
    case SimRoute::None:
        refused(checkLaunch(Launcher::Simulation, link));
        return;
    }
}
