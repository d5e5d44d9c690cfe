// One walk through every road of the program, as a person takes it: the main
// window built the way main builds it (same settings, agreement, user level),
// driven only through its menus, pages, docks, status bar and dialogs, against
// the simulator programs a person runs by hand (unitsim, kavrisim, q44sim,
// and websim as the web service), started as child processes on
// pseudo-terminals and loopback.
//
// CAN: the port chosen in its dialog; every settings dialog fills from its
// unit, one edit in each is written and reads back; the status page shows
// every unit; one unit takes a forced firmware update. Bluetooth: the Kavri
// page connects, one setting is written, the logs come down, the whole unit
// is updated. Wi-Fi (with the CAN port moved to the Q44 unit's boards): the
// log synchronisation and the Q44 update. Then the dive list holds every dive
// of every downloaded log and one of them shows its depth curve, and every
// downloaded log has reached the web service.
//
// Each road has a time budget; a road that stalls has its dialogs closed and
// the walk fails naming it.
#include "app/agreement.h"
#include "app/mainwindow.h"
#include "app/portlist.h"
#include "app/startup.h"
#include "bluetooth/ui/dialogusersettings.h"
#include "bluetooth/ui/viewunitkavri.h"
#include "cantools/registeredits.h"
#include "cantools/ui/dialogkavrifactorysettings.h"
#include "cantools/ui/dialogkavriusersettings.h"
#include "cantools/ui/dialogq44mainsettings.h"
#include "cantools/ui/dialogq44usersettings.h"
#include "cantools/ui/dialogsnibusersettings.h"
#include "cantools/ui/kavriuserformview.h"
#include "cantools/ui/viewunitq44.h"
#include "logview/divegraphwalk.h"
#include "logview/ui/divelogtreewidget.h"
#include "logview/ui/vdg_graph.h"
#include "logview/ui/viewdivelog.h"
#include "support/app/windowparts.h"
#include "support/app/withinbudget.h"
#include "support/can/simdivelogs.h"
#include "support/can/simstock.h"
#include "support/ui/modaldriver.h"
#include "support/waits.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using testsupport::ModalDriver;
using testsupport::onDialog;

namespace {

using apptest::button;
using apptest::entry;

constexpr int Step = 30000; // one state change inside a road

// A simulator program on its pseudo-terminal, for the length of the walk.
struct SimProcess {
    QProcess process;
    QByteArray out;

    bool start(const QString &program, const QStringList &args)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                         [this] { out += process.readAllStandardOutput(); });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, args);
        return process.waitForStarted(10000);
    }
    // The value of the first "prefix value" line it printed.
    QString line(const QByteArray &prefix, int ms)
    {
        waitUntil([&] { return out.contains("\n" + prefix) || out.startsWith(prefix); }, ms);
        for (const QByteArray &l : out.split('\n'))
            if (l.startsWith(prefix))
                return QString::fromLocal8Bit(l.mid(prefix.size()).trimmed());
        return QString();
    }
    ~SimProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
};

// Clicks a page's button once it is enabled (a page enables its controls on
// its next refresh after the other link closed); false when it never is.
bool clickWhenEnabled(QPushButton *b)
{
    if (!b || !waitUntil([b] { return b->isEnabled(); }, 30000))
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

// The boxes of a settings dialog show the unit's values once the read is done.
bool filledFromUnit(QDialog *d)
{
    for (QLabel *l : d->findChildren<QLabel *>())
        if (l->text() == RegisterEdits::notReadText())
            return l->isHidden();
    return false;
}

bool colourNear(const QImage &img, QPointF p, QColor c, int tolerance)
{
    const QPoint at = p.toPoint();
    for (int dy = -1; dy <= 1; ++dy) {
        const QPoint q(at.x(), at.y() + dy);
        if (!img.rect().contains(q))
            continue;
        const QColor got = img.pixelColor(q);
        if (qAbs(got.red() - c.red()) <= tolerance && qAbs(got.green() - c.green()) <= tolerance
            && qAbs(got.blue() - c.blue()) <= tolerance)
            return true;
    }
    return false;
}

} // namespace

class TestWalk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyRoad();
    void cleanupTestCase();

private:
    // Runs launch (which returns when the user's action is over) with the
    // handlers for the modal dialogs it opens, within budgetMs; false when
    // the road stalled (its dialogs are then closed) or met a dialog it did
    // not expect. what names the road in the failure.
    bool road(const QString &what, int budgetMs, const std::function<void()> &launch,
              const QList<ModalDriver::Handler> &handlers);
    QString statusText() const { return m_w->statusBar()->currentMessage(); }
    // The port dialog behind action, its port chosen from the list by path.
    bool choosePort(const QString &what, QAction *action, const QString &path);
    template <class D>
    ModalDriver::Handler settingsEdit(const std::function<bool(D *)> &stock, const std::function<void(D *)> &edit,
                                      bool *filled);
    template <class D>
    ModalDriver::Handler settingsCheck(const std::function<bool(D *)> &edited, bool *readBack);
    QByteArray httpGet(const QString &path);

    QTemporaryDir m_dir;
    QString m_home;
    SimProcess m_unitsim, m_kavrisim, m_q44sim, m_websim;
    QString m_canPty, m_btPty, m_q44Pty, m_q44Address;
    std::unique_ptr<MainWindow> m_w;
    QString m_failure;
};

void TestWalk::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.44"));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QSettings().clear();
    m_home = QDir::homePath();
    QDir(m_home + QStringLiteral("/.halvoryn")).removeRecursively();

    // The firmware folder holds what a person would put there: the package
    // for every unit and a Q44 system image; the simulators know its images.
    const QString fw = m_home + QStringLiteral("/.halvoryn/rb/fw");
    QVERIFY(QDir().mkpath(fw));
    QString error;
    QVERIFY2(simstock::writeFirmwareFolder(fw, &error), qPrintable(error));

    const QString bin = QStringLiteral(DORVANIK_SIM_DIR);
    for (const char *sub : {"can", "bt", "q44"})
        QVERIFY(QDir(m_dir.path()).mkpath(QLatin1String(sub)));
    QVERIFY(m_unitsim.start(bin + QStringLiteral("/unitsim"),
                            {QStringLiteral("--pty"), m_dir.filePath(QStringLiteral("can")), QStringLiteral("--units"),
                             QStringLiteral("all"), QStringLiteral("--firmware-dir"), fw}));
    QVERIFY(m_kavrisim.start(bin + QStringLiteral("/kavrisim"),
                             {QStringLiteral("--pty"), m_dir.filePath(QStringLiteral("bt")),
                              QStringLiteral("--firmware-dir"), fw}));
    QVERIFY(m_q44sim.start(bin + QStringLiteral("/q44sim"),
                           {QStringLiteral("--pty"), m_dir.filePath(QStringLiteral("q44")),
                            QStringLiteral("--firmware-dir"), fw}));
    QVERIFY(m_websim.start(bin + QStringLiteral("/websim"), {}));
    m_canPty = m_unitsim.line("adapter: ", 60000);
    m_btPty = m_kavrisim.line("adapter: ", 60000);
    m_q44Address = m_q44sim.line("address: ", 60000);
    m_q44Pty = m_q44sim.line("adapter: ", 60000);
    QVERIFY2(!m_canPty.isEmpty(), "unitsim did not come up");
    QVERIFY2(!m_btPty.isEmpty(), "kavrisim did not come up");
    QVERIFY2(!m_q44Address.isEmpty() && !m_q44Pty.isEmpty(), "q44sim did not come up");
    QVERIFY(m_q44Address.startsWith(QStringLiteral("127.0.0.1:")));
    const QString server = m_websim.line("url: ", 60000);
    QVERIFY2(server.startsWith(QStringLiteral("http://127.0.0.1:")), "websim did not come up");

    // Ptys are in no system list: the dialogs list these instead.
    const PortList::Ports ports{{m_canPty, QStringLiteral("USB-CAN unitsim")},
                                {m_q44Pty, QStringLiteral("USB-CAN q44sim")},
                                {m_btPty, QStringLiteral("Bluetooth kavrisim")}};
    PortList::setSource([ports] { return ports; });
    qputenv("DORVANIK_Q44_ADDRESS", m_q44Address.toLatin1());
    qputenv("DORVANIK_SERVER_URL", server.toLatin1());

    // main's start: folders and agreement (accepted before), then the window.
    QVERIFY(Agreement::storeAcceptance(m_home));
    QCOMPARE(Startup::prepare(m_home), 0);
    m_w = std::make_unique<MainWindow>(nullptr, m_home, Startup::ExtendedUserLevel);
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
}

void TestWalk::cleanupTestCase()
{
    m_w.reset();
    PortList::setSource(nullptr);
}

bool TestWalk::road(const QString &what, int budgetMs, const std::function<void()> &launch,
                    const QList<ModalDriver::Handler> &handlers)
{
    ModalDriver driver;
    for (const ModalDriver::Handler &h : handlers)
        driver.then(h);
    const bool stalled = !apptest::withinBudget(budgetMs, launch);
    m_failure.clear();
    if (stalled)
        m_failure = QStringLiteral("road '%1' stalled past %2 s; dialogs seen: %3")
                        .arg(what)
                        .arg(budgetMs / 1000)
                        .arg(driver.seen.join(QStringLiteral("; ")));
    else if (!driver.unexpected.isEmpty())
        m_failure = QStringLiteral("road '%1' met dialogs it did not expect: %2")
                        .arg(what, driver.unexpected.join(QStringLiteral("; ")));
    else if (driver.pending() > 0)
        m_failure = QStringLiteral("road '%1' ended before %2 of its dialogs came; seen: %3")
                        .arg(what)
                        .arg(driver.pending())
                        .arg(driver.seen.join(QStringLiteral("; ")));
    return m_failure.isEmpty();
}

bool TestWalk::choosePort(const QString &what, QAction *action, const QString &path)
{
    return road(what, Step, [action] { action->trigger(); },
                {onDialog<QDialog>(
                    [path](QDialog *d) {
                        auto *combo = d->findChild<QComboBox *>();
                        combo->setCurrentIndex(combo->findText(path, Qt::MatchStartsWith));
                    },
                    true)});
}

template <class D>
ModalDriver::Handler TestWalk::settingsEdit(const std::function<bool(D *)> &stock, const std::function<void(D *)> &edit,
                                            bool *filled)
{
    return onDialog<D>(
        [stock, edit, filled](D *d) {
            *filled = waitUntil([&] { return filledFromUnit(d) && stock(d); }, Step);
            if (*filled)
                edit(d);
        },
        true);
}

template <class D>
ModalDriver::Handler TestWalk::settingsCheck(const std::function<bool(D *)> &edited, bool *readBack)
{
    return onDialog<D>([edited, readBack](D *d) { *readBack = waitUntil([&] { return filledFromUnit(d) && edited(d); }, Step); },
                       false);
}

QByteArray TestWalk::httpGet(const QString &path)
{
    QNetworkAccessManager net;
    QNetworkReply *reply = net.get(QNetworkRequest(QUrl(QStringLiteral("http://%1/%2").arg(m_q44Address, path))));
    waitUntil([reply] { return reply->isFinished(); }, Step);
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

void TestWalk::everyRoad()
{
    MainWindow &w = *m_w;
    auto *q44Page = apptest::page<viewUnitQ44>(w);
    auto *kavriPage = apptest::page<viewUnitKavri>(w);
    QAction *canView = apptest::action(w, "actDaxoView");
    QAction *btView = apptest::action(w, "actBluetoothView");

    // ---- CAN: the port from its dialog, then open it on the status page.
    canView->trigger();
    QAction *canPrefs = apptest::action(w, "actCanPreferences");
    QVERIFY2(choosePort(QStringLiteral("CAN port dialog"), canPrefs, m_canPty), qPrintable(m_failure));
    QVERIFY2(statusText() == QStringLiteral("Port selected"), qPrintable(statusText()));
    QVERIFY2(clickWhenEnabled(button(q44Page, QStringLiteral("Open"))), "road 'CAN port open': the Open button stays disabled");
    QVERIFY2(waitUntil([&] { return w.isCanOpen(); }, Step), "road 'CAN port open': the port did not open");

    // ---- The status page shows every unit of the bus.
    const QList<q44page::BoxId> boxes{q44page::Q44,    q44page::Kavri,       q44page::Zvk2,    q44page::Battery,
                                      q44page::O2Tank, q44page::DiluentTank, q44page::Hud,     q44page::Display,
                                      q44page::Snib0,  q44page::Snib1,       q44page::Daxo};
    QVERIFY2(waitUntil(
                 [&] {
                     for (q44page::BoxId id : boxes)
                         if (!q44Page->unitBox(id).box->isVisible())
                             return false;
                     return true;
                 },
                 Step),
             "road 'Q44 status page': not every unit's box shows");
    // The page names a unit's version only while it differs from the package's.
    QVERIFY2(waitUntil(
                 [&] {
                     return q44Page->unitBox(q44page::Hud).text->text().contains(
                         QStringLiteral("v1.35 <b>Update available"));
                 },
                 Step),
             qPrintable(QStringLiteral("road 'Q44 status page': the HUD shows ")
                        + q44Page->unitBox(q44page::Hud).text->text()));

    // ---- Each CAN settings dialog fills from its unit; one edit in each is
    // written with its commit and reads back when the dialog opens again.
    struct SettingsRoad {
        const char *action;
        QString menu;
        QString unit; // as the write's result names it
        std::function<ModalDriver::Handler(bool *)> edit;
        std::function<ModalDriver::Handler(bool *)> check;
    };
    using KU = DialogKavriUserSettings;
    using KF = DialogKavriFactorySettings;
    using QP = DialogQ44UserSettings;
    using QM = DialogQ44MainSettings;
    using SN = DialogSnibUserSettings;
    auto spin = [](QWidget *w) { return qobject_cast<QSpinBox *>(w); };
    const QList<SettingsRoad> settings{
        {"actCanKavriSettings", QStringLiteral("KAVRI Settings"), QStringLiteral("ZVK2"),
         [&](bool *f) {
             return settingsEdit<KU>([](KU *d) { return d->form()->integerBox(KavriUserForm::O2MaxPressure)->value() == 130; },
                                     [](KU *d) { d->form()->decimalBox(KavriUserForm::SetpointSurface)->setValue(0.6); }, f);
         },
         [&](bool *r) {
             return settingsCheck<KU>(
                 [](KU *d) { return qFuzzyCompare(d->form()->decimalBox(KavriUserForm::SetpointSurface)->value(), 0.6); }, r);
         }},
        {"actKavriFactorySettings", QStringLiteral("KAVRI Factory Settings"), QStringLiteral("ZVK2 factory"),
         [&](bool *f) {
             return settingsEdit<KF>([](KF *d) { return d->regulatorBox()->value() == 0; },
                                     [](KF *d) { d->regulatorBox()->setValue(7); }, f);
         },
         [&](bool *r) { return settingsCheck<KF>([](KF *d) { return d->regulatorBox()->value() == 7; }, r); }},
        {"actQ44PmicSettings", QStringLiteral("Q44-PMIC settings"), QStringLiteral("Q44"),
         [&](bool *f) {
             return settingsEdit<QP>([](QP *d) { return d->box(16)->value() == 950; },
                                     [](QP *d) { d->box(16)->setValue(800); }, f);
         },
         [&](bool *r) { return settingsCheck<QP>([](QP *d) { return d->box(16)->value() == 800; }, r); }},
        {"actQ44MainSettings", QStringLiteral("Q44-Main settings"), QStringLiteral("Q44 Main"),
         [&](bool *f) {
             return settingsEdit<QM>([spin](QM *d) { return spin(d->box(17)) && spin(d->box(17))->value() == 20; },
                                     [spin](QM *d) { spin(d->box(17))->setValue(25); }, f);
         },
         [&](bool *r) { return settingsCheck<QM>([spin](QM *d) { return spin(d->box(17))->value() == 25; }, r); }},
        {"actSnibSettings0", QStringLiteral("SNIB 0 settings"), QStringLiteral("SNIB 0"),
         [&](bool *f) {
             return settingsEdit<SN>([](SN *d) { return qRound(d->signalBox()->value()) == 55; },
                                     [](SN *d) { d->signalBox()->setValue(60); }, f);
         },
         [&](bool *r) { return settingsCheck<SN>([](SN *d) { return qRound(d->signalBox()->value()) == 60; }, r); }},
        {"actSnibSettings1", QStringLiteral("SNIB 1 settings"), QStringLiteral("SNIB 1"),
         [&](bool *f) {
             return settingsEdit<SN>([](SN *d) { return qRound(d->signalBox()->value()) == 56; },
                                     [](SN *d) { d->signalBox()->setValue(61); }, f);
         },
         [&](bool *r) { return settingsCheck<SN>([](SN *d) { return qRound(d->signalBox()->value()) == 61; }, r); }},
    };
    for (const SettingsRoad &s : settings) {
        QAction *a = apptest::action(w, s.action);
        bool filled = false, readBack = false;
        QVERIFY2(road(s.menu, 2 * Step, [a] { a->trigger(); }, {s.edit(&filled)}), qPrintable(m_failure));
        QVERIFY2(filled, qPrintable(QStringLiteral("road '%1': the dialog never filled from the unit").arg(s.menu)));
        // The write ends with the unit's answer to the commit. The result
        // names its unit: the previous road's result may still be shown.
        const QString written = s.unit + QStringLiteral(" settings written");
        QVERIFY2(waitUntil([&] { return statusText() == written; }, Step),
                 qPrintable(QStringLiteral("road '%1': the write was not confirmed; the status bar says '%2'")
                                .arg(s.menu, statusText())));
        QVERIFY2(road(s.menu + QStringLiteral(" again"), 2 * Step, [a] { a->trigger(); }, {s.check(&readBack)}),
                 qPrintable(m_failure));
        QVERIFY2(readBack, qPrintable(QStringLiteral("road '%1': the edit did not read back from the unit").arg(s.menu)));
    }

    // ---- A CAN firmware update of one unit: the HUD, by its forced entry.
    QAction *plix = entry(apptest::menu(w, "menuCan"), QStringLiteral("PLIX"));
    QVERIFY(plix);
    QVERIFY2(road(QStringLiteral("CAN firmware update of the HUD"), 4 * Step, [plix] { plix->trigger(); },
                  {[](QWidget *) {}}),
             qPrintable(m_failure));
    QVERIFY2(statusText().startsWith(QStringLiteral("Firmware update done")),
             qPrintable(QStringLiteral("road 'CAN firmware update': ") + statusText()));
    QVERIFY2(waitUntil(
                 [&] {
                     const QString hud = q44Page->unitBox(q44page::Hud).text->text();
                     return hud.contains(QStringLiteral("Mouth piece")) && !hud.contains(QStringLiteral("Firmware:"));
                 },
                 Step),
             qPrintable(QStringLiteral("road 'CAN firmware update': the HUD reports ")
                        + q44Page->unitBox(q44page::Hud).text->text()));
    QVERIFY2(clickWhenEnabled(button(q44Page, QStringLiteral("Close"))), "road 'CAN port close': the Close button stays disabled");
    QVERIFY2(waitUntil([&] { return !w.isCanOpen(); }, Step), "road 'CAN port close': the port stayed open");

    // ---- Bluetooth: the port from its dialog, the page connects.
    btView->trigger();
    QAction *btPrefs = apptest::action(w, "actBtPreferences");
    QVERIFY2(choosePort(QStringLiteral("Bluetooth port dialog"), btPrefs, m_btPty), qPrintable(m_failure));
    QVERIFY2(clickWhenEnabled(button(kavriPage, QStringLiteral("Open"))), "road 'Bluetooth connect': the Open button stays disabled");
    QVERIFY2(waitUntil(
                 [&] {
                     if (!w.isBtConnected()
                         || !kavriPage->unitBox(kavripage::Kavri).text->text().contains(QStringLiteral("v1.35")))
                         return false;
                     // The settings are all read (the tank boxes show them).
                     for (unsigned reg = 0; reg <= UnitSettingsRecord::LastRegister; ++reg)
                         if (UnitSettingsRecord::fieldOfRegister(reg) >= 0 && !kavriPage->m_settings.isValid(reg))
                             return false;
                     // The page shows each answer as it comes; the settings
                     // dialog opens only once the unit's task has closed its
                     // read of the whole list, a little later.
                     return w.parts().bt.isUserListValid();
                 },
                 2 * Step),
             qPrintable(QStringLiteral("road 'Bluetooth connect': the Kavri page shows ")
                        + kavriPage->unitBox(kavripage::Kavri).text->text()));

    // ---- One setting written over Bluetooth, read back by the unit's poll.
    QAction *btSettings = apptest::action(w, "actBtKavriSettings");
    QVERIFY2(road(QStringLiteral("Bluetooth settings"), Step, [btSettings] { btSettings->trigger(); },
                  {onDialog<DialogUserSettings>(
                      [](DialogUserSettings *d) { d->form()->decimalBox(KavriUserForm::SetpointSurface)->setValue(0.8); },
                      true)}),
             qPrintable(m_failure));
    QVERIFY2(waitUntil([&] { return qAbs(kavriPage->m_settings.m_setpoint_surface.value - 0.8f) < 0.001f; }, 2 * Step),
             qPrintable(QStringLiteral("road 'Bluetooth settings': the unit's set-point reads %1, not 0.8")
                            .arg(double(kavriPage->m_settings.m_setpoint_surface.value))));

    // ---- The logs over Bluetooth.
    const QDir dive(m_home + QStringLiteral("/.halvoryn/rb/dive"));
    QAction *btLogs = apptest::action(w, "actBtDivelogDownload");
    QVERIFY2(road(QStringLiteral("Bluetooth log download"), 4 * Step, [btLogs] { btLogs->trigger(); },
                  {[](QWidget *) {}}),
             qPrintable(m_failure));
    const QStringList btFiles = dive.entryList({QStringLiteral("rb*.hvrb")}, QDir::Files);
    QVERIFY2(btFiles.size() == simdivelogs::kStockLogs,
             qPrintable(QStringLiteral("road 'Bluetooth log download': ") + statusText() + QStringLiteral(" files: ")
                        + btFiles.join(QLatin1Char(' '))));

    // ---- The whole Kavri unit updated over Bluetooth.
    QAction *btFirmware = apptest::action(w, "actBtFirmwareUpdate");
    QVERIFY2(road(QStringLiteral("Bluetooth firmware update"), 10 * Step, [btFirmware] { btFirmware->trigger(); },
                  {[](QWidget *) {}}),
             qPrintable(m_failure));
    QVERIFY2(statusText().startsWith(QStringLiteral("Firmware update done")),
             qPrintable(QStringLiteral("road 'Bluetooth firmware update': ") + statusText()));
    const QList<kavripage::BoxId> updated{kavripage::Kavri, kavripage::Hud, kavripage::Display, kavripage::Battery,
                                          kavripage::Snib};
    QVERIFY2(waitUntil(
                 [&] {
                     for (kavripage::BoxId id : updated)
                         if (!kavriPage->unitBox(id).text->text().contains(QStringLiteral("v1.40")))
                             return false;
                     return true;
                 },
                 2 * Step),
             qPrintable(QStringLiteral("road 'Bluetooth firmware update': the units report ")
                        + kavriPage->unitBox(kavripage::Kavri).text->text() + QStringLiteral(" | ")
                        + kavriPage->unitBox(kavripage::Battery).text->text()));
    QVERIFY2(clickWhenEnabled(button(kavriPage, QStringLiteral("Close"))), "road 'Bluetooth close': the Close button stays disabled");
    QVERIFY2(waitUntil([&] { return !w.isBtConnected(); }, Step), "road 'Bluetooth close': the link stayed up");

    // ---- Wi-Fi, with the CAN port on the Q44 unit's own boards.
    canView->trigger();
    QVERIFY2(choosePort(QStringLiteral("CAN port dialog (Q44 unit)"), canPrefs, m_q44Pty), qPrintable(m_failure));
    QVERIFY2(clickWhenEnabled(button(q44Page, QStringLiteral("Open"))), "road 'CAN port open': the Open button stays disabled");
    QVERIFY2(waitUntil([&] { return w.isCanOpen() && q44Page->unitBox(q44page::Q44).box->isVisible(); }, Step),
             "road 'CAN port open (Q44 unit)': the Q44 unit does not show");

    QAction *wifiLogs = apptest::action(w, "actWifiDivelogDownload");
    QVERIFY2(road(QStringLiteral("Wi-Fi log synchronisation"), 4 * Step, [wifiLogs] { wifiLogs->trigger(); },
                  {[](QWidget *) {}}),
             qPrintable(m_failure));
    const QStringList q44Files = dive.entryList({QStringLiteral("q44-*.hvrb")}, QDir::Files);
    QVERIFY2(q44Files.size() == simdivelogs::kStockLogs,
             qPrintable(QStringLiteral("road 'Wi-Fi log synchronisation': files: ") + q44Files.join(QLatin1Char(' '))));
    QVERIFY2(statusText() == QStringLiteral("WIFI Dive log download: Done"),
             qPrintable(QStringLiteral("road 'Wi-Fi log synchronisation': the status bar says ") + statusText()));

    QAction *q44Update = apptest::action(w, "actQ44Update");
    QVERIFY2(road(QStringLiteral("Q44 update"), 8 * Step, [q44Update] { q44Update->trigger(); },
                  {onDialog<QDialog>([](QDialog *) {}, true), [](QWidget *) {}, [](QWidget *) {}}),
             qPrintable(m_failure));
    QVERIFY2(statusText() == QStringLiteral("Q44 update done"),
             qPrintable(QStringLiteral("road 'Q44 update': the status bar says ") + statusText()));
    const QByteArray system = httpGet(QStringLiteral("system.php"));
    QVERIFY2(system.contains("BR_TAG=v1.4.0"), qPrintable(QStringLiteral("road 'Q44 update': the unit runs ")
                                                           + QString::fromLatin1(system.left(400))));
    QVERIFY2(waitUntil(
                 [&] {
                     const QString q44 = q44Page->unitBox(q44page::Q44).text->text();
                     // Both boards at the package's version: neither is named.
                     return q44.contains(QStringLiteral("PCB:")) && !q44.contains(QStringLiteral("PMIC:"))
                            && !q44.contains(QStringLiteral("Version:"));
                 },
                 Step),
             qPrintable(QStringLiteral("road 'Q44 update': the Q44 box says ")
                        + q44Page->unitBox(q44page::Q44).text->text()));
    QVERIFY2(clickWhenEnabled(button(q44Page, QStringLiteral("Close"))), "road 'CAN port close': the Close button stays disabled");

    // ---- Every dive of every downloaded log is listed; one shows its curve.
    auto *list = w.findChild<QDockWidget *>(QStringLiteral("m_fileListWidget"))->findChild<DivelogTreeWidget *>();
    QVERIFY(list);
    const int expected = 2 * simdivelogs::stockDiveCount();
    QVERIFY2(waitUntil([&] { return list->topLevelItemCount() == expected; }, 2 * Step),
             qPrintable(QStringLiteral("road 'dive list': %1 dives listed, the logs hold %2")
                            .arg(list->topLevelItemCount())
                            .arg(expected)));
    int depthColumn = -1;
    for (int c = 0; c < list->columnCount(); ++c)
        if (list->headerItem()->text(c) == QLatin1String("MaxDepth"))
            depthColumn = c;
    QVERIFY(depthColumn >= 0);
    QTreeWidgetItem *deepest = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *it = list->topLevelItem(i);
        if (!deepest || it->text(depthColumn).toDouble() > deepest->text(depthColumn).toDouble())
            deepest = it;
    }
    list->setCurrentItem(deepest);
    auto *view = apptest::page<viewDivelog>(w);
    QVERIFY2(waitUntil([&] { return view->isVisible() && view->graph() && view->graph()->isVisible(); }, Step),
             "road 'open a dive': the dive view did not open");
    // The 32 m dive stays at its depth for five minutes: the depth colour
    // lies along that line for a good stretch of the picture.
    vdg_graph *g = view->graph();
    const QColor depth = diveSeriesColour(SeriesDepth);
    int along = 0;
    QImage img;
    waitUntil(
        [&] {
            img = g->grab().toImage();
            along = 0;
            for (double x = 0; x <= 60; x += 0.25)
                along += colourNear(img, g->toPixel(x, 32.0), depth, 60) ? 1 : 0;
            return along >= 8;
        },
        Step);
    QVERIFY2(along >= 8, qPrintable(QStringLiteral("road 'open a dive': the depth curve is not drawn (%1 points at 32 m)")
                                        .arg(along)));

    // ---- The upload pass after the scans: the service got the server
    // document's request and every log, as websim tells a person.
    QStringList expectedLines{QStringLiteral("request: GET /hvr/hvr_config.xml")};
    for (const QString &name : btFiles + q44Files)
        expectedLines << QStringLiteral("upload: %1 (%2 bytes)").arg(name).arg(QFileInfo(dive.filePath(name)).size());
    QStringList missing;
    waitUntil(
        [&] {
            const QStringList printed = QString::fromLocal8Bit(m_websim.out).split(QLatin1Char('\n'));
            missing.clear();
            for (const QString &line : qAsConst(expectedLines))
                if (!printed.contains(line))
                    missing << line;
            return missing.isEmpty();
        },
        2 * Step);
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("road 'upload': websim did not print ") + missing.join(QStringLiteral("; "))
                                           + QStringLiteral("; it printed: ") + QString::fromLocal8Bit(m_websim.out)));
}

QTEST_MAIN(TestWalk)
#include "tst_walk.moc"
