// What the user reads at the end of a road, seen as a user sees it: through
// the window's public slots, its children and its status bar, against the
// simulated units on pseudo-terminals. A settings write over CAN or Bluetooth
// ends in a status line that says whether the unit took it; a settings read
// the unit never answers ends its wait box with a word why; the dive list
// opens the dive of a row by its stored key; a CAN log download never
// replaces a file already under the name it would write.
#include "app/mainwindow.h"
#include "bluetooth/bthandler.h"
#include "bluetooth/ui/dialogusersettings.h"
#include "bluetooth/ui/viewunitkavri.h"
#include "bluetooth/unitsettingsrecord.h"
#include "cantools/kavriuserform.h"
#include "cantools/settingswrite.h"
#include "cantools/ui/dialogcandivelogdownload.h"
#include "cantools/ui/dialogkavriusersettings.h"
#include "cantools/ui/kavriuserformview.h"
#include "cantools/ui/viewunitq44.h"
#include "core/cryptkeys.h"
#include "logview/divegraphwalk.h"
#include "logview/ui/divelogtreewidget.h"
#include "logview/ui/vdg_graph.h"
#include "logview/ui/viewdivelog.h"
#include "support/app/windowparts.h"
#include "support/bluetooth/kavripty.h"
#include "support/can/serialsim.h"
#include "support/can/simbus.h"
#include "support/can/simregisters.h"
#include "support/formats/hvrbfixture.h"
#include "support/store/logfixtures.h"
#include "support/store/sqlite3cli.h"
#include "support/ui/modaldriver.h"
#include "support/waits.h"

#include <QCryptographicHash>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testsupport::ModalDriver;
using testsupport::onDialog;
using K = KavriUserForm;

namespace {

constexpr int LongWait = 30000;

QString home() { return QDir::homePath(); }
QString diveFolder() { return home() + QStringLiteral("/.halvoryn/rb/dive"); }
QString database() { return home() + QStringLiteral("/.halvoryn/rb/dorvanik.db"); }

// Every text the status bar showed, for a line that a later one may replace.
struct StatusLog
{
    explicit StatusLog(MainWindow &w) : spy(w.statusBar(), &QStatusBar::messageChanged) {}
    bool shown(const QString &text) const
    {
        for (const QList<QVariant> &args : spy)
            if (args.at(0).toString() == text)
                return true;
        return false;
    }
    QStringList all() const
    {
        QStringList out;
        for (const QList<QVariant> &args : spy)
            out << args.at(0).toString();
        return out;
    }
    QSignalSpy spy;
};

// A KAVRI backpack with its user registers behind a DAXO adapter on a pty,
// and a window that opened the port the way the Q44 page's button does.
struct CanRig
{
    QTemporaryDir dir;
    PtyPair pty{dir.path()};
    SimBus bus;
    SimUnit *kavri = nullptr;
    std::unique_ptr<MainWindow> w;

    bool start()
    {
        SimBus::Unit &unit = bus.addPreset(SimBus::Kavri);
        simregisters::loadKavriUser(unit.unit);
        kavri = &unit.unit;
        if (!pty.start() || !bus.open(pty.unitPath()))
            return false;
        bus.start();
        QSettings settings;
        settings.setValue(QStringLiteral("canPortName"), pty.adapterPath());
        settings.setValue(QStringLiteral("canPortType"), QStringLiteral("0"));
        w = std::make_unique<MainWindow>(nullptr, home(), 14);
        apptest::page<viewUnitQ44>(*w)->on_buttonConnect();
        // The presence ping reads a unit it sees: then the unit is known present.
        return waitUntil([&] { return w->isCanOpen() && !kavri->levelHistory.isEmpty(); }, LongWait);
    }

    ~CanRig() { w.reset(); }
};

// A Kavri unit on a pty whose threads stop whatever way the test leaves.
struct BtRig : KavriPtyRig
{
    ~BtRig() { stop(); }
};

// The KAVRI user settings dialog, once the unit answered its read: one edit, OK.
ModalDriver::Handler editSetpoint()
{
    return onDialog<DialogKavriUserSettings>(
        [](DialogKavriUserSettings *d) {
            QVERIFY(waitUntil([&] { return d->notReadLabel()->isHidden(); }, LongWait));
            d->form()->decimalBox(K::SetpointSurface)->setValue(0.6);
        },
        true);
}

quint32 bits(float f)
{
    quint32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

// One CAN log's entries: its number, a clock entry 30 s in, fillers up to count.
QJsonArray canLogRows(quint32 number, int count)
{
    constexpr quint32 start = 762949230u; // 2024-03-05 10:20:30 UTC, seconds since 2000
    QJsonArray rows;
    rows.append(QJsonArray{0, 0x100, double(number)});
    rows.append(QJsonArray{30, 0x1B4, double(start + 30)});
    while (rows.size() < count)
        rows.append(QJsonArray{double(100 + rows.size()), 0x200, double(rows.size() * 7)});
    return rows;
}

// The content the unit stores, enciphered as the unit does.
QByteArray canLog(const QJsonArray &rows)
{
    const int padded = (12 + rows.size() * 8 + 15) / 16 * 16;
    return hvrbfixture::hex(QStringLiteral("canlog"),
                            QJsonObject{{QStringLiteral("entries"), rows}, {QStringLiteral("size"), padded - 12}},
                            CryptKeys::canLogKey());
}

QByteArray digest(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

QStringList logFiles()
{
    return QDir(diveFolder()).entryList({QStringLiteral("*.hvrb")}, QDir::Files, QDir::Name);
}

} // namespace

class TestRoadEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void canSettingsWriteEnds_data();
    void canSettingsWriteEnds();
    void unansweredReadEndsTheWait();
    void btSettingsWriteEnds_data();
    void btSettingsWriteEnds();
    void btEditAsSoonAsAllowed();
    void diveOpensByStoredKey();
    void canLogDownloadKeepsTakenName();
};

void TestRoadEnds::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
}

void TestRoadEnds::init()
{
    QSettings().clear();
    QDir(home() + QStringLiteral("/.halvoryn")).removeRecursively();
    QVERIFY(QDir().mkpath(diveFolder()));
    QVERIFY(QDir().mkpath(home() + QStringLiteral("/.halvoryn/rb/fw")));
}

void TestRoadEnds::canSettingsWriteEnds_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("text");
    QTest::newRow("committed") << QString() << "KAVRI settings written";
    QTest::newRow("commit refused") << "refuse" << "KAVRI settings not written: the unit refused them";
    // Left to the transport's own time limit for a reply.
    QTest::newRow("commit unanswered") << "ignore" << "KAVRI settings not written: the unit did not answer";
}

// The write runs on after the dialog has gone; its end reaches the status bar.
void TestRoadEnds::canSettingsWriteEnds()
{
    QFETCH(QString, fault);
    QFETCH(QString, text);
    CanRig rig;
    QVERIFY(rig.start());
    rig.kavri->refuseCommit = fault == "refuse";
    rig.kavri->ignoreCommit = fault == "ignore";
    StatusLog status(*rig.w);
    ModalDriver driver;
    driver.then(editSetpoint());
    rig.w->on_userKavriSetup();
    QVERIFY(driver.unexpected.isEmpty());
    QTRY_VERIFY2_WITH_TIMEOUT(status.shown(text), qPrintable(status.all().join('|')), LongWait);
    QCOMPARE(rig.kavri->registers.value(2) == bits(0.6f), fault.isEmpty());
}

// A unit that answers no register: the wait box goes once the read has
// given up, and the dialog says the unit did not answer.
void TestRoadEnds::unansweredReadEndsTheWait()
{
    CanRig rig;
    QVERIFY(rig.start());
    rig.kavri->dropRegisterReplies = -1;
    bool boxSeen = false, told = false;
    ModalDriver driver;
    driver.then(onDialog<DialogKavriUserSettings>(
        [&](DialogKavriUserSettings *d) {
            QVERIFY(waitUntil([&] { return d->waitBox() != nullptr; }, LongWait));
            boxSeen = d->waitBox()->isVisible();
            QVERIFY(waitUntil([&] { return d->waitBox() == nullptr; }, LongWait));
            told = d->notReadLabel()->isVisible() && d->notReadLabel()->text() == RegisterReadWatch::unansweredText();
        },
        false));
    rig.w->on_userKavriSetup();
    QVERIFY(driver.unexpected.isEmpty());
    QVERIFY(boxSeen);
    QVERIFY(told);
}

void TestRoadEnds::btSettingsWriteEnds_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("text");
    QTest::newRow("stored") << false << "KAVRI settings written";
    QTest::newRow("refused") << true << "KAVRI settings not written: the unit refused them";
}

// Over Bluetooth the store has no answer of its own: the unit's registers
// read back after it tell.
void TestRoadEnds::btSettingsWriteEnds()
{
    QFETCH(bool, refuse);
    QFETCH(QString, text);
    BtRig rig;
    QVERIFY(rig.start());
    rig.sim->setRegister(0x00, bits(130.0f));
    rig.sim->setRefuseWrites(refuse);
    QSettings().setValue(QStringLiteral("bt_port"), rig.pty->adapterPath());
    {
        MainWindow w(nullptr, home(), 14);
        StatusLog status(w);
        apptest::page<viewUnitKavri>(w)->on_buttonConnect();
        // The first full register read is in when the polling goes on past it.
        QVERIFY(waitUntil([&] { return rig.sim->countReceived("R14?") > 0; }, LongWait));
        const int pages = rig.sim->countReceived("p1");
        QVERIFY(waitUntil([&] { return rig.sim->countReceived("p1") > pages; }, LongWait));
        ModalDriver driver;
        driver.then(onDialog<DialogUserSettings>(
            [](DialogUserSettings *d) { d->form()->integerBox(K::O2MaxPressure)->setValue(150); }, true));
        w.on_userSetup();
        QVERIFY(driver.unexpected.isEmpty());
        QTRY_VERIFY2_WITH_TIMEOUT(status.shown(text), qPrintable(status.all().join('|')), LongWait);
        QCOMPARE(rig.sim->registerValue(0x00), refuse ? bits(130.0f) : bits(150.0f));
    }
}

// The settings dialog opens only once the unit's settings are all read, so
// an edit made the first moment it may be made reaches the unit and is
// confirmed like any other.
void TestRoadEnds::btEditAsSoonAsAllowed()
{
    BtRig rig;
    QVERIFY(rig.start());
    SimUnit stock(1);
    simregisters::loadKavriUser(stock);
    for (auto it = stock.registers.cbegin(); it != stock.registers.cend(); ++it)
        if (it.key() <= UnitSettingsRecord::LastRegister)
            rig.sim->setRegister(it.key(), it.value());
    QSettings().setValue(QStringLiteral("bt_port"), rig.pty->adapterPath());
    MainWindow w(nullptr, home(), 14);
    StatusLog status(w);
    apptest::page<viewUnitKavri>(w)->on_buttonConnect();
    QVERIFY(waitUntil([&] { return w.isBtConnected() && w.parts().bt.isUserListValid(); }, LongWait));
    UnitSettingsRecord read;
    w.parts().bt.getUserSettings(read);
    for (unsigned f = 0; f < UnitSettingsRecord::FieldCount; ++f)
        QVERIFY2(read.isFieldValid(f), qPrintable(QString::number(f)));
    ModalDriver driver;
    driver.then(onDialog<DialogUserSettings>(
        [](DialogUserSettings *d) { d->form()->decimalBox(K::SetpointSurface)->setValue(0.8); }, true));
    w.on_userSetup();
    QVERIFY(driver.unexpected.isEmpty());
    QTRY_VERIFY2_WITH_TIMEOUT(status.shown("KAVRI settings written"), qPrintable(status.all().join('|')), LongWait);
    QCOMPARE(rig.sim->registerValue(0x02), bits(0.8f));
}

// Three dives back to back, the first hidden: the list's first row ("Num"
// 1) is the second dive, and choosing it opens that dive, not the one whose
// key is 1.
void TestRoadEnds::diveOpensByStoredKey()
{
    using logfixtures::ev;
    using logfixtures::fev;
    QCOMPARE(logfixtures::writeEvg3Log(QDir(diveFolder()).filePath(QStringLiteral("rb00001A2B_12_1.hvrb")),
                                       {ev(0, 0x0100, 12), ev(0, 0x5002, 0x1A2B), ev(5000, 0x01E8, 700000000),
                                        ev(60000, 0x0106, 0x0400), ev(60000, 0x01BB, 0), fev(120000, 0x0129, 10.0f),
                                        ev(180000, 0x01BB, 1),
                                        ev(240000, 0x01BB, 0), fev(300000, 0x0129, 20.0f), ev(360000, 0x01BB, 1),
                                        ev(420000, 0x01BB, 0), fev(480000, 0x0129, 30.0f), ev(540000, 0x01BB, 1)}),
             0);
    MainWindow w(nullptr, home(), 14);
    auto *list = w.findChild<DivelogTreeWidget *>();
    QVERIFY(list);
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 3, LongWait);
    QCOMPARE(storetest::sql3(database(), QStringLiteral("SELECT fkDiveItem, maxDepth FROM Dives ORDER BY fkDiveItem;")),
             QStringLiteral("1|11.0\n2|21.0\n3|31.0"));
    storetest::sql3(database(), QStringLiteral("UPDATE Dives SET uHide = 1 WHERE fkDiveItem = 1;"));
    w.handle_divelog_scan_done();
    QCOMPARE(list->topLevelItemCount(), 2);
    QTreeWidgetItem *first = list->topLevelItem(0);
    QCOMPARE(first->text(0), QStringLiteral("1"));
    QCOMPARE(first->data(0, Qt::UserRole).toInt(), 2);

    list->setCurrentItem(first);
    vdg_graph *g = apptest::page<viewDivelog>(w)->graph();
    QVERIFY(g);
    double deepest = 0;
    for (const QPointF &p : g->m_series.at(SeriesDepth).points())
        deepest = std::max(deepest, p.y());
    QCOMPARE(deepest, 20.0);
}

// The second download reads log 2 again (its copy on disk is short) and
// would write it under the name the short copy has: that file stays as it is
// and the new one takes the next free name.
void TestRoadEnds::canLogDownloadKeepsTakenName()
{
    QTemporaryDir dir;
    PtyPair pty(dir.path());
    SerialSimUnit sim(SerialAdapterPeer::Daxo, UnitTA::Kavri);
    sim.unit.putLog(2, canLog(canLogRows(2, 10)), 10);
    sim.unit.logFirst = 2;
    sim.unit.logLast = 2;
    QVERIFY(pty.start() && sim.open(pty.unitPath()));
    QSettings settings;
    settings.setValue(QStringLiteral("canPortName"), pty.adapterPath());
    settings.setValue(QStringLiteral("canPortType"), QStringLiteral("0"));
    {
        MainWindow w(nullptr, home(), 0);
        apptest::page<viewUnitQ44>(w)->on_buttonConnect();
        QVERIFY(waitUntil([&] { return w.isCanOpen(); }, LongWait));
        sim.setBroadcasting(true);
        QVERIFY(waitUntil([&] { return !sim.unit.levelHistory.isEmpty(); }, LongWait));
        auto download = [&] {
            ModalDriver driver;
            driver.then(onDialog<DialogCanDivelogDownload>(
                [](DialogCanDivelogDownload *d) {
                    QVERIFY(waitUntil([&] { return d->download().isDone() || !d->isVisible(); }, 60000));
                },
                true));
            w.on_menu_divelog_can_download();
            QVERIFY(driver.unexpected.isEmpty());
        };
        download();
        const QStringList first = logFiles();
        QCOMPARE(first.size(), 1);
        const QString name2 = first.value(0);
        QVERIFY2(name2.contains(QRegularExpression(QStringLiteral("^rb[0-9A-F]{8}_2_10_"))), qPrintable(name2));
        // The copy is complete: the unit's size (8 bytes an entry) says no
        // more than the 10 entries it holds, so nothing is read again.
        const int reads = sim.unit.logReads;
        download();
        QCOMPARE(logFiles(), first);
        QCOMPARE(sim.unit.logReads, reads);
        const QString path2 = QDir(diveFolder()).filePath(name2);
        QVERIFY(hvrbfixture::build(QJsonArray{QJsonObject{
            {QStringLiteral("path"), path2},
            {QStringLiteral("chunks"),
             QJsonArray{QJsonObject{{QStringLiteral("tag"), QStringLiteral("EVG2")},
                                    {QStringLiteral("evg"), canLogRows(2, 4)}}}}}}));
        const QByteArray shortCopy = digest(path2);

        download();
        QString taken = name2;
        taken.insert(taken.size() - 5, QStringLiteral("(1)"));
        QStringList want = first;
        want << taken;
        want.sort();
        QCOMPARE(logFiles(), want);
        QCOMPARE(digest(path2), shortCopy);
    }
}

QTEST_MAIN(TestRoadEnds)
#include "tst_roadends.moc"
