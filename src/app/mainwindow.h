#pragma once
#include "app/launcherrules.h"
#include "app/statusarbiter.h"
#include "widgets/linkstatus.h"
#include "bluetooth/bthandler.h"
#include "can/canhandler.h"
#include "formats/firmwarefolder.h"
#include "store/dbscanfilefoldertask.h"
#include "web/networkconfig.h"
#include "wifi/q44firmwarefolder.h"

#include <QByteArray>
#include <QMainWindow>
#include <QString>

class QAction;
class QRect;
class QDockWidget;
class QLabel;
class QListWidget;
class QMenu;
class QStackedWidget;
class QTimer;
class QToolBar;
class QListWidgetItem;
class QTreeWidgetItem;
class DivelogTreeWidget;
class DbSendToVask;
class GetServerFile;
class XmlServerFile;
class viewDivelog;
class viewUnitKavri;
class viewUnitQ44;

// What the window owns that a user never sees: the two links, the dive-folder
// scan and the upload pass, the firmware-folder finders, the server files, the
// timers that pace the background work, the status-bar rule and the folders.
// Code that drives the window from outside (the tests, a scripted walk)
// reaches these here, and the widgets as a user does: the actions, menus,
// toolbars, docks and lists by object name, the pages by their type, the
// status bar.
struct MainWindowParts
{
    BtHandler &bt;
    CanHandler &can;
    DbScanFileFolderTask &scanTask;
    DbSendToVask &upload;
    FirmwareFolder &firmwareFolder;
    Q44FirmwareFolder &q44FirmwareFolder;
    NetworkConfig &network;
    XmlServerFile &serverXml;
    GetServerFile &serverPackage;
    GetServerFile &serverQ44Image;
    QTimer &diveScanTimer;
    QTimer &firmwareScanTimer;
    QTimer &q44FirmwareScanTimer;
    StatusArbiter &status;
    const QString &diveFolder;
    const QString &databasePath;
    // The files of the last Q44 update, offered again by the next one.
    QString &q44ImagePath;
    QString &q44PmicPackagePath;
};

// The one top-level window: owns both links, the dive-folder scan, the two
// firmware-folder finders, the pages and every action, menu and toolbar.
class MainWindow : public QMainWindow, public LinkStatus
{
    Q_OBJECT

public:
    static constexpr int DiveScanDelayMs = 1000;
    static constexpr int FirmwareScanDelayMs = 500;
    // A launcher's result line stays this long in the status bar.
    static constexpr int ResultStatusMs = 60000;
    // A failure of the background work (the server document, a server
    // file, an upload pass) stays this long, sharing its line with the
    // routine texts that follow it.
    static constexpr int FailureStatusMs = 30000;
    // The dive folder is scanned this soon after a log download...
    static constexpr int LogScanDelayMs = 200;
    // ...and after the Wi-Fi log synchronisation.
    static constexpr int WifiLogScanDelayMs = 100;
    // From a finished folder scan to the upload pass.
    static constexpr int SendToVaskDelayMs = 100;
    // How long shutdown waits for the upload pass after stopping it.
    static constexpr int SendToVaskStopWaitMs = 5000;

    MainWindow(QWidget *parent, const QString &homePath, int userLevel);
    ~MainWindow() override;

    bool isBtConnected() const override;
    bool isCanOpen() const override;

    void readSettings();
    void writeSettings();
    // The dive-graph series mask ("track_select"), one byte per graph-list
    // row: bit 0 checked, bit 1 selected. Rows past a short mask are checked.
    void setTrackSelection(const QByteArray &mask);
    QByteArray trackSelection() const;
    // The constructor's twin of the start-up folder check: true after a failure.
    bool createDataFolder(const QString &path);

    const NetworkConfig &networkConfig() const { return m_network; }
    MainWindowParts parts();

    // The one call for a result of the user's own action (a download, a
    // settings write, a firmware run, a refused launch): shown at once and
    // kept for ms, whatever the background work reports meanwhile. An empty
    // text clears the status bar.
    void showResult(const QString &text, int ms = ResultStatusMs);
    // A failure of the background work: readable for ms whatever routine
    // text follows; a result or a newer failure replaces it. Behind a result
    // it waits, and is read for ms once the result has gone.
    void showFailure(const QString &text, int ms = FailureStatusMs);

    // Builds what the first frame does not show (the pages not in view).
    // It runs by itself once the window's first frame is on screen, or at the
    // first turn of the event loop for a window not shown; anything that
    // needs a page before then calls it. Idempotent; startUpDone() is
    // emitted once, when the last part is built.
    void finishStartUp();
    bool isStartUpFinished() const { return m_startUpFinished; }

    // The window's size and place at the first start, when no geometry was
    // saved: a status page the whole width with the dive list whole below
    // it, inside the free area of the screen given.
    void placeForFirstStart(const QRect &available);

    // Shows the CAN page and offers to open the port for the entry's tool.
    // False when the tool must not run: while the Bluetooth link is up the
    // entry refuses in a box, on the Bluetooth page whose Close it asks for.
    bool openCanPort(Launcher entry);

signals:
    void startUpDone();

public slots:
    // Texts of the background work; they wait while a result holds the bar.
    void updateStatusbar(QString status, int timeout);
    void updateStatusbar(QString status);

    void about();
    void openQ44WebPage();
    void openHvrWebPage();
    void openSupportMail();
    void openEULA();
    void print();
    void viewChanged(int index);
    void viewChanged_unit_kavri();
    void viewChanged_unit_q44();
    void viewChanged_divelog();

    void on_menu_divelog_scan();
    void handle_divelog_scan_done();
    // The start's check found the index damaged: the user is told what
    // happened and where the old file is.
    void handleDamagedIndex(QString what, QString keptPath, QString failure);
    void updateScanFileList(QString txt);
    void copyDivelogFile(QString filename);
    void handle_send_to_vask();
    // A text of the upload pass; failed marks the end of a pass that did not
    // send every file.
    void updateVaskFileList(QString txt, bool failed);
    void handleVaskFileListDone();
    void logInfoView(QString txt);
    void logInfoView_clear();
    void selectDivelog(QTreeWidgetItem *item, int column);
    void selectDivelog(QTreeWidgetItem *item);
    void discribeList_itemClicked(QListWidgetItem *item);
    void zoomDefault();

    // Diagnostics: nothing in the program calls these. The web ones reach
    // the Q44 unit at its configured address.
    void webSystemReboot();
    void webSystemPoweroff();
    void webSystemRecovery();
    void webSystemInfo();
    void webGetRedboxList();
    void webGetRedboxInfo();
    void sqlRedboxRead();
    void sqlDiveRead();

    void scanFirmewareFolderHvrb();
    void scanFirmewareFolderHvrm();

    // Server XML and file downloads (mainwindow_service.cpp).
    void xmlfileresult();
    void serverGetFirmwareFile();
    void serverGetQ44FirmwareFile();
    void firmwareFileDownloaded();
    void firmwareQ44FileDownloaded();

    // Service commands (mainwindow_service.cpp).
    void on_menu_clear_tissue();
    void on_menu_clear_service_date();
    void on_can_clear_tissue();
    void on_can_clear_service_date();
    void on_portSetRtcClock();
    void on_rebootSystem();
    void on_canSetRtcClock();
    void on_canEnterBootloader(uint8_t TA);
    void on_canEnterBootloaderZvk();

    // Port dialogs.
    void on_selectKavriComPort();
    void on_selectCanPort();

    // Unit tools.
    void on_userSetup();
    // A settings record the link lost before the unit was read back is
    // reported, not dropped silently; sent tells whether lines of it went out.
    void reportLostSettingsWrite(bool sent);
    void on_firmwareDownload();
    void on_menu_divelog_download();
    void on_userKavriSetup();
    void on_userKavriFactorySetup();
    void on_userQ44Setup();
    void on_userQ44MainSetup();
    void on_userSnibSetup(int idx);
    void on_userSnibSetup0();
    void on_userSnibSetup1();
    void on_userSnibSetup2();
    void on_userSnibSetup3();
    void on_canFirmwareDownloadPart(int forced_cmd);
    void on_canFirmwareDownload();
    void on_canFirmwareDownloadZvk();
    void on_canFirmwareDownloadMorve();
    void on_canFirmwareDownloadPlix();
    void on_canFirmwareDownloadBatt();
    void on_canFirmwareDownloadSnib();
    void on_canFirmwareDownloadTORnib();
    void on_canFirmwareDownloadQ61();
    void on_canFirmwareDownloadQ44();
    void on_canFirmwareDownloadZvk2();
    void on_menu_divelog_can_download();
    void ipUploadFirmware();
    void ipGetRedboxLog();
    void openSimulationView();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createToolBars();
    void createViews();
    // The page at index, built now if it is still a stand-in.
    void ensurePage(int index);
    void finishStartUpWhenSeen();
    void createDockWindows();
    void arrangeDocksForFirstStart();
    QString supportMailUrl() const;
    LinkState linkState() const;
    // Shows a refused check's box and status; true when the launch stops.
    bool refused(const LaunchCheck &check);
    void showStatus(const StatusArbiter::Shown &shown);
    void statusHoldEnded();
    void scanAfterDownload();
    void createServerFiles();
    // A server file that did not come, in the status bar.
    void reportServerFile(GetServerFile &file);
    // The link check, service code and prompt of a clear command (tissue or
    // service date); true when the command may go to the unit.
    bool clearCommandAllowed(bool serviceDate, bool linkUp);
    void serviceBox(const QString &text);

    int m_userLevel;
    QString m_windowTitle;
    QString m_homePath;
    QString m_diveFolderPath;
    QString m_firmwareFolderPath;
    QString m_databasePath;
    NetworkConfig m_network;
    DbScanFileFolderTask m_scanTask;
    QString m_q44ImagePath;
    QString m_q44PmicPackagePath;
    QTimer *m_firmwareScanTimer = nullptr;
    FirmwareFolder m_firmwareFolder;
    QTimer *m_q44FirmwareScanTimer = nullptr;
    Q44FirmwareFolder m_q44FirmwareFolder;
    QTimer *m_diveScanTimer = nullptr;
    QStackedWidget *m_stackedViews = nullptr;
    // False while the constructor runs: page switches then only move the
    // index, and the one page in view is built at its end.
    bool m_buildPagesOnChange = false;
    bool m_startUpFinished = false;
    QDockWidget *m_graphListDock = nullptr;
    QListWidget *m_graphList = nullptr;
    QDockWidget *m_diveListDock = nullptr;
    DivelogTreeWidget *m_diveList = nullptr;
    DbSendToVask *m_sendToVask = nullptr;
    // Where a damaged index was set aside while the scan builds a new one;
    // the end of that scan says so.
    QString m_rebuildKeptPath;
    BtHandler m_btHandler;
    viewUnitKavri *m_viewUnitKavri = nullptr;
    QAction *m_actBluetoothView = nullptr;
    CanHandler m_canHandler;
    viewUnitQ44 *m_viewUnitQ44 = nullptr;
    QAction *m_actDaxoView = nullptr;
    viewDivelog *m_viewDivelog = nullptr;
    QAction *m_actDivelogView = nullptr;
    QAction *m_actAbout = nullptr;
    QAction *m_actQuit = nullptr;
    QMenu *m_menuFile = nullptr;
    QMenu *m_menuView = nullptr;
    QMenu *m_menuDive = nullptr;
    QMenu *m_menuBluetooth = nullptr;
    QMenu *m_menuCan = nullptr;
    QMenu *m_menuHelp = nullptr;
    QMenu *m_menuSim = nullptr;
    QToolBar *m_toolBarView = nullptr;
    QToolBar *m_toolBarFile = nullptr;
    QToolBar *m_toolBarKavri = nullptr;
    QAction *m_actBtPreferences = nullptr;
    QAction *m_actBtKavriSettings = nullptr;
    QAction *m_actBtFirmwareUpdate = nullptr;
    QAction *m_actBtDivelogDownload = nullptr;
    QToolBar *m_toolBarCan = nullptr;
    QAction *m_actCanPreferences = nullptr;
    QAction *m_actCanKavriSettings = nullptr;
    QAction *m_actKavriFactorySettings = nullptr;
    QAction *m_actQ44PmicSettings = nullptr;
    QAction *m_actQ44MainSettings = nullptr;
    QAction *m_actSnibSettings[4] = {};
    QAction *m_actQ44Update = nullptr;
    QAction *m_actCanFirmwareUpdate = nullptr;
    QAction *m_actCanDivelogDownload = nullptr;
    QAction *m_actWifiDivelogDownload = nullptr;
    QLabel *m_configProblems = nullptr;
    StatusArbiter m_status;
    QTimer *m_statusHoldTimer = nullptr;
    XmlServerFile *m_xmlServerFile = nullptr;
    GetServerFile *m_serverFilePackage = nullptr;
    GetServerFile *m_serverFileQ44 = nullptr;
};
