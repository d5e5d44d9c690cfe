// The Bluetooth firmware update's planner against a scripted link: the image
// pick and the dropped tasks on unit snapshots, then whole runs with the
// test as the clock (timers out of reach, ticks by hand), so reboots, time
// limits, retries and the closing texts are checked without waiting.
#include "bluetooth/btfirmwareplanner.h"
#include "core/datetime2000.h"
#include "formats/firmwareimage.h"
#include "support/bluetooth/fakefirmwarelink.h"

#include <QMap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using btfwpackage::Image;
using namespace fakefirmwarelink;

namespace {
constexpr int Never = 24 * 3600 * 1000;

BtFirmwarePlannerTimings manual()
{
    BtFirmwarePlannerTimings t;
    t.startDelayMs = Never;
    t.firstTickMs = Never;
    t.tickMs = Never;
    return t;
}

struct Run {
    FakeLink link;
    qint64 now = 0;
    BtFirmwarePlanner planner{link, manual()};
    QList<int> progressAt; // progress after each tick, by task
    QMap<int, int> firstProgressOfTask;

    explicit Run(const QString &package)
    {
        planner.setPackagePath(package);
        planner.setClock([this] { return now; });
    }
    // Ticks 200 ms apart until the run stops; false if it never does.
    bool run(int maxTicks = 5000)
    {
        if (planner.start() != BtFirmwarePlanner::Started)
            return false;
        now += 1000;
        for (int n = 0; n < maxTicks && planner.isRunning(); ++n) {
            const int task = planner.currentTask();
            planner.tick();
            if (!firstProgressOfTask.contains(task))
                firstProgressOfTask[task] = planner.progress();
            now += 200;
        }
        return !planner.isRunning();
    }
    QSet<int> enabled() const
    {
        QSet<int> out;
        for (int i = 0; i < BtFirmwarePlanner::SlotCount; ++i)
            if (planner.imageSlot(i).enabled)
                out.insert(i);
        return out;
    }
};
} // namespace

class TestBtFirmwarePlanner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void imagePick();
    void droppedTasks_data();
    void droppedTasks();
    void progressFormula_data();
    void progressFormula();
    void fullRun();
    void bootLoader2GetsOnlyItsApplication_data();
    void bootLoader2GetsOnlyItsApplication();
    void closingText_data();
    void closingText();
    void unitsBehindByReport();
    void imagePickAfterFailure();
    void passedOverFailuresAreNamed_data();
    void passedOverFailuresAreNamed();
    void failuresEndTheRun_data();
    void failuresEndTheRun();
    void batteryDoneOnFreshClock();
    void packageThatDoesNotLoad_data();
    void packageThatDoesNotLoad();
    void closingHandsTheRelayBack();

private:
    QTemporaryDir m_dir;
    QString m_package;
};

void TestBtFirmwarePlanner::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_package = m_dir.filePath(QStringLiteral("fw_kavri_v0205.hvrb"));
    QString error;
    QVERIFY2(btfwpackage::build(m_package, packageImages(), &error), qPrintable(error));
}

void TestBtFirmwarePlanner::imagePick()
{
    struct Row {
        const char *name;
        std::function<void(BtInfo &)> unit;
        QMap<int, int> positions; // slot -> chunk position
    };
    const quint32 idA = backpack(0, 0).identity();
    const quint32 idB = backpack(0, 0, 0x0601).identity();
    const QList<Row> rows{
        {"identity unknown", [](BtInfo &) {},
         {{0, AppA}, {1, BootLoader}, {2, -1}, {3, -1}, {4, Display}, {5, -1}, {6, Hud}, {7, Battery},
          {8, Snib}, {9, Snib}, {10, Snib}, {11, Snib}, {12, Tornib}, {13, -1}, {14, -1}}},
        {"identity of the first board", [=](BtInfo &i) { i.m_zvk_identity.set(idA); },
         {{0, AppA}, {1, BootLoader}}},
        {"identity of the second board", [=](BtInfo &i) { i.m_zvk_identity.set(idB); }, {{0, AppB}, {1, -1}}},
        {"SNIB#1 picks by identity", [](BtInfo &i) { setId(i.m_snib[1], 0x110B0200, 1); },
         {{8, Snib}, {9, Snib}}},
    };
    for (const Row &row : rows) {
        FakeLink link;
        BtFirmwarePlanner p(link, manual());
        p.setPackagePath(m_package);
        BtInfo info = runningUnit();
        row.unit(info);
        QVERIFY2(p.pickImages(info), row.name);
        for (auto it = row.positions.begin(); it != row.positions.end(); ++it)
            QVERIFY2(p.imageSlot(it.key()).position == it.value(),
                     qPrintable(QStringLiteral("%1: slot %2 holds %3").arg(row.name).arg(it.key())
                                    .arg(p.imageSlot(it.key()).position)));
    }
    // Versions come with the pick.
    FakeLink link;
    BtFirmwarePlanner p(link, manual());
    p.setPackagePath(m_package);
    QVERIFY(p.pickImages(runningUnit()));
    QCOMPARE(p.imageSlot(0).version, 0x0205u);
    QCOMPARE(p.imageSlot(7).version, 0x0102u);
}

void TestBtFirmwarePlanner::droppedTasks_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QList<int>>("enabled");
    const QStringList names{"running KAVRI",
                            "in boot loader 2",
                            "battery at the package version",
                            "absent battery keeps its task",
                            "boot loader 2 current",
                            "boot loader 2 current, not confirmed",
                            "application current",
                            "KAVRI+ board",
                            "display #2 present without image",
                            "Q44 power board present",
                            "SNIB#2 present",
                            "HUD absent keeps its image's task",
                            "SNIB#0 current"};
    const QList<QList<int>> expected{{0, 1, 4, 6, 7, 8},
                                     {0},
                                     {0, 1, 4, 6, 8},
                                     {0, 1, 4, 6, 7, 8},
                                     {0, 4, 6, 7, 8},
                                     {0, 1, 4, 6, 7, 8},
                                     {1, 4, 6, 7, 8},
                                     {2, 3, 4, 6, 7, 8},
                                     {0, 1, 4, 5, 6, 7, 8},
                                     {0, 1, 6, 7, 8, 14},
                                     {0, 1, 4, 6, 7, 8, 10},
                                     {0, 1, 4, 6, 7, 8},
                                     {0, 1, 4, 6, 7}};
    for (int i = 0; i < names.size(); ++i)
        QTest::newRow(qPrintable(names[i])) << i << expected[i];
}

void TestBtFirmwarePlanner::droppedTasks()
{
    QFETCH(int, scenario);
    QFETCH(QList<int>, enabled);
    BtInfo i = runningUnit();
    switch (scenario) {
    case 1: i.m_version_text = QStringLiteral("ZVK_BL2_v2.01"); break;
    case 2: i.m_battery.version.set(0x0102); break;
    case 3: i.m_battery.version.clear(); break;
    case 4: i.m_zvk_bl2_version.set(0x0201); break;
    case 5: i.m_zvk_bl2_version.set(0x0201); i.m_zvk_bl2_value1.set(0); break;
    case 6: i.m_zvk_version.set(0x10205); break; // compared on the low 16 bits
    case 7: i.m_version_text = QStringLiteral("ZVK2_v1.05"); break;
    case 8: setId(i.m_display2, 0x030B0200, 0x0100); break;
    case 9: setId(i.m_q44_power, 0x2B0B0200, 0x0100); i.m_display1.version.clear(); break;
    case 10: setId(i.m_snib[2], 0x110B0200, 0x0101); break;
    case 11: i.m_hud.version.clear(); break;
    case 12: i.m_snib[0].version.set(0x0102); break;
    default: break;
    }
    FakeLink link;
    BtFirmwarePlanner p(link, manual());
    p.setPackagePath(m_package);
    QVERIFY(p.pickImages(i));
    p.dropTasks(i);
    QList<int> got;
    // Slots 12 and 13 are picked but no task writes them.
    for (int s = 0; s < BtFirmwarePlanner::SlotCount; ++s)
        if (p.imageSlot(s).enabled && s != 12 && s != 13)
            got << s;
    QCOMPARE(got, enabled);
}

void TestBtFirmwarePlanner::progressFormula_data()
{
    QTest::addColumn<int>("task");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("progress");
    QTest::newRow("start") << 0 << 0 << 1;
    QTest::newRow("task 0 at 13%") << 0 << 13 << 1;
    QTest::newRow("task 0 at 14%") << 0 << 14 << 2;
    QTest::newRow("task 1 done") << 1 << 100 << 15;
    QTest::newRow("reboot") << 13 << 0 << 92;
    QTest::newRow("held to 100") << 13 << 100 << 99;
    QTest::newRow("past the end") << 14 << 100 << 100;
}

void TestBtFirmwarePlanner::progressFormula()
{
    QFETCH(int, task);
    QFETCH(int, percent);
    QFETCH(int, progress);
    QCOMPARE(BtFirmwarePlanner::overallProgress(task, percent), progress);
}

void TestBtFirmwarePlanner::fullRun()
{
    Run r(m_package);
    QSignalSpy stopped(&r.planner, &BtFirmwarePlanner::stopped);
    QVERIFY(r.run());
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped.first().first().toBool(), true);
    QVERIFY2(r.planner.resultText().startsWith(QStringLiteral("Firmware update done (")), qPrintable(r.planner.resultText()));
    QCOMPARE(r.planner.statusText(), r.planner.resultText());
    QCOMPARE(r.planner.heading(), QStringLiteral("<h2>Firmware update v2.05</h2>"));
    QCOMPARE(r.firstProgressOfTask.value(13), 92);

    // Boot loader first; the application in boot loader 2, then back to the
    // application until the settings list is read; the tunnelled writes inside
    // r1/r0; the battery; the final reboot.
    const QStringList expected{
        "zvk v0201",
        "clear", "Q3", "reconnect", "zvk v0205", "clear", "Q1", "reconnect",
        "r1", "can 10", "r0",
        "r1", "can 2", "r0",
        "battery", "clear",
        "r1", "can 17", "r0",
        "clear", "Q1", "reconnect"};
    QCOMPARE(r.link.events, expected);
    // "T" went out on every tick.
    QVERIFY(r.link.lines.count("T\n") > 20);
    QVERIFY(r.planner.failedTasks().isEmpty());
}

// A unit found in boot loader 2 (an earlier run stopped there) gets its
// application only. The units behind it wait for the next run: the result
// names those still at another version once the application is back, and
// says to run the update again; with every unit current the run is done.
void TestBtFirmwarePlanner::bootLoader2GetsOnlyItsApplication_data()
{
    QTest::addColumn<bool>("unitsCurrent");
    QTest::addColumn<QString>("result");
    QTest::newRow("units behind") << false
                                  << "Firmware update incomplete, not updated: KAVRI BL2, Display#1, HUD, Battery, "
                                     "SNIB#0 (%1 sec). Run the update again.";
    QTest::newRow("units current") << true << "Firmware update done (%1 sec)";
}

void TestBtFirmwarePlanner::bootLoader2GetsOnlyItsApplication()
{
    QFETCH(bool, unitsCurrent);
    QFETCH(QString, result);
    Run r(m_package);
    r.link.info.m_version_text = QStringLiteral("ZVK_BL2_v2.01");
    r.link.base.m_version_text = QStringLiteral("ZVK_BL2_v2.01");
    if (unitsCurrent) {
        setId(r.link.base.m_display1, 0x0A0B0200, 0x0104);
        setId(r.link.base.m_hud, 0x020B0200, 0x0103);
        setId(r.link.base.m_battery, 0x040B0200, 0x0102);
        setId(r.link.base.m_snib[0], 0x110B0200, 0x0102);
        r.link.base.m_zvk_bl2_version.set(0x0201);
    }
    QSignalSpy stopped(&r.planner, &BtFirmwarePlanner::stopped);
    QVERIFY(r.run());
    QString got = r.planner.resultText();
    got.replace(QRegularExpression(QStringLiteral("\\(\\d+\\.\\d sec\\)")), QStringLiteral("(%1 sec)"));
    QCOMPARE(got, result);
    QCOMPARE(r.planner.statusText(), r.planner.resultText());
    // Done closes the dialog; units left behind keep it open.
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped.first().first().toBool(), unitsCurrent);
    // No reboot into the boot loader, no other unit, and no final reboot:
    // the application's own reboot is the only one.
    QCOMPARE(r.link.events, QStringList({"zvk v0205", "clear", "Q1", "reconnect"}));
    // Every unit with an image was passed by; the pick's SNIB image fills
    // all four pod slots, the TORNIB one has no task.
    QCOMPARE(r.planner.unreachedTasks(), QList<int>({0, 4, 6, 7, 8, 9, 10, 11}));
}

void TestBtFirmwarePlanner::closingText_data()
{
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QStringList>("behind");
    QTest::addColumn<QString>("text");
    QTest::newRow("done") << QStringList() << QStringList() << "Firmware update done (10.6 sec)";
    QTest::newRow("failed") << QStringList{"SNIB#2"} << QStringList()
                            << "Firmware update incomplete, failed: SNIB#2 (10.6 sec). Run the update again.";
    QTest::newRow("left behind") << QStringList() << QStringList{"Display#1", "HUD"}
                                 << "Firmware update incomplete, not updated: Display#1, HUD (10.6 sec). "
                                    "Run the update again.";
    QTest::newRow("both") << QStringList{"SNIB#2", "SNIB#3"} << QStringList{"Battery"}
                          << "Firmware update incomplete, failed: SNIB#2, SNIB#3; not updated: Battery (10.6 sec). "
                             "Run the update again.";
}

void TestBtFirmwarePlanner::closingText()
{
    QFETCH(QStringList, failed);
    QFETCH(QStringList, behind);
    QFETCH(QString, text);
    QCOMPARE(BtFirmwarePlanner::closingText(10.6, failed, behind), text);
}

// What a unit reports after a run begun in boot loader 2 decides which units
// it left behind: a unit at its image's version is not named, nor one that
// does not report (absent), nor a boot loader 2 at its version and confirmed.
void TestBtFirmwarePlanner::unitsBehindByReport()
{
    FakeLink link;
    BtFirmwarePlanner p(link, manual());
    p.setPackagePath(m_package);
    BtInfo bl2;
    bl2.m_version_text = QStringLiteral("ZVK_BL2_v2.01");
    QVERIFY(p.pickImages(bl2));
    p.dropTasks(bl2);

    BtInfo after = runningUnit();
    QCOMPARE(p.unitsBehind(after), QStringList({"KAVRI BL2", "Display#1", "HUD", "Battery", "SNIB#0"}));
    after.m_zvk_bl2_version.set(0x0201);
    after.m_hud.version.set(0x10103); // compared on the low 16 bits
    after.m_battery.version.clear();
    setId(after.m_snib[2], 0x110B0200, 0x0101);
    QCOMPARE(p.unitsBehind(after), QStringList({"Display#1", "SNIB#0", "SNIB#2"}));
    after.m_zvk_bl2_value1.set(0); // written, but not confirmed by the boot loader
    QCOMPARE(p.unitsBehind(after).first(), QStringLiteral("KAVRI BL2"));
    // A run begun in the application leaves nothing unreached.
    p.pickImages(runningUnit());
    p.dropTasks(runningUnit());
    QVERIFY(p.unreachedTasks().isEmpty());
    QVERIFY(p.unitsBehind(BtInfo()).isEmpty());
}

void TestBtFirmwarePlanner::imagePickAfterFailure()
{
    Run r(m_package);
    r.link.base.m_version_text = r.link.info.m_version_text = QStringLiteral("ZVK_BL2_v2.01");
    r.link.zvkResult = 6; // every write refused
    QVERIFY(r.run());
    QCOMPARE(r.link.events.count("zvk v0205"), 4); // three retries
    QCOMPARE(r.planner.kavriFailures(), 1);
    QVERIFY(r.planner.resultText().startsWith(QStringLiteral("Firmware update error in task 1 (")));
    QVERIFY(r.planner.statusText().startsWith(QStringLiteral("Firmware update error at 2:2:1 (")));
    QVERIFY(r.planner.statusText().endsWith(QStringLiteral("sec). Please retry!")));

    // Update again: with the unit's identity unknown the next application
    // image of the package is written, and the last one stays once they run out.
    r.link.events.clear();
    QVERIFY(r.run());
    QCOMPARE(r.planner.imageSlot(0).position, int(AppB));
    QCOMPARE(r.link.events.first(), QStringLiteral("zvk v0206"));
    QVERIFY(r.run());
    QCOMPARE(r.planner.kavriFailures(), 3);
    QCOMPARE(r.planner.imageSlot(0).position, int(AppB));

    r.link.zvkResult = 4;
    r.link.events.clear();
    // The units behind the backpack already run the package.
    setId(r.link.base.m_display1, 0x0A0B0200, 0x0104);
    setId(r.link.base.m_hud, 0x020B0200, 0x0103);
    setId(r.link.base.m_battery, 0x040B0200, 0x0102);
    setId(r.link.base.m_snib[0], 0x110B0200, 0x0102);
    r.link.base.m_zvk_bl2_version.set(0x0201);
    QVERIFY(r.run());
    QCOMPARE(r.link.events.first(), QStringLiteral("zvk v0206"));
    QVERIFY(r.planner.resultText().startsWith(QStringLiteral("Firmware update done")));
}

void TestBtFirmwarePlanner::passedOverFailuresAreNamed_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QStringList>("writes");
    QTest::newRow("SNIB#2 refused, SNIB#3 still written") << 0 << "SNIB#2"
                                                         << QStringList{"can 10", "can 2", "can 17", "can 18", "can 19",
                                                                        "can 20"};
    QTest::newRow("SNIB#0 refused") << 1 << "SNIB#0" << QStringList{"can 10", "can 2", "can 17"};
    QTest::newRow("display present without image") << 2 << "Display#2"
                                                   << QStringList{"can 10", "can 2", "can 17"};
    QTest::newRow("display refused") << 3 << "Display#1" << QStringList{"can 10", "can 2", "can 17"};
}

void TestBtFirmwarePlanner::passedOverFailuresAreNamed()
{
    QFETCH(int, scenario);
    QFETCH(QString, named);
    QFETCH(QStringList, writes);
    Run r(m_package);
    for (int n = 1; n < 4 && scenario == 0; ++n)
        setId(r.link.base.m_snib[n], 0x110B0200, 0x0101);
    if (scenario == 0)
        r.link.canResultByNode[19] = 15;
    if (scenario == 1)
        r.link.canResultByNode[17] = 17;
    if (scenario == 2)
        setId(r.link.base.m_display2, 0x030B0200, 0x0100);
    if (scenario == 3)
        r.link.canResultByNode[10] = 16;
    r.link.info = r.link.base;
    QSignalSpy stopped(&r.planner, &BtFirmwarePlanner::stopped);
    QVERIFY(r.run());
    QStringList cans;
    for (const QString &e : r.link.events)
        if (e.startsWith(QStringLiteral("can ")) && (cans.isEmpty() || cans.last() != e))
            cans << e;
    QCOMPARE(cans, writes);
    // Not done: the failed unit is named and the dialog stays open.
    QCOMPARE(r.planner.failedTasks(), QStringList{QStringLiteral("Firmware ") + named});
    QVERIFY2(r.planner.resultText().startsWith(QStringLiteral("Firmware update incomplete, failed: ") + named + " ("),
             qPrintable(r.planner.resultText()));
    QVERIFY(r.planner.resultText().endsWith(QStringLiteral("sec). Run the update again.")));
    QCOMPARE(r.planner.statusText(), r.planner.resultText());
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped.first().first().toBool(), false);
    // The final reboot still ran: the other units were written.
    QCOMPARE(r.link.events.mid(r.link.events.size() - 2), QStringList({"Q1", "reconnect"}));
}

void TestBtFirmwarePlanner::failuresEndTheRun_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<int>("task");
    QTest::addColumn<QStringList>("tail");
    QTest::newRow("absent battery not answering") << 0 << 7 << QStringList{"battery", "battery", "battery", "battery"};
    QTest::newRow("HUD refusing") << 1 << 6 << QStringList{"can 2", "r0"};
    QTest::newRow("HUD writer without progress") << 2 << 6 << QStringList{"can 2", "r0"};
    QTest::newRow("unit never back in boot loader 2") << 3 << 1 << QStringList{"Q3", "reconnect"};
    QTest::newRow("settings list never read") << 4 << 1 << QStringList{"Q1", "reconnect"};
}

void TestBtFirmwarePlanner::failuresEndTheRun()
{
    QFETCH(int, scenario);
    QFETCH(int, task);
    QFETCH(QStringList, tail);
    Run r(m_package);
    switch (scenario) {
    case 0: r.link.base.m_battery.version.clear(); r.link.batteryResult = 14; break;
    case 1: r.link.canResultByNode[2] = 17; break;
    case 2: r.link.canResultByNode[2] = 1; break; // started, never past the first step
    case 3: r.link.bl2Ver = QStringLiteral("ZVK_v1.05"); break;
    case 4: r.link.userListValid = false; break;
    default: break;
    }
    r.link.info = r.link.base;
    QVERIFY(r.run());
    QVERIFY2(r.planner.resultText().startsWith(QStringLiteral("Firmware update error in task %1 (").arg(task)),
             qPrintable(r.planner.resultText()));
    QVERIFY(r.planner.statusText().startsWith(QStringLiteral("Firmware update error at %1:").arg(task + 1)));
    QCOMPARE(r.link.events.mid(r.link.events.size() - tail.size()), tail);
    QCOMPARE(r.planner.kavriFailures(), task == 1 ? 1 : 0);
    // The limits: 15 s for a writer without progress, 120 s for a reboot.
    if (scenario == 2 || scenario == 3)
        QVERIFY(r.now > (scenario == 2 ? 15000 : 120000));
}

void TestBtFirmwarePlanner::batteryDoneOnFreshClock()
{
    for (bool fresh : {true, false}) {
        Run r(m_package);
        r.link.clockAfterBattery = fresh;
        if (!fresh)
            r.link.base.m_rtc.clear();
        r.link.info = r.link.base;
        QVERIFY(r.planner.start() == BtFirmwarePlanner::Started);
        qint64 batteryWritten = -1;
        while (r.planner.isRunning() && r.planner.currentTask() <= 7) {
            r.now += 200;
            r.planner.tick();
            if (batteryWritten < 0 && r.planner.currentTask() == 7 && r.planner.writerStep() == 2)
                batteryWritten = r.now;
        }
        QVERIFY(batteryWritten > 0);
        // With the clock back the task ends on the next tick, else 10 s later.
        QCOMPARE(r.now - batteryWritten, fresh ? 200 : 10000);
    }
}

void TestBtFirmwarePlanner::packageThatDoesNotLoad_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("no path") << QString();
    QTest::newRow("missing file") << "missing.hvrb";
    QTest::newRow("not a package") << "garbage.hvrb";
}

void TestBtFirmwarePlanner::packageThatDoesNotLoad()
{
    QFETCH(QString, file);
    QFile garbage(m_dir.filePath(QStringLiteral("garbage.hvrb")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("HV01hvrb but not really a container");
    garbage.close();
    Run r(file.isEmpty() ? QString() : m_dir.filePath(file));
    QSignalSpy errors(&r.planner, &BtFirmwarePlanner::fileError);
    QCOMPARE(r.planner.start(), BtFirmwarePlanner::FileError);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Firmware file error"));
    QCOMPARE(r.planner.resultText(), QStringLiteral("Firmware file error"));
    QVERIFY(!r.planner.isRunning());
    QVERIFY(r.link.events.isEmpty());
}

void TestBtFirmwarePlanner::closingHandsTheRelayBack()
{
    FakeLink link;
    {
        BtFirmwarePlanner p(link, manual());
    }
    QCOMPARE(link.lines, QList<QByteArray>{"r0\n"});
}

QTEST_GUILESS_MAIN(TestBtFirmwarePlanner)
#include "tst_btfirmwareplanner.moc"
