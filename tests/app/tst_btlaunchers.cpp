// The main window's Bluetooth tools on the real link to the simulated unit
// over a pseudo-terminal: the KAVRI settings dialog writing through the
// polling task, the gas-change lock, a write the link lost, the depth
// simulator's frames tunnelled to the unit, and the CAN entries that wait for
// the link to close.
#include "app/mainwindow.h"
#include "bluetooth/ui/dialogusersettings.h"
#include "bluetooth/ui/viewunitkavri.h"
#include "cantools/kavriuserform.h"
#include "cantools/ui/kavriuserformview.h"
#include "cantools/ui/simulationdialog.h"
#include "support/app/windowparts.h"
#include "support/bluetooth/kavripty.h"
#include "support/can/serialsim.h"
#include "support/serial/ptypair.h"
#include "support/ui/modaldriver.h"
#include "support/waits.h"

#include <QCheckBox>
#include <QtEndian>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::ModalDriver;
using testsupport::onDialog;
using K = KavriUserForm;

namespace {
constexpr int Wait = 30000;

quint32 bits(float f)
{
    quint32 b;
    memcpy(&b, &f, 4);
    return b;
}

ModalDriver::Handler recordBox(QStringList *out)
{
    return [out](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        *out << (box ? box->windowTitle() + QStringLiteral("|") + box->text() : QStringLiteral("not a box"));
        if (box)
            testsupport::clickButton(QMessageBox::Ok)(w);
        else if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
    };
}

// Register lines the unit got since from, without the service-date query.
QList<QByteArray> settingsLines(const QList<QByteArray> &all, int from)
{
    QList<QByteArray> out;
    for (int i = from; i < all.size(); ++i)
        if (all[i].startsWith('R') && !all[i].startsWith("R71"))
            out << all[i];
    return out;
}
} // namespace

class TestBtlaunchers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void settingsThroughLink();
    void gasLockKeepsGasFields();
    void lostWriteIsShown_data();
    void lostWriteIsShown();
    void simulatorFramesReachUnit();
    void canEntriesWaitForBluetoothToClose();

private:
    void connectWindow(MainWindow &w);
    // Runs the dialog once through the main window's slot.
    void runDialog(MainWindow &w, std::function<void(DialogUserSettings *)> act, QStringList *boxes = nullptr);

    KavriPtyRig m_rig;
};

void TestBtlaunchers::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
}

void TestBtlaunchers::init()
{
    QVERIFY(m_rig.start());
    // A unit set up as the diver left it; 130.7 bar shows as 130.
    m_rig.sim->setRegister(0x00, bits(130.7f));
    m_rig.sim->setRegister(0x01, bits(200.0f));
    m_rig.sim->setRegister(0x04, bits(0.21f));
    m_rig.sim->setRegister(0x06, bits(0.99f));
    m_rig.sim->setRegister(0x0D, bits(30.0f));
    m_rig.sim->setRegister(0x11, 1);
}

void TestBtlaunchers::cleanup()
{
    m_rig.stop();
}

void TestBtlaunchers::connectWindow(MainWindow &w)
{
    w.parts().bt.m_portName = m_rig.pty->adapterPath();
    w.parts().bt.openPort();
    QVERIFY(waitUntil([&] { return w.parts().bt.isUserListValid(); }, Wait));
}

void TestBtlaunchers::runDialog(MainWindow &w, std::function<void(DialogUserSettings *)> act, QStringList *boxes)
{
    ModalDriver driver;
    driver.then(onDialog<DialogUserSettings>(act, true));
    if (boxes)
        driver.then(recordBox(boxes));
    w.on_userSetup();
    QVERIFY(driver.unexpected.isEmpty());
    QCOMPARE(driver.pending(), 0);
}

void TestBtlaunchers::settingsThroughLink()
{
    MainWindow w(nullptr, QDir::homePath(), 14);
    connectWindow(w);

    // Only the edited field goes out, then the store and a full re-read.
    int from = m_rig.sim->received().size();
    runDialog(w, [](DialogUserSettings *d) {
        QVERIFY(d->m_enhanced);
        // The unit's "BL:" line reports gradient-factor bits 5.
        QCOMPARE(d->m_gfBits, 5u);
        QVERIFY(d->m_gradientFactors && d->form()->group(K::GroupBuhlmann));
        QCOMPARE(d->form()->integerBox(K::O2MaxPressure)->value(), 130);
        d->form()->integerBox(K::O2MaxPressure)->setValue(150);
    });
    QVERIFY(waitUntil([&] { return m_rig.sim->registerValue(0x00) == 0x43160000u; }, Wait));
    QVERIFY(waitUntil([&] { return settingsLines(m_rig.sim->received(), from).size() >= 23; }, Wait));
    QList<QByteArray> lines = settingsLines(m_rig.sim->received(), from);
    QCOMPARE(lines.mid(0, 2), (QList<QByteArray>{"R00=43160000", "RS"}));
    QList<QByteArray> reread;
    for (unsigned f = 0; f < UnitSettingsRecord::FieldCount; ++f)
        reread << QString::asprintf("R%02X?", UnitSettingsRecord::registerOfField(f)).toLatin1();
    QCOMPARE(lines.mid(2, 21), reread);
    QCOMPARE(m_rig.sim->storeCount(), 1);
    QVERIFY(waitUntil([&] { return w.parts().bt.isUserListValid(); }, Wait));

    // OK on an untouched form writes nothing; the same for an edit taken back.
    from = m_rig.sim->received().size();
    runDialog(w, [](DialogUserSettings *d) {
        QCOMPARE(d->form()->integerBox(K::O2MaxPressure)->value(), 150);
        QDoubleSpinBox *volume = d->form()->decimalBox(K::O2Volume);
        const double shown = volume->value();
        volume->setValue(shown + 2);
        volume->setValue(shown);
    });
    // Two more polling cycles pass without a register write or a store.
    const int cycles = m_rig.sim->countReceived("p1");
    QVERIFY(waitUntil([&] { return m_rig.sim->countReceived("p1") >= cycles + 2; }, Wait));
    for (const QByteArray &l : settingsLines(m_rig.sim->received(), from))
        QVERIFY2(!l.contains('=') && l != "RS", l.constData());
    QCOMPARE(m_rig.sim->storeCount(), 1);
    QCOMPARE(m_rig.sim->registerValue(0x00), 0x43160000u);
}

void TestBtlaunchers::gasLockKeepsGasFields()
{
    m_rig.sim->setSys(3, 0); // ready to dive: past pre-dive test 50
    m_rig.sim->setStatusLine("BL:01AB,10,20,1"); // no gradient factors
    MainWindow w(nullptr, QDir::homePath(), 0);
    connectWindow(w);
    QVERIFY(waitUntil([&] { return w.parts().bt.gasChangeLocked(); }, Wait));
    QStringList boxes;
    runDialog(
        w,
        [](DialogUserSettings *d) {
            QVERIFY(!d->m_enhanced);
            QVERIFY(!d->m_gradientFactors && !d->form()->group(K::GroupBuhlmann));
            d->form()->decimalBox(K::O2Fraction)->setValue(95);
            d->form()->decimalBox(K::DilO2Fraction)->setValue(32);
            d->form()->decimalBox(K::DilHeFraction)->setValue(10);
            d->form()->checkBox(K::DecoEnable)->setChecked(false);
            d->form()->integerBox(K::Rmv)->setValue(25);
        },
        &boxes);
    QCOMPARE(boxes, QStringList{QStringLiteral(
                        "Dorvanik 1.44 - KAVRI settings|<b>Gas fraction and Deco flag</b><br><br>We can not change "
                        "the gas fraction or the deco flag after<br>we passed pre-dive-test 50. Gas fraction and Deco "
                        "flag<br>will be unchanged.<br><br>This will not effect other changes.")});
    QVERIFY(waitUntil([&] { return m_rig.sim->registerValue(0x0D) == bits(25.0f); }, Wait));
    QVERIFY(waitUntil([&] { return m_rig.sim->storeCount() == 1; }, Wait));
    for (const QByteArray &l : m_rig.sim->received())
        QVERIFY2(!l.startsWith("R06=") && !l.startsWith("R04=") && !l.startsWith("R05=") && !l.startsWith("R11="),
                 l.constData());
    QCOMPARE(m_rig.sim->registerValue(0x06), bits(0.99f));
    QCOMPARE(m_rig.sim->registerValue(0x11), 1u);
    // Fields the user left alone are not written either.
    QCOMPARE(m_rig.sim->countReceivedPrefix("R00="), 0);
    QCOMPARE(m_rig.sim->registerValue(0x00), bits(130.7f));

    // Locked, but no gas field touched: no warning, the rest is written.
    runDialog(w, [](DialogUserSettings *d) { d->form()->integerBox(K::Rmv)->setValue(35); });
    QVERIFY(waitUntil([&] { return m_rig.sim->registerValue(0x0D) == bits(35.0f); }, Wait));
}

void TestBtlaunchers::lostWriteIsShown_data()
{
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("status");
    QTest::newRow("before it was sent")
        << false << "KAVRI settings\nThe settings were not written: the link to the unit was lost before they were sent."
        << "KAVRI settings not written";
    QTest::newRow("after it was sent")
        << true << "KAVRI settings\nThe link to the unit was lost after the settings were sent, before the unit was "
                   "read back: whether the unit kept them is not known. Please connect again and open the settings "
                   "to read them again."
        << "KAVRI settings not confirmed: read them again";
}

// A write the link lost says what is known of it: never "not written" for
// settings that went out and may well be in the unit.
void TestBtlaunchers::lostWriteIsShown()
{
    QFETCH(bool, sent);
    QFETCH(QString, says);
    QFETCH(QString, status);
    MainWindow w(nullptr, QDir::homePath(), 0);
    emit w.parts().bt.sigUserSettingsLost(sent);
    QMessageBox *box = nullptr;
    QVERIFY(waitUntil([&] { return (box = w.findChild<QMessageBox *>(QStringLiteral("settingsLostBox"))) && box->isVisible(); }, Wait));
    QVERIFY2(box->text().startsWith(says), qPrintable(box->text()));
    QCOMPARE(box->text().contains(QStringLiteral("not written")), !sent);
    QCOMPARE(w.statusBar()->currentMessage(), status);
    box->accept();
}

void TestBtlaunchers::simulatorFramesReachUnit()
{
    MainWindow w(nullptr, QDir::homePath(), 14);
    w.parts().can.pingTimer().stop();
    m_rig.sim->setStatusLine("DEPTH:870,0");
    connectWindow(w);
    QVERIFY(waitUntil([&] { BtInfo i; w.parts().bt.getBtInfo(i); return i.m_ambient_pressure.valid; }, Wait));
    ModalDriver driver;
    quint32 expected = 0;
    driver.then(onDialog<SimulationDialog>(
        [&](SimulationDialog *d) {
            QCOMPARE(d->m_surfacePressure, 0.87);
            // 10 m below the unit's surface pressure.
            expected = d->meter2Amb_mb(10.0);
            d->sendDepth(10.0);
        },
        false));
    w.openSimulationView();
    QVERIFY(driver.unexpected.isEmpty());
    // Every frame goes out as a "T" line from node 0; the one sent at 10 m is among them.
    auto has10m = [&] {
        for (const QCanMsg &f : m_rig.sim->framesReceived())
            if (f.id == 0x0C480100u && qFromLittleEndian<quint32>(f.data) == expected)
                return true;
        return false;
    };
    QVERIFY(waitUntil(has10m, Wait));
    QCOMPARE(expected, 1883u);
    for (const QCanMsg &f : m_rig.sim->framesReceived())
        QCOMPARE(f.id, 0x0C480100u);
}

// With the Bluetooth link up, every entry that would open the CAN port says
// the Bluetooth port must be closed first: no question, no CAN port, no tool,
// and the Bluetooth page keeps its Close. Once it is closed they ask again.
void TestBtlaunchers::canEntriesWaitForBluetoothToClose()
{
    // A CAN adapter on a line of its own: a Yes to the question opens it.
    QTemporaryDir canDir;
    PtyPair canLine(canDir.path());
    QVERIFY(canLine.start());
    SerialAdapterPeer adapter(SerialAdapterPeer::Daxo);
    QVERIFY(adapter.open(canLine.unitPath()));

    MainWindow w(nullptr, QDir::homePath(), 14);
    w.parts().can.setPort(canLine.adapterPath(), CanPortSettings::Daxo);
    w.parts().bt.m_portName = m_rig.pty->adapterPath();
    viewUnitKavri *btPage = apptest::page<viewUnitKavri>(w);
    btPage->m_buttonConnect->click();
    QVERIFY(waitUntil([&] { return w.isBtConnected(); }, Wait));

    // Each box is read; a question is answered Yes, as by a user who wants the tool.
    QStringList boxes;
    auto answer = [&boxes](QWidget *modal) {
        boxes << modal->windowTitle() + QStringLiteral("|") + testsupport::modalText(modal);
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box && box->button(QMessageBox::Yes))
            testsupport::clickButton(QMessageBox::Yes)(modal);
        else
            testsupport::clickButton(QMessageBox::Ok)(modal);
    };
    const QString status = QStringLiteral("Bluetooth port open, close it first");
    const QList<QPair<const char *, QString>> entries = {
        {"actQ44PmicSettings", "Q44 settings"},
        {"actQ44MainSettings", "Q44 Main settings"},
        {"actSnibSettings0", "SNIB settings"},
        {"actSnibSettings1", "SNIB settings"},
        {"actCanDivelogDownload", "Dive log download"},
        {"actQ44Update", "Firmware update"},
        {"actWifiDivelogDownload", "WIFI Dive log download"},
    };
    ModalDriver driver;
    for (const auto &entry : entries) {
        const QByteArray name(entry.first);
        boxes.clear();
        w.viewChanged(2);
        driver.then(answer);
        apptest::action(w, entry.first)->trigger();
        QCOMPARE(boxes, QStringList{QStringLiteral("Dorvanik 1.44|") + entry.second + QStringLiteral("\n") + status});
        // Any tool dialog after the box would be unexpected.
        QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join(QLatin1Char(';'))));
        QVERIFY2(w.parts().can.noAdapter(), name.constData());
        QCOMPARE(w.statusBar()->currentMessage(), status);
        // The box asks for the Close of the page it is shown on.
        QCOMPARE(apptest::currentPage(w), 0);
        QVERIFY2(btPage->m_buttonClose->isEnabled(), name.constData());
    }
    // The page's own beat finds the links as they were.
    const int refreshed = btPage->refreshCount();
    QVERIFY(waitUntil([&] { return btPage->refreshCount() >= refreshed + 2; }, Wait));
    QVERIFY(btPage->m_buttonClose->isEnabled());
    QVERIFY(w.isBtConnected());
    QVERIFY(!w.isCanOpen() && w.parts().can.noAdapter());

    // Closed, the Bluetooth link no longer stands in the way.
    btPage->m_buttonClose->click();
    QVERIFY(waitUntil([&] { return w.parts().bt.isOffline(); }, Wait));
    boxes.clear();
    driver.then(testsupport::inspectThen(
        [&boxes](QWidget *modal) { boxes << testsupport::modalText(modal); }, testsupport::clickButton(QMessageBox::No)));
    driver.then(answer);
    apptest::action(w, "actSnibSettings0")->trigger();
    QCOMPARE(boxes, (QStringList{QStringLiteral("USB port closed\nShould we open the port?"),
                                 QStringLiteral("Dorvanik 1.44|SNIB settings\nNot connected to unit")}));
    QVERIFY(driver.unexpected.isEmpty());
    QCOMPARE(driver.pending(), 0);
}

QTEST_MAIN(TestBtlaunchers)
#include "tst_btlaunchers.moc"
