// The main window's service commands and its side of the server document:
// the update offer, the firmware downloads and the folder scans after them.
#include "app/askstring.h"
#include "app/mainwindow.h"
#include "can/canid.h"
#include "core/datetime2000.h"
#include "web/getserverfile.h"
#include "web/xmlserverfile.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

const char *const OwnVersion = "1.44";
constexpr int StatusMs = 2000;
constexpr int PackageDownloadDelayMs = 100;
constexpr int Q44DownloadDelayMs = 2000;
constexpr int ScanAfterDownloadMs = 1000;

struct ClearTexts
{
    const char *linkDown;
    const char *noServer;
    const char *caption;
    const char *prompt;
    const char *wrongCode;
    const char *done;
};

const ClearTexts TissueTexts = {
    QT_TRANSLATE_NOOP("MainWindow", "Clear Tissue/OTU\nNot connected to unit"),
    QT_TRANSLATE_NOOP("MainWindow", "Clear Tissue/OTU\nCan not connect to the server"),
    "Clear Tissue/OTU",
    "Enter code to clear Tissue and OTU",
    QT_TRANSLATE_NOOP("MainWindow", "Clear Tissue/OTU\nCode not valid"),
    QT_TRANSLATE_NOOP("MainWindow", "Clear Tissue/OTU command issued"),
};

const ClearTexts ServiceDateTexts = {
    QT_TRANSLATE_NOOP("MainWindow", "Clear Service date\nNot connected to unit"),
    QT_TRANSLATE_NOOP("MainWindow", "Clear Service date\nCan not connect to the server"),
    "Clear service date",
    "Enter code to clear Service date",
    QT_TRANSLATE_NOOP("MainWindow", "Clear Service date\nCode not valid"),
    QT_TRANSLATE_NOOP("MainWindow", "Clear service date command issued"),
};

constexpr quint32 TissueRegister = 0x99;
constexpr quint32 ServiceDateRegister = 0x71;

// A named single-shot timer, so a pending download can be seen until it starts.
template <class F>
void scheduleDownload(QObject *owner, const QString &name, int ms, F f)
{
    auto *timer = new QTimer(owner);
    timer->setObjectName(name);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, f] {
        timer->deleteLater();
        f();
    });
    timer->start(ms);
}

} // namespace

void MainWindow::createServerFiles()
{
    m_xmlServerFile = new XmlServerFile(m_network, this);
    m_serverFilePackage = new GetServerFile(m_network, this);
    m_serverFileQ44 = new GetServerFile(m_network, this);
    connect(m_xmlServerFile, &XmlServerFile::weHaveResult, this, &MainWindow::xmlfileresult);
    connect(m_serverFilePackage, &GetServerFile::fileDownloaded, this, &MainWindow::firmwareFileDownloaded);
    connect(m_serverFileQ44, &GetServerFile::fileDownloaded, this, &MainWindow::firmwareQ44FileDownloaded);
}

void MainWindow::xmlfileresult()
{
    const XmlServerFile &xml = *m_xmlServerFile;
    if (!xml.m_done)
        return;
    // Without it there is no update offer, no firmware and no service code:
    // the user learns why (a proxy that refuses, a server away).
    if (xml.m_failed) {
        showFailure(tr("Server document not received: %1").arg(xml.m_errorText));
        return;
    }
    if (!xml.m_programFile.isEmpty() && !xml.m_programVersion.isEmpty()
        && serverfiles::isNewerVersion(QString::fromLatin1(OwnVersion), xml.m_programVersion)) {
        QMessageBox box(this);
        box.setWindowTitle(QStringLiteral("Dorvanik update"));
        box.setIcon(QMessageBox::Information);
        box.setText(tr("New software version is available. Please, click on download to close application and "
                       "start download in your default web application."));
        box.setInformativeText(xml.m_programFile + QLatin1Char('\n') + xml.m_programInfo);
        QPushButton *download = box.addButton(tr("Download"), QMessageBox::ActionRole);
        box.addButton(QMessageBox::Close);
        box.exec();
        const QUrl url(xml.m_programFile, QUrl::TolerantMode);
        // Only a web page is handed to the system; any other scheme from the
        // server goes on as if the box had been closed.
        if (box.clickedButton() == download && serverfiles::isOpenableWebUrl(url)) {
            QDesktopServices::openUrl(url);
            close();
            return;
        }
    }
    // Names that are no plain file name of their kind, and files on another
    // server, are not scheduled at all.
    const QDir folder(m_firmwareFolderPath);
    if (serverfiles::isPlainFileName(xml.m_fwName, QStringLiteral(".hvrb"))
        && serverfiles::isOnServer(m_network, QUrl(xml.m_fwFile, QUrl::TolerantMode)) && !folder.exists(xml.m_fwName))
        scheduleDownload(this, QStringLiteral("packageDownloadTimer"), PackageDownloadDelayMs,
                         [this] { serverGetFirmwareFile(); });
    if (serverfiles::isPlainFileName(xml.m_q44Name, QStringLiteral(".hvrm"))
        && serverfiles::isOnServer(m_network, QUrl(xml.m_q44File, QUrl::TolerantMode))
        && !folder.exists(xml.m_q44Name))
        scheduleDownload(this, QStringLiteral("q44DownloadTimer"), Q44DownloadDelayMs,
                         [this] { serverGetQ44FirmwareFile(); });
}

void MainWindow::serverGetFirmwareFile()
{
    const XmlServerFile &xml = *m_xmlServerFile;
    // Checked again here: the slot is public and the names become paths.
    if (!serverfiles::isPlainFileName(xml.m_fwName, QStringLiteral(".hvrb"))
        || !serverfiles::isOnServer(m_network, QUrl(xml.m_fwFile, QUrl::TolerantMode)))
        return;
    m_serverFilePackage->get(xml.m_fwFile, QDir(m_firmwareFolderPath).absoluteFilePath(xml.m_fwName));
}

void MainWindow::serverGetQ44FirmwareFile()
{
    const XmlServerFile &xml = *m_xmlServerFile;
    if (!serverfiles::isPlainFileName(xml.m_q44Name, QStringLiteral(".hvrm"))
        || !serverfiles::isOnServer(m_network, QUrl(xml.m_q44File, QUrl::TolerantMode)))
        return;
    m_serverFileQ44->get(xml.m_q44File, QDir(m_firmwareFolderPath).absoluteFilePath(xml.m_q44Name));
}

void MainWindow::firmwareFileDownloaded()
{
    reportServerFile(*m_serverFilePackage);
    if (m_firmwareScanTimer && !m_firmwareScanTimer->isActive())
        m_firmwareScanTimer->start(ScanAfterDownloadMs);
}

void MainWindow::firmwareQ44FileDownloaded()
{
    reportServerFile(*m_serverFileQ44);
    if (m_q44FirmwareScanTimer && !m_q44FirmwareScanTimer->isActive())
        m_q44FirmwareScanTimer->start(ScanAfterDownloadMs);
}

void MainWindow::reportServerFile(GetServerFile &file)
{
    QString status = file.status();
    if (status == QLatin1String("OK"))
        return;
    // "not downloaded" already says it failed.
    if (status.startsWith(QLatin1String("Error, ")))
        status.remove(0, 7);
    showFailure(tr("%1 not downloaded: %2").arg(QFileInfo(file.m_localPath).fileName(), status));
}

// ---- service commands

void MainWindow::serviceBox(const QString &text)
{
    QMessageBox::information(this, QStringLiteral("Dorvanik 1.44"), text, QMessageBox::Ok);
}

bool MainWindow::clearCommandAllowed(bool serviceDate, bool linkUp)
{
    const ClearTexts &t = serviceDate ? ServiceDateTexts : TissueTexts;
    if (!linkUp) {
        serviceBox(tr(t.linkDown));
        showResult(tr("Not connected to unit"), StatusMs);
        return false;
    }
    // Decoded afresh each time, so an answer that came in later counts; the
    // code lives only in this call.
    const QString code = m_xmlServerFile && m_xmlServerFile->m_done && !m_xmlServerFile->m_cdata.isEmpty()
                             ? serverfiles::serviceCode(m_xmlServerFile->m_cdata)
                             : QString();
    if (code.isEmpty()) {
        serviceBox(tr(t.noServer));
        showResult(tr("Can not connect to the server"), StatusMs);
        return false;
    }
    AskString ask(QString::fromLatin1(t.caption), QString::fromLatin1(t.prompt), this);
    if (ask.exec() != QDialog::Accepted) {
        showResult(tr("User canceled command"), StatusMs);
        return false;
    }
    if (ask.m_text != code) {
        serviceBox(tr(t.wrongCode));
        showResult(tr("Code not valid"), StatusMs);
        return false;
    }
    showResult(tr(t.done), StatusMs);
    return true;
}

void MainWindow::on_menu_clear_tissue()
{
    if (clearCommandAllowed(false, m_btHandler.isConnected()))
        m_btHandler.sendClearTissue();
}

void MainWindow::on_menu_clear_service_date()
{
    if (clearCommandAllowed(true, m_btHandler.isConnected()))
        m_btHandler.sendClearServiceDate();
}

void MainWindow::on_can_clear_tissue()
{
    const bool up = m_canHandler.isOpen() && (m_canHandler.isKavriPresent() || m_canHandler.isZvk2Present());
    if (!clearCommandAllowed(false, up))
        return;
    const uint8_t node = m_canHandler.isZvk2Present() ? UnitTA::Zvk2_0 : UnitTA::Kavri;
    m_canHandler.register_write(node, QMap<quint32, quint32>{{TissueRegister, 1}});
}

void MainWindow::on_can_clear_service_date()
{
    const bool up = m_canHandler.isOpen() && (m_canHandler.isKavriPresent() || m_canHandler.isZvk2Present());
    if (!clearCommandAllowed(true, up))
        return;
    const uint8_t node = m_canHandler.isZvk2Present() ? UnitTA::Zvk2_0 : UnitTA::Kavri;
    m_canHandler.register_write_commit(node, QMap<quint32, quint32>{{ServiceDateRegister, DateTime2000::nowSeconds()}});
}

void MainWindow::on_portSetRtcClock()
{
    m_btHandler.setRtcClock();
}

void MainWindow::on_rebootSystem()
{
    m_btHandler.rebootSystem();
}

void MainWindow::on_canSetRtcClock()
{
    m_canHandler.msg_set_rtc();
}

void MainWindow::on_canEnterBootloader(uint8_t TA)
{
    if (m_canHandler.isOpen()) {
        m_canHandler.enterBootloader(TA);
        return;
    }
    serviceBox(tr("Reboot\nNot connected to unit"));
    showResult(tr("Not connected to unit"), StatusMs);
}

void MainWindow::on_canEnterBootloaderZvk()
{
    // One request per backpack variant; whichever is on the bus acts on its own.
    on_canEnterBootloader(UnitTA::Kavri);
    on_canEnterBootloader(UnitTA::Zvk2_0);
}
