// The two port dialogs and the one-line prompt: port numbers and ordering, which entry a stored name
// selects, what accept returns, locking, and the main-window slots that hand
// the choice to the links. Port lists are injected; the CAN port that locks
// its dialog is a real adapter driver on a pseudo-terminal.
#include "app/askstring.h"
#include "app/dialogq44setup.h"
#include "app/dialogsetup.h"
#include "app/mainwindow.h"
#include "app/portlist.h"
#include "support/can/serialsim.h"
#include "support/ui/modaldriver.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::ModalDriver;
using testsupport::onDialog;

namespace {

QStringList comboItems(const QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

} // namespace

class TestPortdialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void portNumbers_data();
    void portNumbers();
    void sortKeepsListingOrderForEqualNumbers();
    void fieldForStoredPort_data();
    void fieldForStoredPort();
    void bluetoothDialogSelection_data();
    void bluetoothDialogSelection();
    void canDialogEntriesAndTypeCombo();
    void unlistedStoredPortStays_data();
    void unlistedStoredPortStays();
    void noPortsKeepsCurrentName();
    void unlistedPortCanBeTyped();
    void bluetoothSlotWritesPortAndSettings();
    void canSlotKeepsTypeWithoutTypeCombo();
    void canSlotStatusOnlyAfterAccept();
    void canSlotLockedWhileOpen();
    void slotsKeepUnlistedPorts();

private:
    QString home() const { return QDir::homePath(); }
    void askString_data();
    void askString();
};

void TestPortdialogs::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    QVERIFY(QDir().mkpath(home() + QStringLiteral("/.halvoryn/rb/dive")));
    QVERIFY(QDir().mkpath(home() + QStringLiteral("/.halvoryn/rb/fw")));
}

void TestPortdialogs::init()
{
    QSettings().clear();
    QSettings().sync();
    PortList::setSource([] {
        return PortList::Ports{{QStringLiteral("COM10"), QStringLiteral("Bluetooth link")},
                               {QStringLiteral("COM3"), QStringLiteral("USB Serial")},
                               {QStringLiteral("COM9"), QString()}};
    });
}

void TestPortdialogs::cleanup()
{
    PortList::setSource(nullptr);
}

void TestPortdialogs::portNumbers_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("number");
    QTest::newRow("plain") << "COM7" << 7;
    QTest::newRow("blank and description") << "com 7 (x)" << 7;
    QTest::newRow("upper and lower") << "CoM12 \t desc" << 12;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("no number") << "COMx" << 0;
    QTest::newRow("linux name") << "ttyUSB0" << 0;
    QTest::newRow("pty path") << "/dev/pts/3" << 0;
    QTest::newRow("com inside a word") << "xcomy 5" << 0;
}

void TestPortdialogs::portNumbers()
{
    QFETCH(QString, entry);
    QFETCH(int, number);
    QCOMPARE(comPortNumber(entry), number);
}

void TestPortdialogs::sortKeepsListingOrderForEqualNumbers()
{
    QStringList entries{"COM10", "ttyUSB1", "COM3", "ttyACM0", "COM9", "rfcomm0"};
    PortList::sortByNumber(entries);
    // Every Linux name counts as 0 and keeps the order the system gave.
    QCOMPARE(entries, (QStringList{"ttyUSB1", "ttyACM0", "rfcomm0", "COM3", "COM9", "COM10"}));
    QVERIFY(comPortLess("COM3", "COM10"));
    QVERIFY(!comPortLess("COM10", "COM10"));
}

void TestPortdialogs::fieldForStoredPort_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("storedItem");

    const QStringList listed{"COM10 (a)", "COM3", "ttyS0"};
    const QStringList sorted{"ttyS0", "COM3", "COM10 (a)"};
    QTest::newRow("listed") << listed << "COM10" << sorted << 2 << -1;
    QTest::newRow("unlisted comes first, marked")
        << listed << "/tmp/demo/can/adapter"
        << (QStringList{"/tmp/demo/can/adapter (not found)"} + sorted) << 0 << 0;
    QTest::newRow("no ports at all") << QStringList() << "COM1" << QStringList{"COM1 (not found)"} << 0 << 0;
    QTest::newRow("trailing blanks not shown")
        << listed << "COM5 \t " << (QStringList{"COM5 (not found)"} + sorted) << 0 << 0;
}

void TestPortdialogs::fieldForStoredPort()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, stored);
    QFETCH(QStringList, items);
    QFETCH(int, current);
    QFETCH(int, storedItem);

    const PortList::Field f = PortList::field(entries, stored);
    QCOMPARE(f.items, items);
    QCOMPARE(f.current, current);
    QCOMPARE(f.storedItem, storedItem);
    // Only the stored port's own item, as shown, keeps the stored port.
    QCOMPARE(PortList::keepsStored(f, f.items.at(f.current)), storedItem >= 0);
    QVERIFY(!PortList::keepsStored(f, stored));
    QVERIFY(!PortList::keepsStored(f, f.items.last() + QLatin1Char('x')));
}

void TestPortdialogs::bluetoothDialogSelection_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("returned");
    QTest::newRow("whole entry of COM9") << "COM9 \t " << "COM9 \t " << "COM9 \t ";
    QTest::newRow("name alone") << "COM10" << "COM10 \t Bluetooth link" << "COM10 \t Bluetooth link";
    // A port the system does not list now is not swapped for one it does.
    QTest::newRow("no match: stored kept") << "COM5 \t gone" << "COM5 \t gone (not found)" << "COM5 \t gone";
    // Split at single blanks: a leading blank makes the first word empty.
    QTest::newRow("leading blank matches nothing") << " COM9" << " COM9 (not found)" << " COM9";
}

void TestPortdialogs::bluetoothDialogSelection()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, returned);
    DialogSetup dialog;
    dialog.m_portName = stored;
    ModalDriver driver;
    QStringList items;
    QString current;
    driver.then(onDialog<DialogSetup>(
        [&](DialogSetup *d) {
            items = comboItems(d->m_portCombo);
            current = d->m_portCombo->currentText();
            QVERIFY(d->m_portCombo->isEnabled());
        },
        true));
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    const QStringList listed{"COM3 \t USB Serial", "COM9 \t ", "COM10 \t Bluetooth link"};
    QCOMPARE(items, shown.endsWith(QLatin1String("(not found)")) ? QStringList{shown} + listed : listed);
    QCOMPARE(current, shown);
    QCOMPARE(dialog.m_portName, returned);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestPortdialogs::canDialogEntriesAndTypeCombo()
{
    PortList::setSource([] {
        return PortList::Ports{{QStringLiteral(" COM4 "), QStringLiteral("USB-CAN adapter")},
                               {QStringLiteral("COM2"), QString()}};
    });
    // Plain user: no type combo at all.
    DialogQ44Setup plain(false);
    QVERIFY(!plain.m_typeCombo);

    DialogQ44Setup dialog(true);
    dialog.m_settings.m_port_name = QStringLiteral("COM4");
    dialog.m_settings.m_port_type = CanPortSettings::Lawicel;
    ModalDriver driver;
    driver.then(onDialog<DialogQ44Setup>(
        [](DialogQ44Setup *d) {
            QCOMPARE(comboItems(d->m_portCombo), (QStringList{"COM2", "COM4 (USB-CAN adapter)"}));
            QCOMPARE(d->m_portCombo->currentIndex(), 1);
            QCOMPARE(d->m_typeCombo->currentIndex(), 1);
            QVERIFY(d->m_typeCombo->isEnabled());
            d->m_typeCombo->setCurrentIndex(0);
        },
        true));
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    // The description is not part of the port name.
    QCOMPARE(dialog.m_settings.m_port_name, QStringLiteral("COM4"));
    QCOMPARE(dialog.m_settings.m_port_type, qint8(CanPortSettings::Daxo));
}

void TestPortdialogs::unlistedStoredPortStays_data()
{
    QTest::addColumn<bool>("can");
    // Items picked in turn before OK: the combo holds the marked stored port
    // first, then COM3, COM9, COM10.
    QTest::addColumn<QList<int>>("picks");
    QTest::addColumn<QString>("returned");

    const QString stored = QStringLiteral("/tmp/demo/adapter");
    for (const bool can : {false, true}) {
        const char *dialog = can ? "CAN" : "Bluetooth";
        QTest::addRow("%s: OK unchanged", dialog) << can << QList<int>{} << stored;
        QTest::addRow("%s: a listed port", dialog)
            << can << QList<int>{2} << (can ? QStringLiteral("COM9") : QStringLiteral("COM9 \t "));
        QTest::addRow("%s: listed, then back", dialog) << can << QList<int>{1, 0} << stored;
    }
}

void TestPortdialogs::unlistedStoredPortStays()
{
    QFETCH(bool, can);
    QFETCH(QList<int>, picks);
    QFETCH(QString, returned);

    const QString stored = QStringLiteral("/tmp/demo/adapter");
    const QString marked = QStringLiteral("/tmp/demo/adapter (not found)");
    DialogSetup bt;
    bt.m_portName = stored;
    DialogQ44Setup canDialog(true);
    canDialog.m_settings.m_port_name = stored;
    canDialog.m_settings.m_port_type = CanPortSettings::Lawicel;
    QDialog *dialog = can ? static_cast<QDialog *>(&canDialog) : &bt;
    QComboBox *combo = can ? canDialog.m_portCombo : bt.m_portCombo;
    QDialogButtonBox *buttons = can ? canDialog.m_buttonBox : bt.m_buttonBox;

    QString shown;
    ModalDriver driver;
    driver.then([&](QWidget *) {
        shown = combo->currentText();
        for (int i : picks)
            combo->setCurrentIndex(i);
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(dialog->exec(), int(QDialog::Accepted));
    QCOMPARE(shown, marked);
    QCOMPARE(comboItems(combo).mid(1),
             can ? (QStringList{"COM3 (USB Serial)", "COM9", "COM10 (Bluetooth link)"})
                 : (QStringList{"COM3 \t USB Serial", "COM9 \t ", "COM10 \t Bluetooth link"}));
    QCOMPARE(can ? canDialog.m_settings.m_port_name : bt.m_portName, returned);
    if (can)
        QCOMPARE(canDialog.m_settings.m_port_type, qint8(CanPortSettings::Lawicel));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestPortdialogs::noPortsKeepsCurrentName()
{
    PortList::setSource([] { return PortList::Ports{}; });
    DialogSetup bt;
    bt.m_portName = QStringLiteral("/dev/rfcomm0 \t old");
    DialogQ44Setup can(false);
    can.m_settings.m_port_name = QStringLiteral("/dev/ttyUSB0");
    ModalDriver driver;
    driver.then(onDialog<DialogSetup>(
        [](DialogSetup *d) { QCOMPARE(comboItems(d->m_portCombo), QStringList{"/dev/rfcomm0 \t old (not found)"}); },
        true));
    driver.then(onDialog<DialogQ44Setup>(
        [](DialogQ44Setup *d) { QCOMPARE(comboItems(d->m_portCombo), QStringList{"/dev/ttyUSB0 (not found)"}); },
        true));
    QCOMPARE(bt.exec(), int(QDialog::Accepted));
    QCOMPARE(can.exec(), int(QDialog::Accepted));
    QCOMPARE(bt.m_portName, QStringLiteral("/dev/rfcomm0 \t old"));
    QCOMPARE(can.m_settings.m_port_name, QStringLiteral("/dev/ttyUSB0"));
}

void TestPortdialogs::unlistedPortCanBeTyped()
{
    // A pseudo-terminal is in no system list; its path is typed over the entry shown.
    const QString path = QStringLiteral("/tmp/demo/can/adapter");
    DialogSetup bt;
    bt.m_portName = QStringLiteral("COM9");
    DialogQ44Setup can(true);
    can.m_settings.m_port_name = QStringLiteral("COM3");
    auto type = [&path](QComboBox *combo) {
        combo->clearEditText();
        QTest::keyClicks(combo, path);
    };
    ModalDriver driver;
    driver.then(onDialog<DialogSetup>([&](DialogSetup *d) { type(d->m_portCombo); }, true));
    driver.then(onDialog<DialogQ44Setup>([&](DialogQ44Setup *d) { type(d->m_portCombo); }, true));
    QCOMPARE(bt.exec(), int(QDialog::Accepted));
    QCOMPARE(can.exec(), int(QDialog::Accepted));
    QCOMPARE(bt.m_portName, path);
    QCOMPARE(can.m_settings.m_port_name, path);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestPortdialogs::bluetoothSlotWritesPortAndSettings()
{
    MainWindow w(nullptr, home(), 0);
    w.parts().bt.m_portName = QStringLiteral("COM10");
    ModalDriver driver;

    // Offline: the choice goes to the link and is saved trimmed.
    driver.then(onDialog<DialogSetup>(
        [](DialogSetup *d) {
            QVERIFY(d->m_portCombo->isEnabled());
            d->m_portCombo->setCurrentIndex(1);
        },
        true));
    w.on_selectKavriComPort();
    QCOMPARE(w.parts().bt.m_portName, QStringLiteral("COM9 \t "));
    QCOMPARE(QSettings().value(QStringLiteral("bt_port")).toString(), QStringLiteral("COM9"));

    // Connected: locked, the port stays, the window settings are still written.
    QSettings().clear();
    w.parts().bt.m_port.setPortStatus(3);
    driver.then(onDialog<DialogSetup>([](DialogSetup *d) { QVERIFY(!d->m_portCombo->isEnabled()); }, true));
    w.on_selectKavriComPort();
    QCOMPARE(w.parts().bt.m_portName, QStringLiteral("COM9 \t "));
    QVERIFY(QSettings().contains(QStringLiteral("mainWindowState")));

    // Cancel: nothing changes, nothing is written.
    QSettings().clear();
    w.parts().bt.m_port.setPortStatus(0);
    driver.then(onDialog<DialogSetup>([](DialogSetup *d) { d->m_portCombo->setCurrentIndex(0); }, false));
    w.on_selectKavriComPort();
    QCOMPARE(w.parts().bt.m_portName, QStringLiteral("COM9 \t "));
    QVERIFY(!QSettings().contains(QStringLiteral("mainWindowState")));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestPortdialogs::canSlotKeepsTypeWithoutTypeCombo()
{
    MainWindow w(nullptr, home(), 0);
    w.parts().can.setPort(QStringLiteral("COM10"), CanPortSettings::Lawicel);
    ModalDriver driver;
    driver.then(onDialog<DialogQ44Setup>(
        [](DialogQ44Setup *d) {
            QVERIFY(!d->m_typeCombo);
            d->m_portCombo->setCurrentIndex(0);
        },
        true));
    w.on_selectCanPort();
    // A plain user cannot see the type, so accepting must not change it.
    QCOMPARE(w.parts().can.m_port_settings.m_port_name, QStringLiteral("COM3"));
    QCOMPARE(w.parts().can.m_port_settings.m_port_type, qint8(CanPortSettings::Lawicel));
    QCOMPARE(QSettings().value(QStringLiteral("canPortName")).toString(), QStringLiteral("COM3"));
    QCOMPARE(QSettings().value(QStringLiteral("canPortType")).toString(), QStringLiteral("1"));

    // The extended user picks the type.
    MainWindow x(nullptr, home(), 14);
    driver.then(onDialog<DialogQ44Setup>([](DialogQ44Setup *d) { d->m_typeCombo->setCurrentIndex(0); }, true));
    x.on_selectCanPort();
    QCOMPARE(x.parts().can.m_port_settings.m_port_type, qint8(CanPortSettings::Daxo));
    QCOMPARE(QSettings().value(QStringLiteral("canPortType")).toString(), QStringLiteral("0"));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestPortdialogs::canSlotStatusOnlyAfterAccept()
{
    MainWindow w(nullptr, home(), 14);
    w.parts().can.setPort(QStringLiteral("COM9"), CanPortSettings::Daxo);
    w.statusBar()->clearMessage();
    ModalDriver driver;
    driver.then(onDialog<DialogQ44Setup>([](DialogQ44Setup *d) { d->m_portCombo->setCurrentIndex(0); }, false));
    w.on_selectCanPort();
    // Cancel selected nothing, so nothing says it did.
    QCOMPARE(w.statusBar()->currentMessage(), QString());
    QCOMPARE(w.parts().can.m_port_settings.m_port_name, QStringLiteral("COM9"));

    driver.then(onDialog<DialogQ44Setup>([](DialogQ44Setup *) {}, true));
    w.on_selectCanPort();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Port selected"));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestPortdialogs::canSlotLockedWhileOpen()
{
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    QVERIFY(pair.start());
    SerialAdapterPeer peer(SerialAdapterPeer::Daxo);
    QVERIFY(peer.open(pair.unitPath()));

    MainWindow w(nullptr, home(), 14);
    w.parts().can.pingTimer().stop();
    w.parts().can.setPort(pair.adapterPath(), CanPortSettings::Daxo);
    w.parts().can.openPort();
    QTRY_VERIFY_WITH_TIMEOUT(w.isCanOpen(), 20000);
    QSettings().remove(QStringLiteral("mainWindowState"));

    ModalDriver driver;
    driver.then(onDialog<DialogQ44Setup>(
        [](DialogQ44Setup *d) {
            QVERIFY(!d->m_portCombo->isEnabled());
            QVERIFY(!d->m_typeCombo->isEnabled());
        },
        true));
    w.on_selectCanPort();
    QCOMPARE(w.parts().can.m_port_settings.m_port_name, pair.adapterPath());
    QVERIFY(QSettings().contains(QStringLiteral("mainWindowState")));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Port selected"));
    QVERIFY(driver.unexpected.isEmpty());
    w.parts().can.closePort();
}

void TestPortdialogs::slotsKeepUnlistedPorts()
{
    // The demo's case: both links set to pseudo-terminals the system does not
    // list; Preferences and OK must not switch either link to a listed port.
    MainWindow w(nullptr, home(), 14);
    w.parts().bt.m_portName = QStringLiteral("/tmp/demo/bt/kavri");
    w.parts().can.setPort(QStringLiteral("/tmp/demo/can/adapter"), CanPortSettings::Daxo);
    ModalDriver driver;
    driver.then(onDialog<DialogSetup>([](DialogSetup *) {}, true));
    driver.then(onDialog<DialogQ44Setup>([](DialogQ44Setup *) {}, true));
    w.on_selectKavriComPort();
    w.on_selectCanPort();
    QCOMPARE(w.parts().bt.m_portName, QStringLiteral("/tmp/demo/bt/kavri"));
    QCOMPARE(w.parts().can.m_port_settings.m_port_name, QStringLiteral("/tmp/demo/can/adapter"));
    QCOMPARE(QSettings().value(QStringLiteral("bt_port")).toString(), QStringLiteral("/tmp/demo/bt/kavri"));
    QCOMPARE(QSettings().value(QStringLiteral("canPortName")).toString(), QStringLiteral("/tmp/demo/can/adapter"));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestPortdialogs::askString_data()
{
    QTest::addColumn<QString>("prefill");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("code");

    QTest::newRow("accepted keeps blanks") << QString() << QStringLiteral("  12 34 ") << true
                                           << QStringLiteral("  12 34 ") << int(QDialog::Accepted);
    QTest::newRow("prefill accepted unchanged") << QStringLiteral("ABC") << QString() << true << QStringLiteral("ABC")
                                                << int(QDialog::Accepted);
    QTest::newRow("cancel drops prefill") << QStringLiteral("ABC") << QStringLiteral("x") << false << QString()
                                          << int(QDialog::Rejected);
}

void TestPortdialogs::askString()
{
    QFETCH(QString, prefill);
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(QString, result);
    QFETCH(int, code);

    AskString ask(QStringLiteral("Service"), QStringLiteral("Code:"));
    QCOMPARE(ask.windowTitle(), QStringLiteral("Dorvanik - Service"));
    ask.m_text = prefill;
    QString shownInField;
    testsupport::ModalDriver driver;
    driver.then([&](QWidget *) {
        shownInField = ask.m_edit.text();
        if (!typed.isEmpty())
            ask.m_edit.setText(typed);
        ask.m_buttonBox->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    QCOMPARE(ask.exec(), code);
    QCOMPARE(shownInField, prefill);
    QCOMPARE(ask.m_text, result);
    QVERIFY(driver.unexpected.isEmpty());
}

QTEST_MAIN(TestPortdialogs)
#include "tst_portdialogs.moc"
