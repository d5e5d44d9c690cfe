// The main window: title and menus per user level, page switching with its
// menus, toolbars and check marks, saved settings, the CAN port question, the
// Help entries (observed through URL handlers, never launched) and the order
// of the first paint and the start-up scans.
#include "app/agreement.h"
#include "app/mainwindow.h"
#include "bluetooth/ui/viewunitkavri.h"
#include "can/adapters/handlerdaxo.h"
#include "cantools/ui/viewunitq44.h"
#include "logview/ui/viewdivelog.h"
#include "core/crypttext.h"
#include "support/can/serialsim.h"
#include "support/app/windowparts.h"
#include "support/ui/modaldriver.h"

#include <QDesktopServices>
#include <QTreeWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QScreen>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>

using testsupport::ModalDriver;

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

namespace {

QList<QAction *> allMenuActions(QMenuBar *bar)
{
    QList<QAction *> out;
    std::function<void(QMenu *)> walk = [&](QMenu *m) {
        for (QAction *a : m->actions()) {
            out << a;
            if (a->menu())
                walk(a->menu());
        }
    };
    for (QAction *a : bar->actions()) {
        out << a;
        if (a->menu())
            walk(a->menu());
    }
    return out;
}

QStringList texts(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions)
        out << a->text();
    return out;
}

QAction *findAction(QMenuBar *bar, const QString &text)
{
    for (QAction *a : allMenuActions(bar))
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

class TestMainwindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void titleAndMenusPerLevel_data();
    void titleAndMenusPerLevel();
    void viewChangedTable_data();
    void viewChangedTable();
    void savedSettings_data();
    void savedSettings();
    void destructorSavesWindowKeys();
    void openCanPortAsksFirst();
    void helpEntriesReachRecorders();
    void aboutBoxNamesConfiguredAddresses();
    void eulaFromHelp_data();
    void eulaFromHelp();
    void malformedAddressIsReported();
    void createDataFolderTrueOnFailure();
    void firstExposeBeforeScans();
    void waitingTextFollowsAShortResult();
    void firstStartShowsPageAndDiveListWhole();
    void actionsSayWhatTheyDo();
    void pagesOutOfViewFollowTheFirstFrame_data();
    void pagesOutOfViewFollowTheFirstFrame();
    void hiddenWindowFinishesOnFirstTurn();
    void lateQ44PageShowsScannedImage();

private:
    QString home() const { return QDir::homePath(); }
    UrlRecorder m_urls;
};

void TestMainwindow::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    for (const char *scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
    QVERIFY(QDir().mkpath(home() + QStringLiteral("/.halvoryn/rb/dive")));
    QVERIFY(QDir().mkpath(home() + QStringLiteral("/.halvoryn/rb/fw")));
}

void TestMainwindow::cleanupTestCase()
{
    for (const char *scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestMainwindow::init()
{
    QSettings().clear();
    QSettings().sync();
    m_urls.urls.clear();
}

void TestMainwindow::titleAndMenusPerLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("extended");
    QTest::newRow("extended user") << 14 << QStringLiteral("Dorvanik 1.44(X)") << true;
    QTest::newRow("plain user") << 0 << QStringLiteral("Dorvanik 1.44") << false;
}

void TestMainwindow::titleAndMenusPerLevel()
{
    QFETCH(int, level);
    QFETCH(QString, title);
    QFETCH(bool, extended);

    MainWindow w(nullptr, home(), level);
    QCOMPARE(w.windowTitle(), title);
    QVERIFY(!w.windowIcon().isNull());

    QStringList bar;
    for (QAction *a : w.menuBar()->actions())
        if (!a->isSeparator())
            bar << a->text();
    QStringList expectedBar{QStringLiteral("&File"), QStringLiteral("&View"), QStringLiteral("&Dive"),
                            QStringLiteral("Bluetooth"), QStringLiteral("CAN")};
    if (extended)
        expectedBar << QStringLiteral("Sim");
    expectedBar << QStringLiteral("&Help");
    QCOMPARE(bar, expectedBar);
    QCOMPARE(w.findChild<QMenu *>(QStringLiteral("menuSim")) != nullptr, extended);

    QStringList can = texts(apptest::menu(w, "menuCan")->actions());
    can.removeAll(QString());  // separators
    QStringList expectedCan{QStringLiteral("Preferences"), QStringLiteral("KAVRI Settings")};
    if (extended)
        expectedCan << QStringLiteral("KAVRI Factory Settings");
    expectedCan << QStringLiteral("WIFI Dive log download") << QStringLiteral("Q44-PMIC settings")
                << QStringLiteral("Q44-Main settings") << QStringLiteral("SNIB 0 settings");
    if (extended)
        expectedCan << QStringLiteral("SNIB 1 settings");
    expectedCan << QStringLiteral("Q44 update") << QStringLiteral("CAN Firmware update") << QStringLiteral("Reboot unit")
                << QStringLiteral("Forced firmware") << QStringLiteral("Set RTC clock")
                << QStringLiteral("Clear KAVRI Service date") << QStringLiteral("Clear KAVRI Tissue/OTU")
                << QStringLiteral("Q44 - http://127.0.0.1");
    QCOMPARE(can, expectedCan);

    QAction *forced = findAction(w.menuBar(), QStringLiteral("Forced firmware"));
    QVERIFY(forced && forced->menu());
    QCOMPARE(texts(forced->menu()->actions()),
             (QStringList{QStringLiteral("KAVRI"), QStringLiteral("KAVRI+"), QStringLiteral("MORVE"),
                          QStringLiteral("PLIX"), QStringLiteral("Battery"), QStringLiteral("Q44"),
                          QStringLiteral("SNIB")}));

    QStringList bt = texts(apptest::menu(w, "menuBluetooth")->actions());
    bt.removeAll(QString());
    QCOMPARE(bt, (QStringList{QStringLiteral("Preferences"), QStringLiteral("KAVRI settings"),
                              QStringLiteral("Dive log download"), QStringLiteral("Firmware update"),
                              QStringLiteral("Reboot unit"), QStringLiteral("Set RTC clock"),
                              QStringLiteral("Clear Service date"), QStringLiteral("Clear Tissue/OTU")}));

    QStringList help = texts(apptest::menu(w, "menuHelp")->actions());
    QCOMPARE(help, (QStringList{QStringLiteral("&About"), QStringLiteral("End User License Agreement"),
                                QStringLiteral("https://www.halvoryn.invalid"),
                                QStringLiteral("support@halvoryn.invalid")}));

    // Placed nowhere: no menu, no toolbar.
    QVERIFY(!allMenuActions(w.menuBar()).contains(apptest::action(w, "actCanDivelogDownload")));
    for (QToolBar *tb : w.findChildren<QToolBar *>())
        QVERIFY(!tb->actions().contains(apptest::action(w, "actCanDivelogDownload")));
    QVERIFY(!w.findChild<QAction *>(QStringLiteral("actSnibSettings2")));
    QVERIFY(!w.findChild<QAction *>(QStringLiteral("actSnibSettings3")));

    QStringList toolbars;
    for (QToolBar *tb : w.findChildren<QToolBar *>()) {
        toolbars << tb->objectName();
        QVERIFY(!tb->isFloatable());
    }
    QCOMPARE(toolbars, (QStringList{QStringLiteral("FileToolbar"), QStringLiteral("ViewToolbar"),
                                    QStringLiteral("KavriToolbar"), QStringLiteral("canToolBar")}));
    QCOMPARE(apptest::action(w, "actQuit")->shortcuts(), QKeySequence::keyBindings(QKeySequence::Quit));
}

void TestMainwindow::viewChangedTable_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("kavriBar");
    QTest::addColumn<bool>("canBar");
    QTest::addColumn<QString>("checked");  // B, D, L: Bluetooth, DAXO, Dive log graph

    // kavriBar doubles as "Bluetooth menu enabled", canBar as "CAN menu enabled".
    QTest::newRow("start") << -1 << -1 << 0 << true << false << QStringLiteral("B");
    QTest::newRow("to DAXO") << 0 << 1 << 1 << false << true << QStringLiteral("D");
    QTest::newRow("to dive log") << 1 << 2 << 2 << false << false << QStringLiteral("L");
    QTest::newRow("back to Bluetooth") << 2 << 0 << 0 << true << false << QStringLiteral("B");
    QTest::newRow("7 clamps to 2") << 0 << 7 << 2 << false << false << QStringLiteral("L");
    QTest::newRow("-5 from DAXO gives 0") << 1 << -5 << 0 << true << false << QStringLiteral("B");
    QTest::newRow("same page: marks only") << 1 << 1 << 1 << false << true << QStringLiteral("D");
}

void TestMainwindow::viewChangedTable()
{
    QFETCH(int, from);
    QFETCH(int, request);
    QFETCH(int, page);
    QFETCH(bool, kavriBar);
    QFETCH(bool, canBar);
    QFETCH(QString, checked);

    MainWindow w(nullptr, home(), 14);
    if (from >= 0)
        w.viewChanged(from);
    w.viewChanged(request);
    QCOMPARE(apptest::currentPage(w), page);
    QCOMPARE(apptest::find<QToolBar>(w, "KavriToolbar")->isHidden(), !kavriBar);
    QCOMPARE(apptest::menu(w, "menuBluetooth")->isEnabled(), kavriBar);
    QCOMPARE(apptest::find<QToolBar>(w, "canToolBar")->isHidden(), !canBar);
    QCOMPARE(apptest::menu(w, "menuCan")->isEnabled(), canBar);
    QCOMPARE(apptest::action(w, "actBluetoothView")->isChecked(), checked.contains(QLatin1Char('B')));
    QCOMPARE(apptest::action(w, "actDaxoView")->isChecked(), checked.contains(QLatin1Char('D')));
    QCOMPARE(apptest::action(w, "actDivelogView")->isChecked(), checked.contains(QLatin1Char('L')));
}

void TestMainwindow::savedSettings_data()
{
    QTest::addColumn<QVariant>("selection");
    QTest::addColumn<int>("page");
    QTest::newRow("none") << QVariant() << 0;
    QTest::newRow("2") << QVariant(QStringLiteral("2")) << 2;
    QTest::newRow("7 clamps") << QVariant(QStringLiteral("7")) << 2;
    QTest::newRow("abc") << QVariant(QStringLiteral("abc")) << 0;
    QTest::newRow("negative") << QVariant(QStringLiteral("-3")) << 0;
}

void TestMainwindow::savedSettings()
{
    QFETCH(QVariant, selection);
    QFETCH(int, page);
    {
        QSettings s;
        if (selection.isValid())
            s.setValue(QStringLiteral("selection"), selection);
        s.setValue(QStringLiteral("bt_port"), QStringLiteral("  /dev/rfcomm0 extra  "));
        s.setValue(QStringLiteral("track_select"), QByteArray("\x03\x01\x00", 3));
    }
    {
        MainWindow w(nullptr, home(), 14);
        QCOMPARE(apptest::currentPage(w), page);
        QCOMPARE(apptest::action(w, "actDivelogView")->isChecked(), page == 2);
        // Read back as stored, blanks and all...
        QCOMPARE(w.parts().bt.m_portName, QStringLiteral("  /dev/rfcomm0 extra  "));
    }
    // ...and written back trimmed, with the page and the series mask as the
    // graph list holds it: the rows past the short stored mask are checked.
    QSettings s;
    QCOMPARE(s.value(QStringLiteral("bt_port")).toString(), QStringLiteral("/dev/rfcomm0 extra"));
    QCOMPARE(s.value(QStringLiteral("selection")).toString(), QString::number(page));
    QCOMPARE(s.value(QStringLiteral("track_select")).toByteArray(),
             QByteArray("\x03\x01\x00", 3) + QByteArray(8, '\x01'));
}

void TestMainwindow::destructorSavesWindowKeys()
{
    QByteArray state;
    {
        MainWindow w(nullptr, home(), 14);
        QCOMPARE(w.parts().bt.m_portName, QStringLiteral("COM1"));
        w.resize(900, 700);
        w.viewChanged(1);
        state = w.saveState(0);
    }
    QSettings s;
    QCOMPARE(s.value(QStringLiteral("selection")).toString(), QStringLiteral("1"));
    QCOMPARE(s.value(QStringLiteral("mainWindowState")).toByteArray(), state);
    QVERIFY(!s.value(QStringLiteral("mainWindowGeometry")).toByteArray().isEmpty());
    QCOMPARE(s.value(QStringLiteral("bt_port")).toString(), QStringLiteral("COM1"));

    // The next window comes back on that page.
    MainWindow again(nullptr, home(), 14);
    QCOMPARE(apptest::currentPage(again), 1);
    QVERIFY(!apptest::find<QToolBar>(again, "canToolBar")->isHidden());
}

void TestMainwindow::openCanPortAsksFirst()
{
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    QVERIFY(pair.start());
    SerialAdapterPeer peer(SerialAdapterPeer::Daxo);
    QVERIFY(peer.open(pair.unitPath()));

    MainWindow w(nullptr, home(), 14);
    w.parts().can.setPort(pair.adapterPath(), CanPortSettings::Daxo);
    ModalDriver driver;
    QStringList asked;
    auto record = [&](QWidget *box) { asked << box->windowTitle() + QStringLiteral("|") + testsupport::modalText(box); };
    const QString question = QStringLiteral("Dorvanik 1.44|USB port closed\nShould we open the port?");

    // No: the page switches, the port stays closed.
    driver.then(testsupport::inspectThen(record, testsupport::clickButton(QMessageBox::No)));
    QVERIFY(w.openCanPort(Launcher::SnibSettings));
    QCOMPARE(asked, QStringList{question});
    QCOMPARE(apptest::currentPage(w), 1);
    QVERIFY(!w.isCanOpen());
    QVERIFY(w.parts().can.noAdapter());

    // Yes: the page's connect control opens the adapter on the pty.
    driver.then(testsupport::inspectThen(record, testsupport::clickButton(QMessageBox::Yes)));
    w.viewChanged(0);
    QVERIFY(w.openCanPort(Launcher::SnibSettings));
    QCOMPARE(asked.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(w.isCanOpen(), 20000);
    QVERIFY(!apptest::page<viewUnitQ44>(w)->m_buttonConnect->isEnabled());
    QVERIFY(apptest::page<viewUnitQ44>(w)->m_buttonClose->isEnabled());

    // Open already: no question at all.
    QVERIFY(w.openCanPort(Launcher::SnibSettings));
    QCOMPARE(asked.size(), 2);
    QVERIFY(driver.unexpected.isEmpty());
    w.parts().can.closePort();
}

void TestMainwindow::helpEntriesReachRecorders()
{
    MainWindow w(nullptr, home(), 14);
    findAction(w.menuBar(), QStringLiteral("Q44 - http://127.0.0.1"))->trigger();
    findAction(w.menuBar(), QStringLiteral("https://www.halvoryn.invalid"))->trigger();
    findAction(w.menuBar(), QStringLiteral("support@halvoryn.invalid"))->trigger();
    QCOMPARE(m_urls.urls.size(), 3);
    QCOMPARE(m_urls.urls.at(0), QUrl(QStringLiteral("http://127.0.0.1")));
    QCOMPARE(m_urls.urls.at(1), QUrl(QStringLiteral("https://www.halvoryn.invalid")));
    const QUrl mail = m_urls.urls.at(2);
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    QCOMPARE(mail.path(), QStringLiteral("support@halvoryn.invalid"));
    QCOMPARE(QUrlQuery(mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
             QStringLiteral("Support Dorvanik_v1.44 q5.12.4 Win32"));

    // print() only says so.
    w.print();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Not supported"));
    QCOMPARE(m_urls.urls.size(), 3);
}

void TestMainwindow::aboutBoxNamesConfiguredAddresses()
{
    MainWindow w(nullptr, home(), 14);
    ModalDriver driver;
    QString title, text;
    driver.then(testsupport::inspectThen(
        [&](QWidget *box) {
            title = box->windowTitle();
            text = testsupport::modalText(box);
        },
        testsupport::clickButton(QMessageBox::Ok)));
    apptest::action(w, "actAbout")->trigger();
    QCOMPARE(title, QStringLiteral("About Dorvanik_v1.44"));
    QVERIFY(text.startsWith(QStringLiteral("The <b>Dorvanik</b> is a tool used to connect to Halvoryn's units.<br><br>")));
    QVERIFY(text.contains(QStringLiteral("<a href=\"https://www.halvoryn.invalid\">www.halvoryn.invalid</a>")));
    QVERIFY(text.contains(QStringLiteral(
        "<a href=\"mailto:support@halvoryn.invalid?subject=Support%20Dorvanik_v1.44%20q5.12.4%20Win32\">"
        "support@halvoryn.invalid</a>")));
    QVERIFY(m_urls.urls.isEmpty());
}

void TestMainwindow::eulaFromHelp_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("stillAccepted");
    QTest::newRow("accept changes nothing") << QStringLiteral("ACCEPT") << true;
    QTest::newRow("decline revokes and closes") << QStringLiteral("DECLINE") << false;
}

void TestMainwindow::eulaFromHelp()
{
    QFETCH(QString, button);
    QFETCH(bool, stillAccepted);

    QVERIFY(Agreement::storeAcceptance(home()));
    QFile f(Agreement::filePath(home()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    MainWindow w(nullptr, home(), 14);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ModalDriver driver;
    driver.then(testsupport::clickButtonText(button));
    findAction(w.menuBar(), QStringLiteral("End User License Agreement"))->trigger();
    QCOMPARE(driver.seen.size(), 1);
    QCOMPARE(Agreement::isAccepted(home()), stillAccepted);
    QCOMPARE(w.isVisible(), stillAccepted);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll() == before, stillAccepted);
}

void TestMainwindow::malformedAddressIsReported()
{
    const QByteArray oldQ44 = qgetenv("DORVANIK_Q44_ADDRESS");
    const QByteArray oldServer = qgetenv("DORVANIK_SERVER_URL");
    qputenv("DORVANIK_Q44_ADDRESS", "http://evil/x");
    qputenv("DORVANIK_SERVER_URL", "ftp://127.0.0.1/");
    {
        MainWindow w(nullptr, home(), 14);
        auto *label = w.statusBar()->findChild<QLabel *>(QStringLiteral("configProblems"));
        QVERIFY(label);
        QVERIFY(label->text().contains(QStringLiteral("DORVANIK_Q44_ADDRESS")));
        QVERIFY(label->text().contains(QStringLiteral("DORVANIK_SERVER_URL")));
        QVERIFY(label->toolTip().contains(QStringLiteral("DORVANIK_SERVER_URL=\"ftp://127.0.0.1/\"")));
        // Each note is read whole in a window 1280 px wide, and the bar's own
        // texts keep more than half of it.
        w.resize(1280, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.width(), 1280);
        QVERIFY(w.statusBar()->geometry().right() < w.width());
        QVERIFY(label->geometry().left() >= w.statusBar()->width() / 2);
        QVERIFY(label->geometry().right() < w.statusBar()->width());
        const QFontMetrics metrics(label->font());
        for (const QString &note : label->text().split(QLatin1Char('\n')))
            QVERIFY2(metrics.horizontalAdvance(note) <= label->contentsRect().width(), qPrintable(note));
        QVERIFY(!w.networkConfig().hasServer());
        // The unit's own address takes its place; it is only shown, never opened here.
        QVERIFY(findAction(w.menuBar(), QStringLiteral("Q44 - http://%1").arg(NetworkConfig::DefaultQ44Address)));
    }
    qputenv("DORVANIK_Q44_ADDRESS", oldQ44);
    qputenv("DORVANIK_SERVER_URL", oldServer);
    MainWindow clean(nullptr, home(), 14);
    QVERIFY(!clean.statusBar()->findChild<QLabel *>(QStringLiteral("configProblems")));
    QCOMPARE(clean.statusBar()->currentMessage(), QStringLiteral("Ready..."));
    QVERIFY(m_urls.urls.isEmpty());
}

void TestMainwindow::createDataFolderTrueOnFailure()
{
    MainWindow w(nullptr, home(), 14);
    QTemporaryDir dir;
    QFile blocker(dir.path() + QStringLiteral("/file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ModalDriver driver;
    QStringList boxes;
    driver.then(testsupport::inspectThen(
        [&](QWidget *box) { boxes << box->windowTitle() + QStringLiteral("|") + testsupport::modalText(box); },
        testsupport::clickButton(QMessageBox::Ok)));
    // The result is the opposite of the start-up check's: true means it failed.
    QVERIFY(w.createDataFolder(blocker.fileName() + QStringLiteral("/sub")));
    QCOMPARE(boxes, QStringList{QStringLiteral(
                        "Dorvanik|Error creating data folders\nPlease contact Halvoryn at support@halvoryn.invalid")});
    QVERIFY(!w.createDataFolder(dir.path()));
    QVERIFY(!w.createDataFolder(dir.path() + QStringLiteral("/new/deeper")));
    QVERIFY(QFileInfo(dir.path() + QStringLiteral("/new/deeper")).isDir());
    QVERIFY(!w.createDataFolder(QString()));
    QCOMPARE(boxes.size(), 1);
}

void TestMainwindow::firstExposeBeforeScans()
{
    // A package in the firmware folder, so the firmware scan has something to tell the pages.
    QFile::remove(home() + QStringLiteral("/.halvoryn/rb/fw/fw-v2.5.1-q44v1-x.hvrm"));
    QFile img(home() + QStringLiteral("/.halvoryn/rb/fw/fw-v2.5.1-q44v1-x.hvrm"));
    QVERIFY(img.open(QIODevice::WriteOnly));
    img.close();

    MainWindow w(nullptr, home(), 14);
    // Construction scans nothing: the three scans wait for their timers.
    QVERIFY(!w.parts().scanTask.isRunning());
    // No image known yet: the page's image line is empty and disabled.
    QCOMPARE(apptest::page<viewUnitQ44>(w)->m_q44Version->text(), QString());
    QVERIFY(!apptest::page<viewUnitQ44>(w)->m_q44Version->isEnabled());
    for (QTimer *t : {&w.parts().firmwareScanTimer, &w.parts().q44FirmwareScanTimer, &w.parts().diveScanTimer})
        QVERIFY(t->isSingleShot() && t->isActive());
    QCOMPARE(w.parts().firmwareScanTimer.interval(), 500);
    QCOMPARE(w.parts().q44FirmwareScanTimer.interval(), 500);
    QCOMPARE(w.parts().diveScanTimer.interval(), 1000);

    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QTRY_COMPARE_WITH_TIMEOUT(apptest::page<viewUnitQ44>(w)->m_q44Version->text(),
                              QStringLiteral("Q44 version available : v2.5.1"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.parts().diveScanTimer.isActive(), 20000);
    // The scan's text, alone or beside the failure of the server document
    // (the tests' server address refuses).
    QTRY_VERIFY_WITH_TIMEOUT(w.statusBar()->currentMessage().section(QLatin1String(StatusArbiter::Separator), -1)
                                 .startsWith(QStringLiteral("Processed")),
                             30000);
    QFile::remove(img.fileName());
}

void TestMainwindow::waitingTextFollowsAShortResult()
{
    MainWindow w(nullptr, home(), 14);
    w.parts().diveScanTimer.stop();
    w.showResult(QStringLiteral("Port selected"), 50);
    w.updateStatusbar(QStringLiteral("Processed DB 2 files"), 30000);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Port selected"));
    // When the result's time is over, the upload pass's text gets the rest of its own.
    QTRY_COMPARE(w.statusBar()->currentMessage(), QStringLiteral("Processed DB 2 files"));
}

void TestMainwindow::firstStartShowsPageAndDiveListWhole()
{
    // Without a saved geometry the window takes the screen's free area (the
    // offscreen screen here), not the few hundred pixels its hints ask for.
    const QRect offscreen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        MainWindow w(nullptr, home(), 14);
        QVERIFY(w.width() >= offscreen.width() - 64 && w.width() <= offscreen.width());
        QVERIFY(w.height() >= offscreen.height() - 64 && w.height() <= offscreen.height());
    }

    // A 1280x800 screen with a 40-pixel panel.
    QSettings().clear();
    const QRect screen(0, 0, 1280, 760);
    {
        MainWindow w(nullptr, home(), 14);
        w.placeForFirstStart(screen);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(screen.contains(w.geometry()));

        // The boxes of a Kavri unit on the Bluetooth page, whole.
        auto *page = apptest::page<viewUnitKavri>(w);
        QCOMPARE(apptest::currentPage(w), 0);
        int boxes = 0;
        for (QGroupBox *box : page->findChildren<QGroupBox *>()) {
            box->setVisible(box->title() != QLatin1String("KAVRI") && box->title() != QLatin1String("Q44"));
            boxes += box->isVisibleTo(page);
        }
        QCOMPARE(boxes, 8);
        // Whole without scrolling: the rows of boxes fit the page's visible part.
        const QScrollArea *area = page->scrollArea();
        QVERIFY(area);
        const QWidget *shown = area->viewport();
        const int needed = area->widget()->layout()->heightForWidth(shown->width());
        QVERIFY2(shown->height() >= needed,
                 qPrintable(QStringLiteral("%1x%2 page, its boxes need %3").arg(shown->width()).arg(shown->height()).arg(needed)));

        // Every column of the dive list and five rows in view, the graph list beside it.
        auto *list = apptest::find<QTreeWidget>(w, "diveList");
        QList<QTreeWidgetItem *> rows;
        for (int i = 0; i < 5; ++i)
            rows << new QTreeWidgetItem(list, QStringList{QString::number(i + 1), QStringLiteral("1A2B:1")});
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        for (QTreeWidgetItem *row : qAsConst(rows))
            QVERIFY(list->viewport()->rect().contains(list->visualItemRect(row)));
        QCOMPARE(w.dockWidgetArea(apptest::find<QDockWidget>(w, "GraphList")), Qt::BottomDockWidgetArea);
        w.resize(700, 500);
    }

    // The next start finds the saved geometry and keeps it.
    MainWindow again(nullptr, home(), 14);
    QCOMPARE(again.size(), QSize(700, 500));
}

void TestMainwindow::actionsSayWhatTheyDo()
{
    MainWindow w(nullptr, home(), 14);
    QStringList tips;
    for (QAction *a : w.findChildren<QAction *>()) {
        if (!a->objectName().startsWith(QLatin1String("act")))
            continue;
        // Unset, a tooltip repeats the text; the two "Preferences" would say the same.
        QVERIFY2(a->toolTip() != QString(a->text()).remove(QLatin1Char('&')), qPrintable(a->objectName()));
        tips << a->toolTip();
    }
    QCOMPARE(tips.size(), 20);
    QCOMPARE(QSet<QString>(tips.cbegin(), tips.cend()).size(), tips.size());

    // Pictures, not flat one-colour shapes, and no two alike.
    QSet<QByteArray> seen;
    for (const char *name : {":/icon_logo", ":/icon_exit", ":/icon_about", ":/icon_bluetooth", ":/icon_app_settings",
                             ":/icon_unit_settings", ":/icon_upload", ":/icon_download", ":/can_sym_bw",
                             ":/icon_divelog", ":/icon_reboot", ":/icon_rtc", ":/icon_web", ":/icon_document",
                             ":/icon_email"}) {
        const QImage icon = QImage(QString::fromLatin1(name)).convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!icon.isNull(), name);
        QSet<QRgb> colours;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (qAlpha(icon.pixel(x, y)) == 255)
                    colours.insert(icon.pixel(x, y));
        QVERIFY2(colours.size() >= 2, name);
        const QByteArray bits(reinterpret_cast<const char *>(icon.constBits()), int(icon.sizeInBytes()));
        QVERIFY2(!seen.contains(bits), name);
        seen.insert(bits);
    }

    // The page switches carry their names beside their pictures.
    auto *views = apptest::find<QToolBar>(w, "ViewToolbar");
    for (const char *page : {"actDivelogView", "actBluetoothView", "actDaxoView"}) {
        auto *button = qobject_cast<QToolButton *>(views->widgetForAction(apptest::action(w, page)));
        QVERIFY2(button, page);
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    }
}

namespace {

// Which pages exist when the window's first expose arrives.
class FirstExposeRecorder : public QObject
{
public:
    explicit FirstExposeRecorder(MainWindow &w) : m_w(w)
    {
        m_w.winId();
        m_w.windowHandle()->installEventFilter(this);
    }
    bool seen = false;
    int pagesAtExpose = -1;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (!seen && event->type() == QEvent::Expose && m_w.windowHandle()->isExposed()) {
            seen = true;
            pagesAtExpose = int(bool(m_w.findChild<viewUnitKavri *>())) + int(bool(m_w.findChild<viewUnitQ44 *>()))
                            + int(bool(m_w.findChild<viewDivelog *>()));
        }
        return false;
    }

private:
    MainWindow &m_w;
};

} // namespace

void TestMainwindow::pagesOutOfViewFollowTheFirstFrame_data()
{
    QTest::addColumn<QVariant>("selection");
    QTest::addColumn<int>("page");
    QTest::newRow("first start") << QVariant() << 0;
    QTest::newRow("saved on DAXO") << QVariant(QStringLiteral("1")) << 1;
    QTest::newRow("saved on the dive log") << QVariant(QStringLiteral("2")) << 2;
}

void TestMainwindow::pagesOutOfViewFollowTheFirstFrame()
{
    QFETCH(QVariant, selection);
    QFETCH(int, page);
    if (selection.isValid())
        QSettings().setValue(QStringLiteral("selection"), selection);

    MainWindow w(nullptr, home(), 14);
    QSignalSpy done(&w, &MainWindow::startUpDone);
    // Built: the page in view only, in its place, behind its toolbar.
    auto *pages = apptest::find<QStackedWidget>(w, "pages");
    QCOMPARE(pages->count(), 3);
    QCOMPARE(pages->currentIndex(), page);
    QCOMPARE(bool(w.findChild<viewUnitKavri *>()), page == 0);
    QCOMPARE(bool(w.findChild<viewUnitQ44 *>()), page == 1);
    QCOMPARE(bool(w.findChild<viewDivelog *>()), page == 2);
    QCOMPARE(apptest::find<QToolBar>(w, "canToolBar")->isHidden(), page != 1);
    QVERIFY(!w.isStartUpFinished());

    FirstExposeRecorder recorder(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(done.count(), 1);
    QVERIFY(recorder.seen);
    QCOMPARE(recorder.pagesAtExpose, 1);
    // Afterwards every page is in its place and the one in view stayed.
    QCOMPARE(pages->count(), 3);
    QCOMPARE(pages->currentIndex(), page);
    QCOMPARE(pages->indexOf(w.findChild<viewUnitKavri *>()), 0);
    QCOMPARE(pages->indexOf(w.findChild<viewUnitQ44 *>()), 1);
    QCOMPARE(pages->indexOf(w.findChild<viewDivelog *>()), 2);
    w.finishStartUp();
    QCOMPARE(done.count(), 1);
    QCOMPARE(w.findChildren<viewUnitQ44 *>().size(), 1);
}

void TestMainwindow::hiddenWindowFinishesOnFirstTurn()
{
    MainWindow w(nullptr, home(), 14);
    QVERIFY(!w.findChild<viewUnitQ44 *>());
    // A switch builds its page at once, before any event is processed.
    w.viewChanged(1);
    QCOMPARE(apptest::find<QStackedWidget>(w, "pages")->currentWidget(), w.findChild<viewUnitQ44 *>());
    QVERIFY(!w.findChild<viewDivelog *>());
    // Nobody shows it: the rest comes with the first turn of the event loop.
    QTRY_VERIFY(w.isStartUpFinished());
    QVERIFY(w.findChild<viewDivelog *>());
}

void TestMainwindow::lateQ44PageShowsScannedImage()
{
    QFile img(home() + QStringLiteral("/.halvoryn/rb/fw/fw-v2.6.3-q44v1-x.hvrm"));
    QVERIFY(img.open(QIODevice::WriteOnly));
    img.close();
    // Gone again even when a check fails: the other cases expect an older image.
    const auto removeImage = qScopeGuard([&] { img.remove(); });
    MainWindow w(nullptr, home(), 14);
    // The folder is read before the page exists...
    w.parts().q44FirmwareScanTimer.stop();
    w.parts().firmwareScanTimer.stop();
    w.scanFirmewareFolderHvrm();
    QVERIFY(!w.findChild<viewUnitQ44 *>());
    // ...and the page built afterwards still tells what it found.
    QCOMPARE(apptest::page<viewUnitQ44>(w)->m_q44Version->text(), QStringLiteral("Q44 version available : v2.6.3"));
}

QTEST_MAIN(TestMainwindow)
#include "tst_mainwindow.moc"
