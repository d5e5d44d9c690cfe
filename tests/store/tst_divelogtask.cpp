// The log-folder task: facts per file, merging per log identity, ordering,
// stop requests and the index file.
#include "store/divelogtask.h"
#include "support/store/logfixtures.h"
#include "support/testpaths.h"

#include "core/datetime2000.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace logfixtures;

class TestDiveLogTask : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void namesGiveFacts_data();
    void namesGiveFacts();
    void eventsGiveFacts();
    void backpackDownloadForm();
    void mergeKeepsMostEvents();
    void unitCopiesByNameOrLogSerial();
    void sortPutsBackpackFirst();
    void stopEndsOnlyTheCurrentRun();
    void stopRightAfterStart();
    void emptyFolderSettingKeepsList();
    void indexFileAndStream();

private:
    QString file(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    // Runs one scan to its end and returns the last progress text.
    QString runScan(DiveLogTask &task, bool merge = true);

    QTemporaryDir *m_dir = nullptr;
};

void TestDiveLogTask::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void TestDiveLogTask::cleanup()
{
    delete m_dir;
}

QString TestDiveLogTask::runScan(DiveLogTask &task, bool merge)
{
    QSignalSpy progress(&task, &DiveLogTask::sigProgressInfo);
    if (!testsupport::startAndWait(&task, &DiveLogTask::sigScanDone, [&] { task.startScan(merge); }, 20000))
        return QStringLiteral("timeout");
    task.wait(5000);
    return progress.last().at(0).toString();
}

void TestDiveLogTask::namesGiveFacts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<quint32>("sn");
    QTest::addColumn<quint32>("log");
    QTest::newRow("rb hex serial") << "rb0001A2B3_12_20240101_101010.hvrb" << 0 << 0x1A2B3u << 12u;
    QTest::newRow("rb number last") << "rb1A2B_12.hvrb" << 0 << 0x1A2Bu << 0u;
    QTest::newRow("q44 dive") << "q44-1234_dive_7_20240101.hvrb" << 10 << 1234u << 7u;
    QTest::newRow("q44 number last") << "q44-1234_7.hvrb" << 1 << 1234u << 0u;
    QTest::newRow("q44 three parts") << "q44-1234_7_x.hvrb" << 1 << 1234u << 7u;
    QTest::newRow("other") << "Dive'%1 ø.hvrb" << 0 << 0u << 0u;
}

void TestDiveLogTask::namesGiveFacts()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(quint32, sn);
    QFETCH(quint32, log);
    QCOMPARE(writeEvg3Log(file(name), {ev(0, 0x0129, 0)}), 0);
    DiveLogFileInfo info;
    QVERIFY(DiveLogTask::readFile(file(name), info));
    QCOMPARE(int(info.q44Type), type);
    QCOMPARE(type == 0 ? info.zvkSn : info.q44Sn, sn);
    QCOMPARE(type == 0 ? info.zvkLog : info.q44Log, log);
    QCOMPARE(info.filePath, file(name));
    QCOMPARE(info.eventCount, 1u);
}

void TestDiveLogTask::eventsGiveFacts()
{
    DiveLogFileInfo info;
    // A single-dive name whose log says it is a plain Q44 log.
    QCOMPARE(writeEvg3Log(file("q44-1234_dive_7_20240101.hvrb"),
                          {ev(0, 0x8000, 1), ev(0, 0x0100, 33), ev(10, 0x8050, 4321), ev(10, 0x8001, 0x0203),
                           ev(10600, 0x01B4, 700000000), ev(20000, 0x01B4, 5), ev(30000, 0x0105, 0),
                           ev(31000, 0x0105, 0x00020007), ev(32000, 0x0105, 0x00030001), fev(40000, 0x8008, 12.5f),
                           fev(41000, 0x0129, 8.0f)}),
             0);
    QVERIFY(DiveLogTask::readFile(file("q44-1234_dive_7_20240101.hvrb"), info));
    QCOMPARE(int(info.q44Type), 1);
    QCOMPARE(info.q44Log, 33u);
    QCOMPARE(info.q44Sn, 4321u);
    QCOMPARE(info.q44Fw, 0x0203u);
    QCOMPARE(info.firstRtc, 699999989u);
    QCOMPARE(info.pdtErr, 0x00020007u);
    QCOMPARE(info.maxDepth, 12.5f);
    QCOMPARE(info.diveStart, 0u);

    // Backpack: serial from the events (not the all-ones word), a later dive
    // start clock wins, and a dive state marks the dive start.
    QCOMPARE(writeEvg3Log(file("rb00FF_2.hvrb"),
                          {ev(0, 0x0100, 5), ev(1, 0x5002, 0xABC), ev(2, 0x5002, 0xFFFFFFFF), ev(3, 0x5001, 0x12345),
                           ev(10600, 0x01B4, 700000000), ev(60400, 0x800A, 800000000), ev(70000, 0x0106, 0x0400),
                           ev(71000, 0x0100, 6)}),
             0);
    QVERIFY(DiveLogTask::readFile(file("rb00FF_2.hvrb"), info));
    QCOMPARE(int(info.q44Type), 0);
    QCOMPARE(info.zvkSn, 0xABCu);
    QCOMPARE(info.zvkFw, 0x12345u);
    QCOMPARE(info.zvkLog, 6u);
    QCOMPARE(info.firstRtc, 799999940u);
    QCOMPARE(info.diveStart, 1u);
    QCOMPARE(info.maxDepth, 0.0f);

    // A file the reader cannot open is left out.
    QVERIFY(!DiveLogTask::readFile(file("missing.hvrb"), info));
}

void TestDiveLogTask::backpackDownloadForm()
{
    // The form a backpack download is saved in: 16-bit seconds in "EVG2".
    QCOMPARE(writeEvg2Log(file("rb0000BEEF_9_1.hvrb"),
                          {EvgEntry(0, 0x0100, 9), EvgEntry(1, 0x5002, 0xBEEF), EvgEntry(11, 0x01B4, 1000),
                           EvgEntry(12, 0x0106, 0x0400)}),
             0);
    DiveLogFileInfo info;
    QVERIFY(DiveLogTask::readFile(file("rb0000BEEF_9_1.hvrb"), info));
    QCOMPARE(info.zvkSn, 0xBEEFu);
    QCOMPARE(info.zvkLog, 9u);
    QCOMPARE(info.eventCount, 4u);
    QCOMPARE(info.firstRtc, 989u);
    QCOMPARE(info.diveStart, 1u);
}

void TestDiveLogTask::mergeKeepsMostEvents()
{
    QVector<EventRecord> small{ev(0, 0x0100, 12)}, big = small;
    for (int i = 1; i < 150; ++i) {
        if (i < 120)
            small.append(ev(i * 1000, 0x0129, 0));
        big.append(ev(i * 1000, 0x0129, 0));
    }
    for (int order = 0; order < 2; ++order) {
        QDir(m_dir->path()).removeRecursively();
        QDir().mkpath(m_dir->path());
        writeEvg3Log(file("rb0001_12_a.hvrb"), order ? big : small);
        writeEvg3Log(file("rb0001_12_b.hvrb"), order ? small : big);
        writeEvg3Log(file("rb0001_13_c.hvrb"), {ev(0, 0x0100, 13), ev(1, 0x0129, 0)});
        writeEvg3Log(file("rb0001_13_d.hvrb"), {ev(0, 0x0100, 13), ev(2, 0x0129, 0)});
        DiveLogTask task;
        task.setFolder(m_dir->path());
        const QString end = runScan(task);
        QVERIFY2(end.startsWith(QLatin1String("Processed dive log 2 files (")), qPrintable(end));
        QCOMPARE(task.fileCount(), 2);
        QVector<DiveLogFileInfo> list;
        QCOMPARE(task.listZvkFiles(list, 1), 2);
        QCOMPARE(list.at(0).eventCount, 150u);
        QCOMPARE(list.at(0).filePath, file(order ? "rb0001_12_a.hvrb" : "rb0001_12_b.hvrb"));
        // Equal counts: the file read first stays.
        QCOMPARE(list.at(1).filePath, file("rb0001_13_c.hvrb"));
        QCOMPARE(task.listQ44Files(list, 1), 0);
        QVERIFY(list.isEmpty());
        // Without merging every readable file is listed.
        QVERIFY(runScan(task, false).startsWith(QLatin1String("Processed dive log 4 files (")));
    }
}

// A download names a log by the serial its unit reports, and the log's own
// serial entry may give another: a file is that unit's copy by either, and a
// merged log stays the unit's whichever of its files stands for it.
void TestDiveLogTask::unitCopiesByNameOrLogSerial()
{
    const quint32 reported = 0x1A2B;
    // The log's own serial sorts its file's name after the reported one's,
    // then before it: the short copy named by the reported serial is first
    // replaced by the longer one, then merged into it.
    for (quint32 own : {0x12ABCDu, 0x1234u}) {
        QDir(m_dir->path()).removeRecursively();
        QDir().mkpath(m_dir->path());
        const QString ownName = QString::asprintf("rb%08X", own);
        writeEvg3Log(file("rb00001A2B_5_2.hvrb"), {ev(0, 0x0100, 5), ev(0, 0x5002, own)});
        writeEvg3Log(file("rb00001A2B_6_2.hvrb"), {ev(0, 0x0100, 6), ev(0, 0x5002, own)});
        writeEvg3Log(file(ownName + "_6_3.hvrb"), {ev(0, 0x0100, 6), ev(0, 0x5002, own), ev(1, 0x0129, 0)});
        // Another unit's log 5, and a Q44 log whose name and serial entry differ.
        writeEvg3Log(file("rb00000099_5_2.hvrb"), {ev(0, 0x0100, 5), ev(0, 0x5002, 0x99)});
        writeEvg3Log(file("q44-4321_5.hvrb"), {ev(0, 0x8000, 1), ev(0, 0x0100, 5), ev(0, 0x8050, 77)});
        DiveLogTask task;
        task.setFolder(m_dir->path());
        runScan(task);
        QCOMPARE(task.fileCount(), 4);
        QVector<DiveLogFileInfo> list;
        for (quint32 serial : {reported, own}) {
            QCOMPARE(task.listZvkFiles(list, serial), 2);
            QCOMPARE(list.at(0).zvkLog, 5u);
            QCOMPARE(list.at(1).zvkLog, 6u);
            QCOMPARE(list.at(1).eventCount, 3u);
        }
        QCOMPARE(task.listZvkFiles(list, 0x99), 1);
        QCOMPARE(task.listZvkFiles(list, 4321), 0);
        QCOMPARE(task.listQ44Files(list, 4321), 1);
        QCOMPARE(task.listQ44Files(list, 77), 1);
        QCOMPARE(task.listQ44Files(list, reported), 0);
    }
}

void TestDiveLogTask::sortPutsBackpackFirst()
{
    writeEvg3Log(file("q44-5_dive_1.hvrb"), {ev(0, 0x8000, 10), ev(0, 0x0100, 1)});
    writeEvg3Log(file("q44-1_3.hvrb"), {ev(0, 0x8000, 1), ev(0, 0x0100, 3)});
    writeEvg3Log(file("q44-1_2.hvrb"), {ev(0, 0x8000, 1), ev(0, 0x0100, 2)});
    writeEvg3Log(file("rbFFFF_1.hvrb"), {ev(0, 0x0100, 1)});
    writeEvg3Log(file("rb0002_1.hvrb"), {ev(0, 0x0100, 1)});
    DiveLogTask task;
    task.setFolder(m_dir->path());
    runScan(task);
    QVector<DiveLogFileInfo> all;
    QCOMPARE(task.listAllFiles(all), 5);
    QStringList names;
    for (const DiveLogFileInfo &i : all)
        names << QFileInfo(i.filePath).fileName();
    QCOMPARE(names, QStringList({"rb0002_1.hvrb", "rbFFFF_1.hvrb", "q44-1_2.hvrb", "q44-1_3.hvrb",
                                 "q44-5_dive_1.hvrb"}));
    QCOMPARE(task.listAllQ44Files(all), 3);
    QCOMPARE(task.listAllZvkFiles(all), 2);
    QCOMPARE(task.listQ44Files(all, 1), 2);
    QCOMPARE(task.fileAt(4).q44Type, quint8(10));
    QCOMPARE(task.fileAt(5).filePath, QString());
    QCOMPARE(task.fileAt(-1).eventCount, 0u);
}

void TestDiveLogTask::stopEndsOnlyTheCurrentRun()
{
    for (int i = 0; i < 4; ++i)
        writeEvg3Log(file(QStringLiteral("rb00%1_1.hvrb").arg(i)), {ev(0, 0x0100, 1)});
    DiveLogTask task;
    task.setFolder(m_dir->path());
    // Runs in the task's thread, so the stop lands while the first file is read.
    QMetaObject::Connection c = connect(
        &task, &DiveLogTask::sigProgressInfo, &task,
        [&task](const QString &t) {
            if (t == QLatin1String("Process dive log 1 of 4"))
                task.stopScan();
        },
        Qt::DirectConnection);
    QVERIFY(runScan(task).startsWith(QLatin1String("Processed dive log 1 files")));
    disconnect(c);
    QVERIFY(runScan(task).startsWith(QLatin1String("Processed dive log 4 files")));
    QCOMPARE(task.fileCount(), 4);
}

void TestDiveLogTask::stopRightAfterStart()
{
    // A stop that comes before the thread reaches its first line is kept.
    for (int i = 0; i < 40; ++i)
        writeEvg3Log(file(QStringLiteral("rb00%1_1.hvrb").arg(i)), {ev(0, 0x0100, 1)});
    DiveLogTask task;
    task.setFolder(m_dir->path());
    QSignalSpy progress(&task, &DiveLogTask::sigProgressInfo);
    QVERIFY(testsupport::startAndWait(&task, &DiveLogTask::sigScanDone,
                                      [&task] {
                                          task.startScan(false);
                                          task.stopScan();
                                      },
                                      20000));
    QVERIFY2(progress.last().at(0).toString().startsWith(QLatin1String("Processed dive log 1 files")),
             qPrintable(progress.last().at(0).toString()));
}

void TestDiveLogTask::emptyFolderSettingKeepsList()
{
    writeEvg3Log(file("rb0001_1.hvrb"), {ev(0, 0x0100, 1)});
    DiveLogTask task;
    task.setFolder(m_dir->path());
    runScan(task);
    QCOMPARE(task.fileCount(), 1);
    task.setFolder(QString());
    QVERIFY(runScan(task).startsWith(QLatin1String("Processed dive log 0 files (")));
    QCOMPARE(task.fileCount(), 1);
    task.setFolder(m_dir->filePath("none"));
    runScan(task);
    QCOMPARE(task.fileCount(), 0);
}

void TestDiveLogTask::indexFileAndStream()
{
    writeEvg3Log(file("rb00AB_3.hvrb"),
                 {ev(0, 0x0100, 3), ev(0, 0x5001, 0x10002), ev(0, 0x0105, 0x00050002), ev(0, 0x01B4, 100)});
    DiveLogTask task;
    task.setLogPath(file("scan.log"));
    task.setFolder(m_dir->path());
    runScan(task);
    QFile log(file("scan.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromLocal8Bit(log.readAll());
    QVERIFY(logText.contains(QStringLiteral(" - Scan folder %1\n").arg(m_dir->path())));
    QVERIFY(logText.endsWith(QStringLiteral("Process file 0 : %1\n-- Add file\n").arg(file("rb00AB_3.hvrb"))));

    QCOMPARE(task.writeIndex(file("index.txt")), 0);
    QFile idx(file("index.txt"));
    QVERIFY(idx.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(idx.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.at(0), QStringLiteral("FilePath\tZVK-SN\tZVK-Num\tZVK-FW\tQ44-SN\tQ44-Num\tQ44-FW\tEventCount\t"
                                         "FirstRTC(local)\tPDTErr\tFirstDivestart"));
    QCOMPARE(lines.at(1), file("rb00AB_3.hvrb") + QStringLiteral("\tab\t3\t2\t0\t0\t0\t4\t")
                              + DateTime2000(100).toLocalText() + QStringLiteral("\t2.5\t0"));
    QCOMPARE(task.writeIndex(file("no/such/index.txt")), -1);
    // A write cut short (a cap below the index's size, as on a full disk)
    // fails and leaves the last index whole.
    QFile::copy(file("index.txt"), file("index.old"));
    int capped = 0;
    QVERIFY(testsupport::withFileSizeLimit(64, [&] { capped = task.writeIndex(file("index.txt")); }));
    QCOMPARE(capped, -1);
    QFile oldIdx(file("index.old")), keptIdx(file("index.txt"));
    QVERIFY(oldIdx.open(QIODevice::ReadOnly) && keptIdx.open(QIODevice::ReadOnly));
    QCOMPARE(keptIdx.readAll(), oldIdx.readAll());

    DiveLogFileInfo in = task.fileAt(0), out;
    in.q44Type = 10;
    in.maxDepth = 33.5f;
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s << in;
    }
    QDataStream s(bytes);
    s >> out;
    QCOMPARE(out.filePath, in.filePath);
    QCOMPARE(out.q44Type, in.q44Type);
    QCOMPARE(out.pdtErr, in.pdtErr);
    QCOMPARE(out.firstRtc, in.firstRtc);
    QCOMPARE(out.maxDepth, in.maxDepth);
    // A float goes out in the stream's default (double) precision.
    QCOMPARE(bytes.size(), 4 + in.filePath.size() * 2 + 1 + 10 * 4 + 8);
}

QTEST_GUILESS_MAIN(TestDiveLogTask)
#include "tst_divelogtask.moc"
