#include "app/mainwindow.h"

#include "app/agreement.h"
#include "app/dialogeula.h"
#include "app/dialogq44setup.h"
#include "app/dialogsetup.h"
#include "bluetooth/ui/viewunitkavri.h"
#include "cantools/ui/viewunitq44.h"
#include "logview/ui/viewdivelog.h"
#include "web/dbsendtovask.h"
#include "widgets/pngresource.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QSqlDatabase>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWindow>

#include <algorithm>

static void initAppResources()
{
    // The resources live in a static library; nothing else pulls them in.
    Q_INIT_RESOURCE(dorvanik);
}

namespace {

const char *const MailSubject = "?subject=Support Dorvanik_v1.44 q5.12.4 Win32";
const char *const MailSubjectLink = "?subject=Support%20Dorvanik_v1.44%20q5.12.4%20Win32";

// Most of the icons are seen only when a menu opens: each is read when it is
// first drawn, not before the first frame.
QIcon resourceIcon(const char *path)
{
    return lazyPngIcon(QString::fromLatin1(path));
}

} // namespace

MainWindow::MainWindow(QWidget *parent, const QString &homePath, int userLevel)
    : QMainWindow(parent, Qt::WindowFlags()),
      m_userLevel(userLevel),
      m_homePath(homePath),
      // The data paths follow the process's home folder, not the argument.
      m_diveFolderPath(QDir::homePath() + QStringLiteral("/.halvoryn/rb/dive")),
      m_firmwareFolderPath(QDir::homePath() + QStringLiteral("/.halvoryn/rb/fw")),
      m_databasePath(QDir::homePath() + QStringLiteral("/.halvoryn/rb/dorvanik.db")),
      m_network(NetworkConfig::fromEnvironment()),
      m_scanTask(m_diveFolderPath, m_databasePath, this)
{
    initAppResources();
    setAcceptDrops(true);
    m_statusHoldTimer = new QTimer(this);
    m_statusHoldTimer->setObjectName(QStringLiteral("statusHoldTimer"));
    m_statusHoldTimer->setSingleShot(true);
    // A minute's coarse timer may be half a second off; what waits behind
    // the held text follows it at once.
    m_statusHoldTimer->setTimerType(Qt::PreciseTimer);
    connect(m_statusHoldTimer, &QTimer::timeout, this, &MainWindow::statusHoldEnded);

    m_windowTitle = QStringLiteral("Dorvanik 1.44");
    if (m_userLevel == 14)
        m_windowTitle += QStringLiteral("(X)");
    setWindowTitle(m_windowTitle);
    setWindowIcon(resourceIcon(":/icon_logo"));

    createActions();
    createMenus();
    createToolBars();
    createViews();
    createDockWindows();
    viewChanged(-1);
    readSettings();
    // Only the page in view is drawn in the first frame; the others follow it.
    m_buildPagesOnChange = true;
    ensurePage(m_stackedViews->currentIndex());
    QTimer::singleShot(0, this, &MainWindow::finishStartUpWhenSeen);

    createDataFolder(m_diveFolderPath);
    createDataFolder(m_firmwareFolderPath);
    m_firmwareFolder.m_folder = m_firmwareFolderPath;
    m_q44FirmwareFolder.m_folder = m_firmwareFolderPath;
    m_btHandler.setRedboxFolder(m_diveFolderPath);
    connect(&m_btHandler, &BtHandler::sigUserSettingsLost, this, &MainWindow::reportLostSettingsWrite);
    connect(&m_btHandler, &BtHandler::sigUserSettingsResult, this,
            [this](const QString &text) { showResult(text); });

    // No parent: the destructor stops it and waits for it with a bound.
    m_sendToVask = new DbSendToVask(QByteArrayLiteral("Dorvanik_v1.44"), m_databasePath, m_network);
    connect(m_sendToVask, &DbSendToVask::sigProgressInfo, this, &MainWindow::updateVaskFileList);
    connect(m_sendToVask, &DbSendToVask::sigSendDone, this, &MainWindow::handleVaskFileListDone);
    connect(&m_scanTask, &DbScanFileFolderTask::sigProgressInfo, this, &MainWindow::updateScanFileList);
    connect(&m_scanTask, &DbScanFileFolderTask::sigScanDone, this, &MainWindow::handle_divelog_scan_done);
    connect(&m_scanTask, &DbScanFileFolderTask::sigIndexDamaged, this, &MainWindow::handleDamagedIndex);

    // Nothing slow runs before the window is on screen: the scans wait for these.
    m_firmwareScanTimer = new QTimer(this);
    m_firmwareScanTimer->setObjectName(QStringLiteral("firmwareScanTimer"));
    m_firmwareScanTimer->setSingleShot(true);
    connect(m_firmwareScanTimer, &QTimer::timeout, this, &MainWindow::scanFirmewareFolderHvrb);
    m_firmwareScanTimer->start(FirmwareScanDelayMs);
    m_q44FirmwareScanTimer = new QTimer(this);
    m_q44FirmwareScanTimer->setObjectName(QStringLiteral("q44FirmwareScanTimer"));
    m_q44FirmwareScanTimer->setSingleShot(true);
    connect(m_q44FirmwareScanTimer, &QTimer::timeout, this, &MainWindow::scanFirmewareFolderHvrm);
    m_q44FirmwareScanTimer->start(FirmwareScanDelayMs);
    m_diveScanTimer = new QTimer(this);
    m_diveScanTimer->setObjectName(QStringLiteral("diveScanTimer"));
    m_diveScanTimer->setSingleShot(true);
    connect(m_diveScanTimer, &QTimer::timeout, this, &MainWindow::on_menu_divelog_scan);
    m_diveScanTimer->start(DiveScanDelayMs);
    createServerFiles();

    if (!m_network.problems.isEmpty()) {
        // A line for each variable: both notes side by side would leave the
        // status bar's own texts too little room, or be cut at the edge.
        m_configProblems = new QLabel(m_network.problems.join(QLatin1Char('\n')));
        m_configProblems->setObjectName(QStringLiteral("configProblems"));
        m_configProblems->setToolTip(m_network.problemsGiven.join(QLatin1Char('\n')));
        statusBar()->addPermanentWidget(m_configProblems);
    }
    updateStatusbar(tr("Ready..."), 2000);
}

MainWindow::~MainWindow()
{
    writeSettings();
    if (m_sendToVask) {
        // An upload in flight is aborted; a pass that still does not end in
        // time is left to the process's exit rather than destroyed running.
        m_sendToVask->stopSend();
        if (m_sendToVask->wait(SendToVaskStopWaitMs))
            delete m_sendToVask;
        else
            qWarning("Upload thread did not stop within %d ms", SendToVaskStopWaitMs);
        m_sendToVask = nullptr;
    }
    // The members then go in reverse order: the CAN object saves its port
    // settings and closes the adapter, the link and the scan thread stop and
    // are awaited, and the base deletes the pages, actions and toolbars.
}

MainWindowParts MainWindow::parts()
{
    return {m_btHandler,
            m_canHandler,
            m_scanTask,
            *m_sendToVask,
            m_firmwareFolder,
            m_q44FirmwareFolder,
            m_network,
            *m_xmlServerFile,
            *m_serverFilePackage,
            *m_serverFileQ44,
            *m_diveScanTimer,
            *m_firmwareScanTimer,
            *m_q44FirmwareScanTimer,
            m_status,
            m_diveFolderPath,
            m_databasePath,
            m_q44ImagePath,
            m_q44PmicPackagePath};
}

bool MainWindow::isBtConnected() const
{
    return m_btHandler.isConnected();
}

bool MainWindow::isCanOpen() const
{
    return m_canHandler.isOpen();
}

bool MainWindow::createDataFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).isDir())
        return false;
    QDir().mkpath(path);
    if (QFileInfo(path).isDir())
        return false;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Dorvanik"),
                    QStringLiteral("Error creating data folders\nPlease contact Halvoryn at ")
                        + m_network.supportMail);
    box.exec();
    return true;
}

void MainWindow::placeForFirstStart(const QRect &available)
{
    // The title bar and borders the window system adds, which the window
    // cannot measure before it is shown.
    const QSize frame(16, 48);
    const QSize largest(1440, 900);
    const QSize size = (available.size() - frame).boundedTo(largest).expandedTo(minimumSizeHint());
    resize(size);
    move(available.topLeft() + QPoint(std::max(0, available.width() - size.width() - frame.width()) / 2,
                                      std::max(0, available.height() - size.height() - frame.height()) / 2));
    arrangeDocksForFirstStart();
}

void MainWindow::readSettings()
{
    QSettings settings;
    if (!restoreGeometry(settings.value(QStringLiteral("mainWindowGeometry")).toByteArray()))
        placeForFirstStart(screen()->availableGeometry());
    restoreState(settings.value(QStringLiteral("mainWindowState")).toByteArray(), 0);
    viewChanged(settings.value(QStringLiteral("selection"), QStringLiteral("0")).toInt());
    setTrackSelection(settings.value(QStringLiteral("track_select")).toByteArray());
    m_btHandler.m_portName = settings.value(QStringLiteral("bt_port"), m_btHandler.m_portName).toString();
}

void MainWindow::writeSettings()
{
    QSettings settings;
    settings.setValue(QStringLiteral("mainWindowGeometry"), saveGeometry());
    settings.setValue(QStringLiteral("mainWindowState"), saveState(0));
    settings.setValue(QStringLiteral("selection"), QString::asprintf("%d", m_stackedViews->currentIndex()));
    settings.setValue(QStringLiteral("track_select"), trackSelection());
    settings.setValue(QStringLiteral("bt_port"), m_btHandler.m_portName.trimmed());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Saving happens in the destructor, once the event loop has returned.
    event->accept();
}

bool MainWindow::openCanPort(Launcher entry)
{
    const LaunchCheck offer = checkCanPortOffer(entry, linkState());
    if (!offer.ok) {
        viewChanged(0);
        ensurePage(0);
        refused(offer);
        return false;
    }
    viewChanged(1);
    ensurePage(1);
    if (m_canHandler.isOpen())
        return true;
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QStringLiteral("Dorvanik 1.44"), tr("USB port closed\nShould we open the port?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer == QMessageBox::Yes)
        m_viewUnitQ44->on_buttonConnect();
    // Declined, the tool's own checks say what is missing.
    return true;
}

void MainWindow::updateStatusbar(QString status, int timeout)
{
    showStatus(m_status.background(status, timeout));
}

void MainWindow::updateStatusbar(QString status)
{
    updateStatusbar(status, 4000);
}

void MainWindow::showResult(const QString &text, int ms)
{
    showStatus(m_status.result(text, ms));
}

void MainWindow::showFailure(const QString &text, int ms)
{
    showStatus(m_status.failure(text, ms));
}

void MainWindow::showStatus(const StatusArbiter::Shown &shown)
{
    if (!shown.show)
        return;
    statusBar()->showMessage(shown.text, shown.ms);
    const qint64 held = m_status.heldForMs();
    if (held >= 0)
        m_statusHoldTimer->start(int(held));
    else
        m_statusHoldTimer->stop();
}

void MainWindow::statusHoldEnded()
{
    // What follows the held text first: a failure that waited behind a result
    // holds the bar from the result's end on, and the time left would only
    // be its own.
    const StatusArbiter::Shown next = m_status.expire();
    if (next.show) {
        showStatus(next);
        return;
    }
    // A timer may end a little early; the hold ends on the arbiter's clock.
    const qint64 left = m_status.heldForMs();
    if (left > 0)
        m_statusHoldTimer->start(int(left));
}

bool MainWindow::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    // The pointer leaving a menu entry or a toolbar button clears the status
    // bar; a result or failure the user has not had its time to read comes back.
    if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent *>(event)->tip().isEmpty()) {
        const QString held = m_status.heldLine();
        if (!held.isEmpty())
            statusBar()->showMessage(held, int(std::max<qint64>(m_status.heldForMs(), 0)));
    }
    return handled;
}

// ---- actions, menus, toolbars, pages

namespace {

// The tooltip says what the action does: the settings toolbars show icons
// only, and their two buttons share the text "Preferences".
QAction *makeAction(QObject *parent, const char *name, const char *icon, const QString &text, const QString &tip,
                    const QString &toolTip)
{
    auto *a = new QAction(resourceIcon(icon), text, parent);
    a->setObjectName(QString::fromLatin1(name));
    a->setStatusTip(tip);
    a->setToolTip(toolTip);
    return a;
}

} // namespace

void MainWindow::createActions()
{
    m_actQuit =
        makeAction(this, "actQuit", ":/icon_exit", tr("&Quit"), tr("Quit the application"), tr("Quit Dorvanik"));
    m_actQuit->setShortcuts(QKeySequence::Quit);
    connect(m_actQuit, &QAction::triggered, this, &QWidget::close);

    m_actAbout = makeAction(this, "actAbout", ":/icon_about", tr("&About"), tr("Show the application's About box"),
                            tr("About Dorvanik: version, web page and support address"));
    connect(m_actAbout, &QAction::triggered, this, &MainWindow::about);

    m_actBluetoothView =
        makeAction(this, "actBluetoothView", ":/icon_bluetooth", tr("Bluetooth"), tr("Open the Bluetooth view"),
                   tr("Bluetooth page: the Kavri unit on the Bluetooth port"));
    m_actBluetoothView->setCheckable(true);
    m_actBluetoothView->setChecked(true);
    connect(m_actBluetoothView, &QAction::triggered, this, &MainWindow::viewChanged_unit_kavri);

    m_actBtPreferences = makeAction(this, "actBtPreferences", ":/icon_app_settings", tr("Preferences"),
                                    tr("Application preferences"), tr("Choose the Bluetooth port of the Kavri unit"));
    connect(m_actBtPreferences, &QAction::triggered, this, &MainWindow::on_selectKavriComPort);
    m_actBtKavriSettings =
        makeAction(this, "actBtKavriSettings", ":/icon_unit_settings", tr("KAVRI settings"),
                   tr("User configurable settings"), tr("Read and change the Kavri unit's settings over Bluetooth"));
    connect(m_actBtKavriSettings, &QAction::triggered, this, &MainWindow::on_userSetup);
    m_actBtFirmwareUpdate = makeAction(this, "actBtFirmwareUpdate", ":/icon_upload", tr("Firmware update"),
                                       tr("Firmware update to Kavri unit"),
                                       tr("Write the firmware package into the Kavri unit over Bluetooth"));
    connect(m_actBtFirmwareUpdate, &QAction::triggered, this, &MainWindow::on_firmwareDownload);
    m_actBtDivelogDownload = makeAction(this, "actBtDivelogDownload", ":/icon_download", tr("Dive log download"),
                                        tr("Dive log download from Kavri unit"),
                                        tr("Copy the Kavri unit's new dive logs over Bluetooth into the dive folder"));
    connect(m_actBtDivelogDownload, &QAction::triggered, this, &MainWindow::on_menu_divelog_download);

    m_actDaxoView = makeAction(this, "actDaxoView", ":/can_sym_bw", tr("DAXO"), tr("Open the DAXO view"),
                               tr("DAXO page: every unit on the CAN bus"));
    m_actDaxoView->setCheckable(true);
    m_actDaxoView->setChecked(true);
    connect(m_actDaxoView, &QAction::triggered, this, &MainWindow::viewChanged_unit_q44);

    m_actCanPreferences = makeAction(this, "actCanPreferences", ":/icon_app_settings", tr("Preferences"),
                                     tr("Application preferences"), tr("Choose the CAN adapter and its port"));
    connect(m_actCanPreferences, &QAction::triggered, this, &MainWindow::on_selectCanPort);
    m_actCanKavriSettings = makeAction(this, "actCanKavriSettings", ":/icon_unit_settings", tr("KAVRI Settings"),
                                       tr("KAVRI User configurable settings"),
                                       tr("Read and change the KAVRI unit's user settings over CAN"));
    connect(m_actCanKavriSettings, &QAction::triggered, this, &MainWindow::on_userKavriSetup);
    m_actKavriFactorySettings = makeAction(this, "actKavriFactorySettings", ":/icon_unit_settings",
                                           tr("KAVRI Factory Settings"), tr("KAVRI Factory configurable settings"),
                                           tr("Read and change the KAVRI unit's factory settings over CAN"));
    connect(m_actKavriFactorySettings, &QAction::triggered, this, &MainWindow::on_userKavriFactorySetup);
    m_actQ44PmicSettings =
        makeAction(this, "actQ44PmicSettings", ":/icon_unit_settings", tr("Q44-PMIC settings"),
                   tr("Q44 User configurable settings"), tr("Read and change the Q44 power board's settings over CAN"));
    connect(m_actQ44PmicSettings, &QAction::triggered, this, &MainWindow::on_userQ44Setup);
    m_actQ44MainSettings =
        makeAction(this, "actQ44MainSettings", ":/icon_unit_settings", tr("Q44-Main settings"),
                   tr("Q44 Main configurable settings"), tr("Read and change the Q44 main board's settings over CAN"));
    connect(m_actQ44MainSettings, &QAction::triggered, this, &MainWindow::on_userQ44MainSetup);
    m_actSnibSettings[0] =
        makeAction(this, "actSnibSettings0", ":/icon_unit_settings", tr("SNIB 0 settings"),
                   tr("SNIB User configurable settings"), tr("Read and change the settings of sensor pod 0 over CAN"));
    connect(m_actSnibSettings[0], &QAction::triggered, this, &MainWindow::on_userSnibSetup0);
    m_actSnibSettings[1] = makeAction(this, "actSnibSettings1", ":/icon_unit_settings", tr("SNIB 1 settings"),
                                      tr("SNIB 1 User configurable settings"),
                                      tr("Read and change the settings of sensor pod 1 over CAN"));
    connect(m_actSnibSettings[1], &QAction::triggered, this, &MainWindow::on_userSnibSetup1);
    m_actQ44Update = makeAction(this, "actQ44Update", ":/icon_upload", tr("Q44 update"),
                                tr("Firmware update of compleate Q44 unit (CAN/WIFI)"),
                                tr("Update the whole Q44 unit: its power board over CAN, its system over Wi-Fi"));
    connect(m_actQ44Update, &QAction::triggered, this, &MainWindow::ipUploadFirmware);
    m_actCanFirmwareUpdate = makeAction(this, "actCanFirmwareUpdate", ":/icon_upload", tr("CAN Firmware update"),
                                        tr("Firmware update of CAN connected unit's"),
                                        tr("Write the firmware package into the units on the CAN bus"));
    connect(m_actCanFirmwareUpdate, &QAction::triggered, this, &MainWindow::on_canFirmwareDownload);
    m_actCanDivelogDownload = makeAction(this, "actCanDivelogDownload", ":/icon_download", tr("CAN Dive log download"),
                                         tr("Dive log download from Kavri unit over CAN"),
                                         tr("Copy the Kavri unit's new dive logs over CAN into the dive folder"));
    connect(m_actCanDivelogDownload, &QAction::triggered, this, &MainWindow::on_menu_divelog_can_download);
    m_actWifiDivelogDownload = makeAction(this, "actWifiDivelogDownload", ":/icon_download",
                                          tr("WIFI Dive log download"), tr("Dive log download from Q44 unit over WIFI"),
                                          tr("Copy the Q44 unit's new dive logs over Wi-Fi into the dive folder"));
    connect(m_actWifiDivelogDownload, &QAction::triggered, this, &MainWindow::ipGetRedboxLog);

    m_actDivelogView =
        makeAction(this, "actDivelogView", ":/icon_divelog", tr("Dive log graph"), tr("Open the Dive log graph view"),
                   tr("Dive log page: the depth curve and events of the chosen dive"));
    m_actDivelogView->setCheckable(true);
    m_actDivelogView->setChecked(false);
    connect(m_actDivelogView, &QAction::triggered, this, &MainWindow::viewChanged_divelog);
}

void MainWindow::createMenus()
{
    const QIcon reboot = resourceIcon(":/icon_reboot");
    const QIcon rtc = resourceIcon(":/icon_rtc");
    const QIcon upload = resourceIcon(":/icon_upload");
    const QIcon web = resourceIcon(":/icon_web");

    m_menuFile = menuBar()->addMenu(tr("&File"));
    m_menuFile->setObjectName(QStringLiteral("menuFile"));
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actQuit);

    m_menuView = menuBar()->addMenu(tr("&View"));
    m_menuView->setObjectName(QStringLiteral("menuView"));

    m_menuDive = menuBar()->addMenu(tr("&Dive"));
    m_menuDive->setObjectName(QStringLiteral("menuDive"));
    m_menuDive->addAction(tr("Set time and zoom to default"), this, &MainWindow::zoomDefault)
        ->setShortcut(QKeySequence(Qt::Key_F4));

    m_menuBluetooth = menuBar()->addMenu(tr("Bluetooth"));
    m_menuBluetooth->setObjectName(QStringLiteral("menuBluetooth"));
    m_menuBluetooth->addAction(m_actBtPreferences);
    m_menuBluetooth->addSeparator();
    m_menuBluetooth->addAction(m_actBtKavriSettings);
    m_menuBluetooth->addAction(m_actBtDivelogDownload);
    m_menuBluetooth->addSeparator();
    m_menuBluetooth->addAction(m_actBtFirmwareUpdate);
    m_menuBluetooth->addAction(reboot, tr("Reboot unit"), this, &MainWindow::on_rebootSystem);
    m_menuBluetooth->addSeparator();
    m_menuBluetooth->addAction(rtc, tr("Set RTC clock"), this, &MainWindow::on_portSetRtcClock);
    m_menuBluetooth->addAction(tr("Clear Service date"), this, &MainWindow::on_menu_clear_service_date);
    m_menuBluetooth->addAction(tr("Clear Tissue/OTU"), this, &MainWindow::on_menu_clear_tissue);

    m_menuCan = menuBar()->addMenu(tr("CAN"));
    m_menuCan->setObjectName(QStringLiteral("menuCan"));
    m_menuCan->addAction(m_actCanPreferences);
    m_menuCan->addSeparator();
    m_menuCan->addAction(m_actCanKavriSettings);
    if (m_userLevel == 14)
        m_menuCan->addAction(m_actKavriFactorySettings);
    m_menuCan->addAction(m_actWifiDivelogDownload);
    m_menuCan->addAction(m_actQ44PmicSettings);
    m_menuCan->addAction(m_actQ44MainSettings);
    m_menuCan->addAction(m_actSnibSettings[0]);
    if (m_userLevel == 14)
        m_menuCan->addAction(m_actSnibSettings[1]);
    m_menuCan->addSeparator();
    m_menuCan->addAction(m_actQ44Update);
    m_menuCan->addAction(m_actCanFirmwareUpdate);
    m_menuCan->addAction(reboot, tr("Reboot unit"), this, &MainWindow::on_canEnterBootloaderZvk);
    QMenu *forced = m_menuCan->addMenu(upload, tr("Forced firmware"));
    forced->addAction(upload, QStringLiteral("KAVRI"), this, &MainWindow::on_canFirmwareDownloadZvk);
    forced->addAction(upload, QStringLiteral("KAVRI+"), this, &MainWindow::on_canFirmwareDownloadZvk2);
    forced->addAction(upload, QStringLiteral("MORVE"), this, &MainWindow::on_canFirmwareDownloadMorve);
    forced->addAction(upload, QStringLiteral("PLIX"), this, &MainWindow::on_canFirmwareDownloadPlix);
    forced->addAction(upload, QStringLiteral("Battery"), this, &MainWindow::on_canFirmwareDownloadBatt);
    forced->addAction(upload, QStringLiteral("Q44"), this, &MainWindow::on_canFirmwareDownloadQ44);
    forced->addAction(upload, QStringLiteral("SNIB"), this, &MainWindow::on_canFirmwareDownloadSnib);
    m_menuCan->addSeparator();
    m_menuCan->addAction(rtc, tr("Set RTC clock"), this, &MainWindow::on_canSetRtcClock);
    m_menuCan->addAction(tr("Clear KAVRI Service date"), this, &MainWindow::on_can_clear_service_date);
    m_menuCan->addAction(tr("Clear KAVRI Tissue/OTU"), this, &MainWindow::on_can_clear_tissue);
    m_menuCan->addSeparator();
    m_menuCan->addAction(web, QStringLiteral("Q44 - ") + m_network.q44WebUrl(), this, &MainWindow::openQ44WebPage);

    if (m_userLevel == 14) {
        m_menuSim = menuBar()->addMenu(tr("Sim"));
        m_menuSim->setObjectName(QStringLiteral("menuSim"));
        m_menuSim->addAction(tr("Depth"), this, &MainWindow::openSimulationView);
    }

    menuBar()->addSeparator();

    m_menuHelp = menuBar()->addMenu(tr("&Help"));
    m_menuHelp->setObjectName(QStringLiteral("menuHelp"));
    m_menuHelp->addAction(m_actAbout);
    m_menuHelp->addAction(resourceIcon(":/icon_document"), tr("End User License Agreement"), this,
                          &MainWindow::openEULA);
    m_menuHelp->addAction(web, m_network.homePageUrl, this, &MainWindow::openHvrWebPage);
    m_menuHelp->addAction(resourceIcon(":/icon_email"), m_network.supportMail, this,
                          &MainWindow::openSupportMail);
}

void MainWindow::createToolBars()
{
    m_toolBarFile = addToolBar(tr("File"));
    m_toolBarFile->setObjectName(QStringLiteral("FileToolbar"));
    m_toolBarFile->setFloatable(false);
    m_toolBarFile->addAction(m_actAbout);

    m_toolBarView = addToolBar(tr("View"));
    m_toolBarView->setObjectName(QStringLiteral("ViewToolbar"));
    m_toolBarView->setFloatable(false);
    // The page switches are the window's main way round: named, not only drawn.
    m_toolBarView->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBarView->addSeparator();
    m_toolBarView->addAction(m_actDivelogView);
    m_toolBarView->addAction(m_actBluetoothView);
    m_toolBarView->addAction(m_actDaxoView);

    m_toolBarKavri = addToolBar(tr("Settings"));
    m_toolBarKavri->setObjectName(QStringLiteral("KavriToolbar"));
    m_toolBarKavri->setFloatable(false);
    m_toolBarKavri->addAction(m_actBtPreferences);

    m_toolBarCan = addToolBar(tr("Settings"));
    m_toolBarCan->setObjectName(QStringLiteral("canToolBar"));
    m_toolBarCan->setFloatable(false);
    m_toolBarCan->addAction(m_actCanPreferences);
}

void MainWindow::createViews()
{
    m_stackedViews = new QStackedWidget;
    m_stackedViews->setObjectName(QStringLiteral("pages"));
    // Empty stand-ins hold the three places until their pages are built.
    for (int i = 0; i < 3; ++i)
        m_stackedViews->addWidget(new QWidget);
    setCentralWidget(m_stackedViews);
    m_stackedViews->setCurrentIndex(0);
}

void MainWindow::ensurePage(int index)
{
    QWidget *page = nullptr;
    if (index == 0 && !m_viewUnitKavri) {
        page = m_viewUnitKavri = new viewUnitKavri(this, &m_btHandler, nullptr);
    } else if (index == 1 && !m_viewUnitQ44) {
        page = m_viewUnitQ44 = new viewUnitQ44(this, &m_canHandler, nullptr);
    } else if (index == 2 && !m_viewDivelog) {
        m_viewDivelog = new viewDivelog(this);
        connect(m_viewDivelog, &viewDivelog::dropedFile, this, &MainWindow::copyDivelogFile);
        page = m_viewDivelog;
    }
    if (!page)
        return;
    QWidget *standIn = m_stackedViews->widget(index);
    const bool current = m_stackedViews->currentIndex() == index;
    m_stackedViews->insertWidget(index, page);
    if (current)
        m_stackedViews->setCurrentIndex(index);
    m_stackedViews->removeWidget(standIn);
    delete standIn;
    // A page built after the firmware folder was read shows what it found.
    if (m_firmwareScanTimer && !m_firmwareScanTimer->isActive())
        scanFirmewareFolderHvrb();
    if (m_q44FirmwareScanTimer && !m_q44FirmwareScanTimer->isActive())
        scanFirmewareFolderHvrm();
}

void MainWindow::finishStartUp()
{
    if (m_startUpFinished)
        return;
    m_startUpFinished = true;
    for (int i = 0; i < m_stackedViews->count(); ++i)
        ensurePage(i);
    emit startUpDone();
}

void MainWindow::finishStartUpWhenSeen()
{
    // A window on its way to the screen waits for its first frame (see
    // eventFilter); one nobody shows has nothing to wait for.
    if (!isVisible() || (windowHandle() && windowHandle()->isExposed()))
        finishStartUp();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_startUpFinished && windowHandle())
        windowHandle()->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        // Queued: the frame of this expose is painted first.
        if (!m_startUpFinished)
            QTimer::singleShot(0, this, &MainWindow::finishStartUp);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::viewChanged(int index)
{
    if (m_stackedViews->currentIndex() != index) {
        const int bounded = std::min(index, m_stackedViews->count() - 1);
        const int page = std::max(bounded, 0);
        if (m_buildPagesOnChange)
            ensurePage(page);
        m_stackedViews->setCurrentIndex(page);
        m_toolBarKavri->setVisible(bounded <= 0);
        m_menuBluetooth->setEnabled(bounded <= 0);
        m_toolBarCan->setVisible(bounded == 1);
        m_menuCan->setEnabled(bounded == 1);
        index = page;
    }
    if (m_actBluetoothView)
        m_actBluetoothView->setChecked(index == 0);
    if (m_actDaxoView)
        m_actDaxoView->setChecked(index == 1);
    if (m_actDivelogView)
        m_actDivelogView->setChecked(index == 2);
}

void MainWindow::viewChanged_unit_kavri()
{
    viewChanged(0);
}

void MainWindow::viewChanged_unit_q44()
{
    viewChanged(1);
}

void MainWindow::viewChanged_divelog()
{
    viewChanged(2);
}

// ---- Help

QString MainWindow::supportMailUrl() const
{
    return QStringLiteral("mailto:") + m_network.supportMail + QString::fromLatin1(MailSubject);
}

void MainWindow::about()
{
    const QString home = m_network.homePageUrl;
    const QString mail = m_network.supportMail;
    QMessageBox::about(
        this, tr("About Dorvanik_v1.44"),
        tr("The <b>Dorvanik</b> is a tool used to connect to Halvoryn's units.<br><br>"
           "<a href=\"%1\">%2</a><br>"
           "<a href=\"mailto:%3%4\">%3</a><br><br>"
           "Halvoryn gives no warranty that this tool suits any purpose.<br>"
           "Check every setting on the unit itself before you dive.")
            .arg(home, m_network.homePageHost(), mail, QString::fromLatin1(MailSubjectLink)));
}

void MainWindow::openQ44WebPage()
{
    QDesktopServices::openUrl(QUrl(m_network.q44WebUrl()));
}

void MainWindow::openHvrWebPage()
{
    QDesktopServices::openUrl(QUrl(m_network.homePageUrl));
}

void MainWindow::openSupportMail()
{
    QDesktopServices::openUrl(QUrl(supportMailUrl()));
}

void MainWindow::openEULA()
{
    DialogEULA eula(nullptr);
    if (eula.exec() == QDialog::Accepted)
        return;
    // Declined: the next start asks again, and this run ends here.
    Agreement::revoke(m_homePath);
    close();
}

void MainWindow::print()
{
    showResult(tr("Not supported"), 2000);
}

// ---- dive folder and firmware folder

void MainWindow::on_menu_divelog_scan()
{
    m_scanTask.startScan();
}

void MainWindow::handle_send_to_vask()
{
    if (m_sendToVask)
        m_sendToVask->startSend();
}

void MainWindow::updateVaskFileList(QString txt, bool failed)
{
    if (failed)
        showFailure(txt);
    else
        updateStatusbar(txt, 30000);
}

void MainWindow::handleVaskFileListDone() {}

void MainWindow::updateScanFileList(QString txt)
{
    updateStatusbar(txt, 10000);
}

void MainWindow::scanFirmewareFolderHvrb()
{
    m_firmwareFolder.scan();
    const int version = m_firmwareFolder.readPackage(m_firmwareFolder.m_packageFile);
    const uint v = uint(std::max(version, 0));
    if (m_viewUnitKavri)
        m_viewUnitKavri->updateFirmwareVersionInfo(v);
    if (m_viewUnitQ44)
        m_viewUnitQ44->updateZvkFirmwareVersionInfo(v);
}

void MainWindow::scanFirmewareFolderHvrm()
{
    m_q44FirmwareFolder.findNewest();
    if (m_viewUnitQ44 && !m_q44FirmwareFolder.m_fileName.isEmpty())
        m_viewUnitQ44->updateQ44FirmwareVersionInfo(
            Q44FirmwareFolder::versionFromFileName(m_q44FirmwareFolder.m_fileName));
}

// ---- port dialogs

void MainWindow::on_selectKavriComPort()
{
    DialogSetup dialog(this);
    dialog.m_portName = m_btHandler.m_portName;
    dialog.m_locked = !m_btHandler.isOffline();
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!dialog.m_locked)
        m_btHandler.m_portName = dialog.m_portName;
    writeSettings();
}

void MainWindow::on_selectCanPort()
{
    DialogQ44Setup dialog(m_userLevel == 14, this);
    dialog.m_settings = m_canHandler.m_port_settings;
    dialog.m_locked = m_canHandler.isOpen();
    if (dialog.exec() != QDialog::Accepted)
        return; // a cancelled choice selected nothing
    if (!dialog.m_locked)
        m_canHandler.setPort(dialog.m_settings);
    writeSettings();
    showResult(tr("Port selected"), 2000);
}
