// The CAN firmware run without widgets: item texts, the work lists, the drop
// at the package version, the bar, and the run itself against a scripted
// engine (packages from the fixture's own writer).
#include "cantools/canfirmwarework.h"
#include "formats/firmwareimage.h"
#include "support/can/firmwarepackage.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using testsupport::PackageImage;

namespace {

// An engine that takes each image after one poll in the running state, or
// fails it, as the script says; it records what it was given.
struct ScriptedWriter : FirmwareWriter
{
    struct Write
    {
        QString identity;
        quint16 node;
    };
    std::function<bool(const QString &identity, quint16 node)> accepts = [](const QString &, quint16) {
        return true;
    };
    QList<Write> writes;
    mutable int polls = 0;
    bool lastOk = true;

    void writeFirmware(const qbbchunks &chunk, quint16 node) override
    {
        const FirmwareImage image(chunk);
        const quint16 target = node ? node : image.unitTA();
        writes.append({image.identityText(), target});
        lastOk = accepts(image.identityText(), target);
        polls = 0;
    }
    int firmwareDownloadState() const override
    {
        // Running on the first poll: the run must wait for the end.
        if (polls++ == 0)
            return 8;
        return lastOk ? 14 : 15;
    }
    QStringList writeTexts() const
    {
        QStringList out;
        for (const Write &w : writes)
            out << QStringLiteral("%1@%2").arg(w.identity).arg(w.node);
        return out;
    }
};

// Ticks a run to its end; the number of ticks it took (or -1 when it did not end).
int runToEnd(CanFirmwareWork &work, ScriptedWriter &writer, QStringList *statuses = nullptr)
{
    for (int i = 0; i < 1000; ++i) {
        const CanFirmwareWork::Tick t = work.tick(writer, 0);
        if (statuses)
            *statuses << work.statusText();
        if (t.finished)
            return i;
        if (t.periodMs < 0)
            return -1;
    }
    return -1;
}

const quint32 App = 0x0800C000;
const quint32 Loader = 0x08004000;

PackageImage image(quint16 node, quint8 cpu, quint16 board, quint32 address, quint32 version, char fill)
{
    PackageImage i;
    i.node = node;
    i.cpu = cpu;
    i.board = board;
    i.address = address;
    i.version = version;
    i.bytes = QByteArray(200, fill);
    return i;
}

// KAVRI boot loader and application, two SNIB boards, two display variants,
// PLIX, battery: every image at v1.34.
QList<PackageImage> fullSet()
{
    return {image(1, 0x0C, 0x0011, Loader, 0x0134, 'b'), image(1, 0x0C, 0x0011, App, 0x0134, 'a'),
            image(0x11, 0x0E, 0x0010, App, 0x0134, 's'), image(0x11, 0x0E, 0x0011, App, 0x0134, 't'),
            image(0x0A, 0x0B, 0x0011, App, 0x0134, 'm'), image(0x03, 0x07, 0x0011, App, 0x0134, 'd'),
            image(0x02, 0x0B, 0x0011, App, 0x0134, 'p'), image(0x04, 0x03, 0x0011, App, 0x0134, 'y')};
}

} // namespace

class TestCanFirmwareWork : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void idNumber_data();
    void idNumber();
    void idText();
    void itemLists_data();
    void itemLists();
    void indexLookups();
    void dropAtPackageVersion_data();
    void dropAtPackageVersion();
    void percentage_data();
    void percentage();
    void runs_data();
    void passedOverUnitsAreNamed();
    void runs();
    void pairStatusAndSkippedItems();
    void loadError();

private:
    QString package(const QString &name, const QList<PackageImage> &images);
    QTemporaryDir m_dir;
};

void TestCanFirmwareWork::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestCanFirmwareWork::package(const QString &name, const QList<PackageImage> &images)
{
    const QString path = m_dir.filePath(name);
    QString error;
    if (!testsupport::buildFirmwarePackage(path, images, &error))
        qWarning("%s", qPrintable(error));
    return path;
}

void TestCanFirmwareWork::idNumber_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("num");
    QTest::addColumn<int>("node");
    QTest::newRow("Q44 power board 2") << "i2B0F" << "2" << 47;
    QTest::newRow("instance 0 is the image's own node") << "i2B0F" << "0" << 0;
    QTest::newRow("battery behind KAVRI+") << "i0403" << "-51" << 51;
    QTest::newRow("SNIB 3") << "i110E" << "3" << 0x14;
    QTest::newRow("KAVRI+ 3, bus identity") << "i330C0011" << "3" << 0x36;
    QTest::newRow("leading 0 is octal") << "i110E" << "010" << 0x11 + 8;
    QTest::newRow("0x is hexadecimal") << "i210E" << "0x3" << 0x24;
    QTest::newRow("no i") << "2B0F" << "2" << 0;
    QTest::newRow("empty identity") << "" << "2" << 0;
    QTest::newRow("empty instance") << "i110E" << "" << 0;
    QTest::newRow("unparsable instance") << "i110E" << "x" << 0;
}

void TestCanFirmwareWork::idNumber()
{
    QFETCH(QString, id);
    QFETCH(QString, num);
    QFETCH(int, node);
    QCOMPARE(canfw::getIdNumber(id, num), node);
}

void TestCanFirmwareWork::idText()
{
    const QList<QPair<QString, QString>> rows{
        {"i010C0011", "KAVRI"}, {"i02", "PLIX"},     {"i0307", "DISP"},         {"i0403", "Battery"},
        {"i0A0B", "MORVE"},     {"i110E", "SNIB"},   {"i210E", "TORNIB"},       {"i290F", "Q61-PMIC"},
        {"i2B0F", "Q44-PMIC"},  {"i330C", "KAVRI+"}, {"i0a0B", "Unknown"},      {"i55", "Unknown"},
        {"", "Unknown"},        {"010C", "Unknown"}, {"i", "Unknown"}};
    for (const auto &r : rows)
        QCOMPARE(canfw::getIdText(r.first), r.second);
}

void TestCanFirmwareWork::itemLists_data()
{
    QTest::addColumn<int>("forced");
    QTest::addColumn<QStringList>("items");
    auto n = [](const char *id, int count) {
        QStringList l;
        for (int i = 0; i < count; ++i)
            l << QStringLiteral("%1,0,%2").arg(QLatin1String(id)).arg(i);
        return l;
    };
    QTest::newRow("0 bus") << 0 << QStringList();
    QTest::newRow("1 KAVRI") << 1 << QStringList{"i010C,0,0"};
    QTest::newRow("2 KAVRI") << 2 << QStringList{"i010C,0,0"};
    QTest::newRow("3 display") << 3 << QStringList{"i0A0B,0,0", "i0307,0,0"};
    QTest::newRow("4 MORVE") << 4 << QStringList{"i0A0B,0,0"};
    QTest::newRow("5 DISP") << 5 << QStringList{"i0307,0,0"};
    QTest::newRow("6 PLIX") << 6 << QStringList{"i020B,0,0"};
    QTest::newRow("7 battery") << 7 << QStringList{"i0403,0,0", "i0403,0,-51"};
    QTest::newRow("8 SNIB") << 8 << n("i110E", 8);
    QTest::newRow("9 TORNIB") << 9 << n("i210E", 4);
    QTest::newRow("10 Q61") << 10 << QStringList{"i290F,0,0"};
    QTest::newRow("11 Q44") << 11 << n("i2B0F", 4);
    QTest::newRow("12 KAVRI+") << 12 << n("i330C", 4);
    QTest::newRow("13 none") << 13 << QStringList();
    QTest::newRow("-1 none") << -1 << QStringList();
}

void TestCanFirmwareWork::itemLists()
{
    QFETCH(int, forced);
    QFETCH(QStringList, items);
    QCOMPARE(canfw::getItemList(forced), items);
}

void TestCanFirmwareWork::indexLookups()
{
    // Lines as ChunkFile::firmwareList spells them, one short line that must not count.
    const QStringList index{"i010C0011,0x08004000,v0133,Backpack,1", "i010C0011,0x0800C000,v0134,Backpack,2",
                            "i110E0010,0x0800C000,v0120,SNIB,4", "i110E0011,0x0800C000,w0120,SNIB,5",
                            "i110E0012,0x0800C000", "i010C0022,0x0800C000,v0135,Backpack,7"};
    QCOMPARE(canfw::getChunkId(index, "i010C", 0, 0), 1);
    QCOMPARE(canfw::getChunkId(index, "i010C", 0, 1), 2);
    QCOMPARE(canfw::getChunkId(index, "i010C", 0, 2), 7);
    QCOMPARE(canfw::getChunkId(index, "i010C", 0, 3), -1);
    QCOMPARE(canfw::getChunkId(index, "i010C", App, 1), 7);
    QCOMPARE(canfw::getChunkId(index, "i110E", 0, 2), -1);
    QCOMPARE(canfw::getChunkId(index, "i010c", 0, 0), -1);
    QCOMPARE(canfw::getVersionNumber(index, "i010C", App), 0x0134u);
    QCOMPARE(canfw::getVersionNumber(index, "i010C", App, 1), 0x0135u);
    // A version field without "v" is passed over.
    QCOMPARE(canfw::getVersionNumber(index, "i110E", 0, 1), 0u);
    QCOMPARE(canfw::packageVersion(index), 0x0134u);
    QCOMPARE(canfw::getMatchId(index, "i110E", 1), index.at(3));
    QCOMPARE(canfw::getMatchId(index, "i110E", 2), QString());
}

void TestCanFirmwareWork::dropAtPackageVersion_data()
{
    QTest::addColumn<bool>("withApplication");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("heading");
    // Every unit at the KAVRI application's version is dropped, whatever its kind.
    QTest::newRow("KAVRI application at 0x0800C000")
        << true << QStringList{"i010C0011,v0133,0", "i11080012,v0135,1"} << "<h2>Firmware update v1.34</h2>";
    QTest::newRow("no KAVRI application")
        << false
        << QStringList{"i010C0011,v0133,0", "i0A050011,v0134,0", "i11080011,v0134,0", "i11080012,v0135,1", "x"}
        << QString();
}

void TestCanFirmwareWork::dropAtPackageVersion()
{
    QFETCH(bool, withApplication);
    QFETCH(QStringList, left);
    QFETCH(QString, heading);
    QList<PackageImage> images{image(1, 0x0C, 0x0011, Loader, 0x0134, 'b'),
                               image(0x11, 0x0E, 0x0011, App, 0x0134, 's')};
    if (withApplication)
        images << image(1, 0x0C, 0x0011, App, 0x0134, 'a');
    const QStringList bus{"i010C0011,v0133,0", "i0A050011,v0134,0", "i11080011,v0134,0", "i11080012,v0135,1",
                          "x"};
    CanFirmwareWork work;
    QCOMPARE(work.start(package(QStringLiteral("drop.hvrb"), images), FW_BUS, bus), 0);
    QCOMPARE(canfw::versionHeading(work.version()), heading);
    // The one-field item has no version to compare and stays.
    QCOMPARE(work.pending(), withApplication ? left << "x" : left);
    QCOMPARE(work.itemTotal(), work.pending().size());

    // Forced items ("0" in the version field) are never dropped.
    QVERIFY(work.start(package(QStringLiteral("drop.hvrb"), images), FW_SNIB, bus) == 0);
    QCOMPARE(work.pending().size(), 8);

    // A bus where every unit is current: done at once.
    QCOMPARE(work.start(package(QStringLiteral("drop.hvrb"), images), FW_BUS, {"i0A050011,v0134,0"}), 0);
    QCOMPARE(work.allUpdated(), withApplication);
    QCOMPARE(work.running(), !withApplication);
    if (withApplication)
        QCOMPARE(work.resultText(), QStringLiteral("Firmware update all updated"));
}

void TestCanFirmwareWork::percentage_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("engine");
    QTest::addColumn<int>("percent");
    QTest::newRow("fresh run") << 1 << 0 << 0 << 1;
    QTest::newRow("no total counts as one") << 0 << 0 << 0 << 1;
    QTest::newRow("one of three") << 3 << 1 << 0 << 34;
    QTest::newRow("engine share is floored") << 4 << 0 << 99 << 25;
    QTest::newRow("half item") << 2 << 1 << 50 << 76;
    QTest::newRow("clamped above") << 1 << 0 << 100 << 100;
    QTest::newRow("engine clamped") << 1 << 0 << -1 << 1;
}

void TestCanFirmwareWork::percentage()
{
    QFETCH(int, total);
    QFETCH(int, done);
    QFETCH(int, engine);
    QFETCH(int, percent);
    QCOMPARE(canfw::overallPercent(total, done, engine), percent);
}

// The version rule stays, but a run that left units alone says which and why:
// a bare "done" would have the user believe they run the package now.
void TestCanFirmwareWork::passedOverUnitsAreNamed()
{
    const QString path = package(QStringLiteral("full.hvrb"), fullSet());
    const QString tail = QStringLiteral("; not written, already at v1.34: KAVRI, SNIB#2");
    CanFirmwareWork work;
    QCOMPARE(work.start(path, FW_BUS, {"i010C0011,v0134,0", "i110E0011,v0134,2", "i110E0011,v0120,1"}), 0);
    QCOMPARE(work.passedOver(), (QStringList{"KAVRI", "SNIB#2"}));
    ScriptedWriter writer;
    writer.accepts = [](const QString &, quint16) { return true; };
    QVERIFY(runToEnd(work, writer) > 0);
    QCOMPARE(writer.writeTexts(), QStringList{"i110E0011@18"});
    QVERIFY2(work.resultText().startsWith(QStringLiteral("Firmware update done (")), qPrintable(work.resultText()));
    QVERIFY2(work.resultText().endsWith(tail), qPrintable(work.resultText()));
    QCOMPARE(work.statusText(), work.resultText());

    // A failed run names them beside the failure.
    QCOMPARE(work.start(path, FW_BUS, {"i010C0011,v0134,0", "i110E0011,v0134,2", "i110E0011,v0120,1"}), 0);
    writer.accepts = [](const QString &, quint16) { return false; };
    QVERIFY(runToEnd(work, writer) > 0);
    QVERIFY2(work.resultText().endsWith(tail), qPrintable(work.resultText()));
    QVERIFY(work.statusText().endsWith(QStringLiteral("\nNot updated: SNIB#1")));

    // Nothing left to write: the result stays the one the Q44 update reads as
    // success, the dialog's line names the units.
    QCOMPARE(work.start(path, FW_BUS, {"i010C0011,v0134,0", "i110E0011,v0134,2"}), 0);
    QCOMPARE(work.resultText(), QStringLiteral("Firmware update all updated"));
    QCOMPARE(work.statusText(), QStringLiteral("Firmware update all updated") + tail);
}

void TestCanFirmwareWork::runs_data()
{
    QTest::addColumn<int>("forced");
    QTest::addColumn<QStringList>("bus");
    QTest::addColumn<QStringList>("refused"); // "identity@node" the engine fails
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("failedUnits");

    const QStringList none;
    QTest::newRow("bus: pair, SNIB, unknown unit")
        << 0 << QStringList{"i010C0011,v0133,0", "i110E0011,v0120,2", "i55000000,v0001,0"} << none
        << QStringList{"i010C0011@1", "i010C0011@1", "i110E0011@19"} << "Firmware update done" << none;
    QTest::newRow("bus: failed first image of a pair skips its partner")
        << 0 << QStringList{"i010C0011,v0133,0", "i110E0011,v0120,2"} << QStringList{"i010C0011@1"}
        << QStringList{"i010C0011@1", "i110E0011@19"} << "Firmware update error in task 1" << QStringList{"KAVRI"};
    QTest::newRow("bus: refused application fails the pair")
        << 0 << QStringList{"i110E0011,v0120,0", "i010C0011,v0133,0"} << QStringList{"i010C0011@1#2"}
        << QStringList{"i110E0011@17", "i010C0011@1", "i010C0011@1"} << "Firmware update error in task 2"
        << QStringList{"KAVRI"};
    QTest::newRow("bus: one pod refuses")
        << 0 << QStringList{"i110E0011,v0120,0", "i110E0011,v0120,1", "i110E0011,v0120,2"}
        << QStringList{"i110E0011@18"} << QStringList{"i110E0011@17", "i110E0011@18", "i110E0011@19"}
        << "Firmware update error in task 2" << QStringList{"SNIB#1"};
    QTest::newRow("forced SNIB: first unit that accepts ends the run")
        << 8 << none << QStringList{"i110E0010@17", "i110E0011@17", "i110E0010@18", "i110E0011@18"}
        << QStringList{"i110E0010@17", "i110E0011@17", "i110E0010@18", "i110E0011@18", "i110E0010@19"}
        << "Firmware update done" << none;
    QTest::newRow("forced display: MORVE accepts, DISP untouched")
        << 3 << none << none << QStringList{"i0A0B0011@10"} << "Firmware update done" << none;
    QTest::newRow("forced display: MORVE refuses, DISP accepts")
        << 3 << none << QStringList{"i0A0B0011@10"} << QStringList{"i0A0B0011@10", "i03070011@3"}
        << "Firmware update done" << none;
    QTest::newRow("forced battery: through KAVRI+ when the first is refused")
        << 7 << none << QStringList{"i04030011@4"} << QStringList{"i04030011@4", "i04030011@51"}
        << "Firmware update done" << none;
    QStringList podsTried;
    for (int pod = 0; pod < 8; ++pod)
        podsTried << QStringLiteral("i110E0010@%1").arg(0x11 + pod) << QStringLiteral("i110E0011@%1").arg(0x11 + pod);
    QTest::newRow("forced SNIB: nobody accepts") << 8 << none << QStringList{"*"} << podsTried
                                                << "Firmware update error in task 1" << QStringList{"SNIB"};
    QTest::newRow("forced kind without an image")
        << 9 << none << none << none << "Firmware update error in task 1" << QStringList{"TORNIB"};
    QTest::newRow("forced KAVRI: pair on node 1")
        << 1 << none << none << QStringList{"i010C0011@1", "i010C0011@1"} << "Firmware update done" << none;
}

void TestCanFirmwareWork::runs()
{
    QFETCH(int, forced);
    QFETCH(QStringList, bus);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, writes);
    QFETCH(QString, result);
    QFETCH(QStringList, failedUnits);

    CanFirmwareWork work;
    QCOMPARE(work.start(package(QStringLiteral("full.hvrb"), fullSet()), forced, bus), 0);
    ScriptedWriter writer;
    QMap<QString, int> seen;
    writer.accepts = [&](const QString &id, quint16 node) {
        const QString key = QStringLiteral("%1@%2").arg(id).arg(node);
        const int n = ++seen[key];
        return !refused.contains(QStringLiteral("*")) && !refused.contains(key)
               && !refused.contains(key + QStringLiteral("#%1").arg(n));
    };
    QVERIFY(runToEnd(work, writer) > 0);
    QCOMPARE(writer.writeTexts(), writes);
    QVERIFY2(work.resultText().startsWith(result + QStringLiteral(" (")), qPrintable(work.resultText()));
    QCOMPARE(work.failed(), !failedUnits.isEmpty());
    QCOMPARE(work.failedUnits(), failedUnits);
    QVERIFY(!work.running());
    if (!failedUnits.isEmpty())
        QVERIFY(work.statusText().endsWith(QStringLiteral("\nNot updated: ") + failedUnits.join(", ")));
}

void TestCanFirmwareWork::pairStatusAndSkippedItems()
{
    CanFirmwareWork work;
    QCOMPARE(work.start(package(QStringLiteral("full.hvrb"), fullSet()), FW_BUS,
                        {"i110E0011", "i010C0011,v0133,0", "i110E0011,v0120,3"}),
             0);
    ScriptedWriter writer;
    QStringList statuses;
    // Fresh run: the bar shows 1 on the first beat.
    const CanFirmwareWork::Tick first = work.tick(writer, 0);
    QCOMPARE(work.percent(), 1);
    QVERIFY(first.clearEngine);
    // The short item is passed over at the idle pace, without any write.
    QCOMPARE(first.periodMs, CanFirmwareTiming().idleMs);
    QVERIFY(writer.writes.isEmpty());
    const CanFirmwareWork::Tick second = work.tick(writer, 0);
    QCOMPARE(second.periodMs, CanFirmwareTiming().itemMs);
    QCOMPARE(work.tick(writer, 0).periodMs, CanFirmwareTiming().stepMs);
    QVERIFY(runToEnd(work, writer, &statuses) > 0);
    QCOMPARE(writer.writeTexts(), (QStringList{"i010C0011@1", "i010C0011@1", "i110E0011@20"}));
    // The pair's second image shows " (1)"; a numbered pod shows its number.
    QVERIFY(statuses.filter(QRegularExpression(QStringLiteral("^KAVRI \\(1\\)\\nElapsed \\d+\\.\\d$"))).size() > 0);
    QVERIFY(statuses.filter(QRegularExpression(QStringLiteral("^SNIB#3\\nElapsed"))).size() > 0);
    QVERIFY(statuses.filter(QStringLiteral("SNIB#3 (")).isEmpty());
    QVERIFY(!work.failed());
}

void TestCanFirmwareWork::loadError()
{
    CanFirmwareWork work;
    QVERIFY(work.start(m_dir.filePath(QStringLiteral("missing.hvrb")), FW_BUS, {"i010C0011,v0133,0"}) != 0);
    QVERIFY(!work.running());
    QCOMPARE(work.resultText(), QStringLiteral("Firmware update..."));
    ScriptedWriter writer;
    QCOMPARE(work.tick(writer, 0).periodMs, -1);
    QVERIFY(writer.writes.isEmpty());
}

QTEST_GUILESS_MAIN(TestCanFirmwareWork)
#include "tst_canfirmwarework.moc"
