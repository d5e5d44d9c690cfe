// The service commands of the main window: the link check, the service code
// from the server document (enciphered by the fake service in Python), the
// prompt and every box and status, then what reaches the unit: over CAN the
// register writes to the right node of a simulated bus and the boot-loader
// requests; over Bluetooth the register lines a simulated Kavri unit receives.
#include "app/askstring.h"
#include "app/mainwindow.h"
#include "can/canid.h"
#include "core/datetime2000.h"
#include "support/bluetooth/kavrisim.h"
#include "support/can/serialsim.h"
#include "support/ui/modaldriver.h"
#include "support/waits.h"
#include "support/web/fakewebservice.h"
#include "web/xmlserverfile.h"

#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testsupport::ModalDriver;
using testsupport::onDialog;

namespace {

constexpr int LongWait = 15000;
const char *const Code = "Zq-4471";

QCanMsg presenceFrame(uint8_t node)
{
    QCanMsg m;
    m.id = 0x0C401C00u | node; // message 28: identity and firmware version
    m.data[0] = 1;
    m.data[4] = 5;
    return m;
}

// Boot-loader requests the tool put on the bus: service 2, target in byte 0.
QList<int> bootloaderTargets(const QList<QCanMsg> &frames)
{
    QList<int> out;
    for (const QCanMsg &f : frames)
        if (CanId::isTransport(f.id) && CanId::number(f.id) == 2u)
            out << f.data[0];
    return out;
}

struct Case
{
    const char *name;
    bool linkUp;
    bool done;
    QString cdata;          // "code" stands for the good block
    const char *typed;      // nullptr: the prompt is cancelled; "-": no prompt expected
    QString box;            // "" when no box is expected; "down", "server", "wrong"
    QString status;         // "done" for the slot's own done text
};

} // namespace

class TestServiceCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void bluetoothClearCommands();
    void canClearCommandsGoToTheRightNode();
    void canRebootAndClock();

private:
    void setCode(MainWindow &w, bool done, const QString &cdata);

    webtest::FakeWebService m_server;
    QString m_goodBlock;
};

void TestServiceCommands::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    qunsetenv(NetworkConfig::ServerUrlVariable);
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.halvoryn/rb/dive")));
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.halvoryn/rb/fw")));
    QVERIFY(m_server.start());
    m_goodBlock = m_server.cdataFor(QString::fromLatin1(Code));
    QVERIFY(!m_goodBlock.isEmpty());
}

void TestServiceCommands::init()
{
    QSettings().clear();
}

void TestServiceCommands::setCode(MainWindow &w, bool done, const QString &cdata)
{
    w.parts().serverXml.m_done = done;
    w.parts().serverXml.m_cdata = cdata == QLatin1String("code") ? m_goodBlock : cdata;
}

void TestServiceCommands::bluetoothClearCommands()
{
    QString badCrc = m_goodBlock;
    badCrc[3] = badCrc[3] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    const Case cases[] = {
        {"link down first", false, false, QString(), "-", "down", "Not connected to unit"},
        {"link down with code", false, true, "code", "-", "down", "Not connected to unit"},
        {"before the document", true, false, "code", "-", "server", "Can not connect to the server"},
        {"no cdata", true, true, QString(), "-", "server", "Can not connect to the server"},
        {"cdata not hex", true, true, "not hex at all", "-", "server", "Can not connect to the server"},
        {"cdata fails its CRC", true, true, badCrc, "-", "server", "Can not connect to the server"},
        {"wrong case", true, true, "code", "zQ-4471", "wrong", "Code not valid"},
        {"trailing blank", true, true, "code", "Zq-4471 ", "wrong", "Code not valid"},
        {"cancel", true, true, "code", nullptr, "", "User canceled command"},
        {"right code", true, true, "code", Code, "", "done"},
    };
    struct Command
    {
        void (MainWindow::*slot)();
        const char *prefix;
        const char *caption;
        const char *doneText;
    };
    const Command commands[] = {
        {&MainWindow::on_menu_clear_tissue, "Clear Tissue/OTU", "Dorvanik - Clear Tissue/OTU",
         "Clear Tissue/OTU command issued"},
        {&MainWindow::on_menu_clear_service_date, "Clear Service date", "Dorvanik - Clear service date",
         "Clear service date command issued"},
    };
    QTemporaryDir dir;
    PtyPair pty(dir.path());
    QVERIFY(pty.start());
    KavriSim sim;
    QVERIFY(sim.open(pty.unitPath()));
    MainWindow w(nullptr, QDir::homePath(), 14);
    // The cases without a link come first, then the unit is connected.
    qint64 issuedAt = 0;
    for (bool linkUp : {false, true}) {
        if (linkUp) {
            w.parts().bt.m_portName = pty.adapterPath();
            w.parts().bt.openPort();
            QVERIFY(waitUntil([&] { return w.parts().bt.isConnected(); }, LongWait));
            // The task drops requests made before the unit accepts its
            // answer to the challenge: the first status page comes after it.
            QVERIFY(waitUntil([&] { return sim.countReceivedPrefix("p") >= 1; }, LongWait));
            issuedAt = qint64(DateTime2000::nowSeconds());
        }
        for (const Command &s : commands) {
            for (const Case &c : cases) {
                if (c.linkUp != linkUp)
                    continue;
                const QString what = QStringLiteral("%1: %2").arg(QString::fromLatin1(s.prefix), QString::fromLatin1(c.name));
                setCode(w, c.done, c.cdata);
                w.statusBar()->clearMessage();
                ModalDriver driver;
                bool prompted = false;
                if (qstrcmp(c.typed, "-") != 0) {
                    driver.then(onDialog<AskString>(
                        [&](AskString *ask) {
                            prompted = true;
                            QCOMPARE(ask->windowTitle(), QString::fromLatin1(s.caption));
                            ask->m_edit.setText(c.typed ? QString::fromUtf8(c.typed) : QStringLiteral("typed"));
                        },
                        c.typed != nullptr));
                }
                QString boxText;
                if (!c.box.isEmpty()) {
                    boxText = QString::fromLatin1(s.prefix) + QLatin1Char('\n')
                              + (c.box == QLatin1String("down")     ? QStringLiteral("Not connected to unit")
                                 : c.box == QLatin1String("server") ? QStringLiteral("Can not connect to the server")
                                                                    : QStringLiteral("Code not valid"));
                    driver.then(testsupport::clickButton(QMessageBox::Ok));
                }
                (w.*s.slot)();
                QVERIFY2(driver.unexpected.isEmpty(), qPrintable(what + QStringLiteral(": ") + driver.unexpected.join('|')));
                QVERIFY2(driver.pending() == 0, qPrintable(what));
                QCOMPARE(prompted, qstrcmp(c.typed, "-") != 0);
                if (!boxText.isEmpty())
                    QVERIFY2(driver.seen.last() == QStringLiteral("Dorvanik 1.44 | ") + boxText,
                             qPrintable(what + QStringLiteral(": ") + driver.seen.join('|')));
                const QString status = c.status == QLatin1String("done") ? QString::fromLatin1(s.doneText) : c.status;
                QVERIFY2(w.statusBar()->currentMessage() == status, qPrintable(what));
            }
        }
    }
    // Only the two right codes reached the unit: each register written once,
    // and still once after further polling cycles.
    QVERIFY(waitUntil([&] { return sim.countReceivedPrefix("R99=") >= 1 && sim.countReceivedPrefix("R71=") >= 1; },
                      LongWait));
    // The sim logs a line before it stores the value: wait for the stores too.
    QVERIFY(waitUntil([&] { return sim.registerValue(0x99) == 1u && sim.registerValue(0x71) != 0u; }, LongWait));
    QCOMPARE(sim.registerValue(0x99), 1u);
    // The time the unit got lies between the command and its arrival.
    const qint64 stamped = qint64(sim.registerValue(0x71));
    QVERIFY2(stamped >= issuedAt - 1 && stamped <= qint64(DateTime2000::nowSeconds()) + 1,
             qPrintable(QStringLiteral("%1 not in [%2, now]").arg(stamped).arg(issuedAt)));
    const int pages = sim.countReceivedPrefix("p");
    QVERIFY(waitUntil([&] { return sim.countReceivedPrefix("p") >= pages + 4; }, LongWait));
    QCOMPARE(sim.countReceivedPrefix("R99="), 1);
    QCOMPARE(sim.countReceivedPrefix("R71="), 1);

    // The clock and the reboot look at no link and show nothing.
    ModalDriver driver;
    sim.clearReceived();
    w.on_portSetRtcClock();
    w.on_rebootSystem();
    QVERIFY(waitUntil([&] { return sim.countReceived("Q1") == 1; }, LongWait));
    QVERIFY(waitUntil(
        [&] {
            for (const QCanMsg &f : sim.framesReceived())
                if (f.id == BtHandler::RtcFrameId)
                    return true;
            return false;
        },
        LongWait));
    QVERIFY(driver.seen.isEmpty());
    w.parts().bt.closePort();
}

void TestServiceCommands::canClearCommandsGoToTheRightNode()
{
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    SerialSimUnit sim(SerialAdapterPeer::Daxo, UnitTA::Kavri);
    QVERIFY(pair.start() && sim.open(pair.unitPath()));
    MainWindow w(nullptr, QDir::homePath(), 14);
    CanHandler &can = w.parts().can;
    setCode(w, true, QStringLiteral("code"));
    ModalDriver driver;

    // Port closed: the link-down box, nothing else.
    driver.then(testsupport::clickButton(QMessageBox::Ok));
    w.on_can_clear_tissue();
    QCOMPARE(driver.seen.value(0), QStringLiteral("Dorvanik 1.44 | Clear Tissue/OTU\nNot connected to unit"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Not connected to unit"));

    can.pingTimer().stop();
    can.setPort(pair.adapterPath(), CanPortSettings::Daxo);
    can.openPort();
    QVERIFY(waitUntil([&] { return w.isCanOpen(); }, LongWait));
    sim.setBroadcasting(true);
    QVERIFY(waitUntil([&] { return can.isKavriPresent(); }, LongWait));

    auto answer = [&](const char *typed) {
        driver.then(onDialog<AskString>([typed](AskString *a) { a->m_edit.setText(QString::fromLatin1(typed)); }, true));
    };
    // The backpack alone takes the tissue clear, written but not committed.
    answer(Code);
    w.on_can_clear_tissue();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Clear Tissue/OTU command issued"));
    QVERIFY(waitUntil([&] { return sim.unit.staged.value(0x99) == 1u; }, LongWait));
    QVERIFY(waitUntil([&] { return !can.run_busy(); }, LongWait));
    QCOMPARE(sim.unit.commits, 0);
    QVERIFY(!sim.unit.registers.contains(0x99));

    // With a ZVK2 board present too, both commands go to it alone.
    SimUnit zvk(UnitTA::Zvk2_0);
    QObject::connect(&sim.peer, &SerialAdapterPeer::frameFromTool, &zvk, &SimUnit::receiveCanMsg);
    QObject::connect(&zvk, &SimUnit::canMsgOut, &sim.peer, &SerialAdapterPeer::sendToTool);
    QTimer zvkPresence;
    QObject::connect(&zvkPresence, &QTimer::timeout, [&] { sim.peer.sendToTool(presenceFrame(UnitTA::Zvk2_0)); });
    zvkPresence.start(400);
    QVERIFY(waitUntil([&] { return can.isZvk2Present(); }, LongWait));
    sim.unit.received.clear();

    answer(Code);
    w.on_can_clear_tissue();
    QVERIFY(waitUntil([&] { return zvk.staged.value(0x99) == 1u; }, LongWait));
    QVERIFY(waitUntil([&] { return !can.run_busy(); }, LongWait));
    QCOMPARE(zvk.commits, 0);

    answer(Code);
    QSignalSpy committed(&zvk, &SimUnit::committed);
    w.on_can_clear_service_date();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Clear service date command issued"));
    QVERIFY(committed.count() > 0 || committed.wait(LongWait));
    QCOMPARE(zvk.commits, 1);
    const qint64 now = qint64(DateTime2000::nowSeconds());
    QVERIFY2(qAbs(qint64(zvk.registers.value(0x71)) - now) <= 2, qPrintable(QString::number(zvk.registers.value(0x71))));
    QVERIFY(waitUntil([&] { return !can.run_busy(); }, LongWait));
    QVERIFY(sim.unit.received.isEmpty());
    QCOMPARE(sim.unit.commits, 0);

    // A wrong code sends nothing over CAN either.
    zvk.received.clear();
    answer("zq-4471");
    driver.then(testsupport::clickButton(QMessageBox::Ok));
    w.on_can_clear_service_date();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Code not valid"));
    QCOMPARE(driver.seen.last(), QStringLiteral("Dorvanik 1.44 | Clear Service date\nCode not valid"));
    QVERIFY(zvk.received.isEmpty());
    QVERIFY(driver.unexpected.isEmpty());
    can.closePort();
}

void TestServiceCommands::canRebootAndClock()
{
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    SerialSimUnit sim(SerialAdapterPeer::Daxo, UnitTA::Kavri);
    QVERIFY(pair.start() && sim.open(pair.unitPath()));
    MainWindow w(nullptr, QDir::homePath(), 14);
    CanHandler &can = w.parts().can;
    ModalDriver driver;

    // Port closed: one box per request.
    driver.then(testsupport::clickButton(QMessageBox::Ok)).then(testsupport::clickButton(QMessageBox::Ok));
    w.on_canEnterBootloaderZvk();
    QCOMPARE(driver.seen, (QStringList{QStringLiteral("Dorvanik 1.44 | Reboot\nNot connected to unit"), QStringLiteral("Dorvanik 1.44 | Reboot\nNot connected to unit")}));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Not connected to unit"));

    // Port open, no unit on the bus: both requests still go out.
    can.pingTimer().stop();
    can.setPort(pair.adapterPath(), CanPortSettings::Daxo);
    can.openPort();
    QVERIFY(waitUntil([&] { return w.isCanOpen(); }, LongWait));
    QVERIFY(!can.isKavriPresent() && !can.isZvk2Present());
    w.on_canEnterBootloaderZvk();
    QVERIFY(waitUntil([&] { return bootloaderTargets(sim.peer.frames) == QList<int>{1, 51}; }, LongWait));

    // The clock: the set-clock message with the time now.
    sim.peer.frames.clear();
    w.on_canSetRtcClock();
    QVERIFY(waitUntil([&] { return !sim.peer.frames.isEmpty(); }, LongWait));
    const QCanMsg clock = sim.peer.frames.first();
    QVERIFY(CanId::isApplication(clock.id));
    const quint32 sent = quint32(clock.data[0]) | quint32(clock.data[1]) << 8 | quint32(clock.data[2]) << 16
                         | quint32(clock.data[3]) << 24;
    QVERIFY(qAbs(qint64(sent) - qint64(DateTime2000::nowSeconds())) <= 2);
    QCOMPARE(driver.seen.size(), 2);
    can.closePort();
}

QTEST_MAIN(TestServiceCommands)
#include "tst_servicecommands.moc"
