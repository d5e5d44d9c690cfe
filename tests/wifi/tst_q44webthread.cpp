// Redbox log synchronisation against the loopback stand-in of the unit.
#include "support/net/connectrecorder.h"
#include "support/wifi/q44httpsim.h"
#include "wifi/q44webthread.h"
#include "wifi/ui/dialogipgetredboxlog.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::Q44HttpSim;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString logName(int index, int events)
{
    return QStringLiteral("q44-1234_%1_%2.hvrb").arg(index).arg(events);
}

QList<LogIndexEntry> entries(std::initializer_list<std::pair<quint32, quint32>> rows)
{
    QList<LogIndexEntry> out;
    for (const auto &r : rows)
        out.append({r.first, r.second});
    return out;
}

} // namespace

class TestQ44webthread : public QObject
{
    Q_OBJECT

private:
    Q44HttpSim m_sim;
    NetworkConfig m_config;
    QMap<int, QByteArray> m_bodies; // index -> served body

    Q44WebThread::Timing quick() const
    {
        Q44WebThread::Timing t;
        t.unitPollMs = 20;
        t.downloadTimeoutSeconds = 2;
        return t;
    }

    // Runs one synchronisation into folder; the texts it showed.
    QStringList sync(const QString &folder, QList<QPair<int, int>> *progress = nullptr, int *failed = nullptr)
    {
        Q44WebThread worker;
        worker.setNetworkConfig(m_config);
        worker.setTiming(quick());
        QStringList texts;
        bool finished = false;
        connect(&worker, &Q44WebThread::s_progressText, this, [&](const QString &s) { texts << s; });
        connect(&worker, &Q44WebThread::progress, this, [&](int c, int t) {
            if (progress)
                progress->append({c, t});
        });
        connect(&worker, &Q44WebThread::done, this, [&] { finished = true; });
        worker.startSync(folder, QStringLiteral("unused.db"));
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 20000);
        }();
        if (failed)
            *failed = worker.failedCount();
        return texts;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sim.startServer());
        m_config.q44Address = m_sim.address();
        m_sim.setSerial(1234);
        // Logs 0..9 with 4 missing: the unit's numbering has a gap.
        for (int i = 0; i <= 9; ++i) {
            if (i == 4)
                continue;
            const QByteArray body = Q44HttpSim::logBody(3 + i, i);
            QVERIFY(!body.isEmpty());
            m_bodies[i] = body;
            m_sim.setLog(i, {logName(i, 3 + i), body, QString::number(3 + i)});
        }
    }
    void init() { m_sim.clearRequests(); }

    void pureParts()
    {
        const struct {
            const char *info;
            quint32 serial;
        } serials[] = {{"SN:Q44-1234", 1234}, {"RTC_UTC:x\nSN:Q44-77\nSN:Q44-5", 77}, {"SN:1234\nSN:Q44-9", 9},
                       {"SN:Q44-x1", 0},      {"", 0},                                {"sn:Q44-3", 0}};
        for (const auto &s : serials)
            QCOMPARE(Q44WebThread::serialFromSystemInfo(QString::fromLatin1(s.info)), s.serial);

        QCOMPARE(Q44WebThread::parseRemoteList(QStringLiteral("3:20\n1:x\n\n:5\nbad")),
                 entries({{0, 5}, {1, 0}, {3, 20}}));

        // Local 0..5, unit 0..9 with equal sizes: 6..9. A grown log, one the
        // local copy already outgrew, and indexes beyond the local ones.
        QCOMPARE(Q44WebThread::buildDownloadList(entries({{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}),
                                                 entries({{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5},
                                                          {7, 5}, {8, 5}, {9, 5}})),
                 QList<int>({6, 7, 8, 9}));
        QCOMPARE(Q44WebThread::buildDownloadList(entries({{1, 10}, {2, 30}, {2, 1}, {7, 4}}),
                                                 entries({{1, 11}, {2, 20}, {3, 1}, {7, 4}, {12, 1}})),
                 QList<int>({1, 3, 12}));
        QCOMPARE(Q44WebThread::buildDownloadList({}, {}), QList<int>());
        // An index no request can name is passed over, not sent as another number.
        QCOMPARE(Q44WebThread::buildDownloadList(entries({{4, 1}}),
                                                 Q44WebThread::parseRemoteList(QStringLiteral(
                                                     "2147483647:1\n2147483648:1\n4294967295:1\n4:2"))),
                 QList<int>({4, 2147483647}));
    }

    void scanLocalLogs()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(logName(7, 5)), Q44HttpSim::logBody(5)));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("q44-1234_2_a.hvrb")), Q44HttpSim::logBody(8)));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("q44-1234_x_a.hvrb")), Q44HttpSim::logBody(8)));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("q44-12345_3_a.hvrb")), Q44HttpSim::logBody(8)));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Q44-1234_4_a.hvrb")), Q44HttpSim::logBody(8)));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("q44-1234_5_junk.hvrb")), QByteArray(600, 'j')));
        QVERIFY(QFile::link(dir.filePath(logName(7, 5)), dir.filePath(QStringLiteral("q44-1234_9_link.hvrb"))));
        QCOMPARE(Q44WebThread::scanLocalLogs(dir.path(), 1234),
                 entries({{2, 8}, {7, 5}}));
        QVERIFY(Q44WebThread::scanLocalLogs(QString(), 1234).isEmpty());
    }

    // The unit's logs 0..9 without 4, the folder holding 0..3: afterwards each
    // of the unit's logs is there once, byte for byte, and every log was asked
    // for by its own index.
    void endToEnd()
    {
        QTemporaryDir dir;
        for (int i = 0; i <= 3; ++i)
            QVERIFY(writeFile(dir.filePath(logName(i, 3 + i)), m_bodies[i]));
        QList<QPair<int, int>> progress;
        int failed = -1;
        const QStringList texts = sync(dir.path(), &progress, &failed);
        QCOMPARE(failed, 0);
        QCOMPARE(texts.constLast(), QStringLiteral("Done"));
        QVERIFY(texts.contains(QStringLiteral("Scan folder for Q44-1234 files...")));
        QVERIFY(texts.contains(QStringLiteral("Get log idx 9 (5 of 5)")));
        QCOMPARE(progress.constLast(), qMakePair(11, 12));

        QStringList ids;
        for (const QString &t : m_sim.targets())
            if (t.startsWith(QLatin1String("redbox.php?id=")))
                ids << t.mid(14);
        QCOMPARE(ids, QStringList({"5", "6", "7", "8", "9"}));
        QStringList expected;
        for (auto it = m_bodies.cbegin(); it != m_bodies.cend(); ++it) {
            expected << logName(it.key(), 3 + it.key());
            QCOMPARE(readAll(dir.filePath(expected.constLast())), it.value());
        }
        expected.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);

        // Nothing left to fetch: "Done" at 7 of 107.
        m_sim.clearRequests();
        progress.clear();
        sync(dir.path(), &progress);
        QCOMPARE(progress.constLast(), qMakePair(7, 107));
        for (const QString &t : m_sim.targets())
            QVERIFY(!t.startsWith(QLatin1String("redbox.php?id=")));
    }

    // A failed download is reported, and the files already there keep their bytes.
    void failedDownloadsAreReported()
    {
        for (Q44HttpSim::Fault fault :
             {Q44HttpSim::Fault::Status500, Q44HttpSim::Fault::CutBody, Q44HttpSim::Fault::Stall}) {
            QTemporaryDir dir;
            for (int i = 0; i <= 8; ++i)
                if (m_bodies.contains(i) && i != 2)
                    QVERIFY(writeFile(dir.filePath(logName(i, 3 + i)), m_bodies[i]));
            // Log 9 is missing, log 2's local copy is unreadable: both are fetched.
            QVERIFY(writeFile(dir.filePath(logName(2, 5)), QByteArray(700, 'q')));
            const QByteArray hash2 = QCryptographicHash::hash(readAll(dir.filePath(logName(2, 5))),
                                                              QCryptographicHash::Sha256);
            m_sim.setFault(QStringLiteral("redbox.php?id="), fault);
            int failed = 0;
            const QStringList texts = sync(dir.path(), nullptr, &failed);
            m_sim.setFault(QStringLiteral("redbox.php?id="), Q44HttpSim::Fault::None);
            QCOMPARE(failed, 2);
            QCOMPARE(texts.constLast(), QStringLiteral("Done, 2 of 2 logs could not be downloaded"));
            QVERIFY(!QFile::exists(dir.filePath(logName(9, 12))));
            QCOMPARE(QCryptographicHash::hash(readAll(dir.filePath(logName(2, 5))), QCryptographicHash::Sha256),
                     hash2);
        }
    }

    // What a synchronisation keeps it finds again: a log in the fourth
    // event-group form and a log without events are written once and not
    // asked for by the next synchronisation; a grown log replaces the unit's
    // own earlier copy under its name.
    void keptLogsAreNotFetchedAgain()
    {
        QString error;
        QJsonArray rows;
        for (int i = 1; i <= 6; ++i)
            rows.append(QJsonArray{i, 6, 1000 + i});
        const QByteArray fourth = Q44HttpSim::containerBody({QJsonObject{{"tag", "EVG4"}, {"evg", rows}}}, 0, &error);
        QVERIFY2(!fourth.isEmpty(), qPrintable(error));
        const QByteArray empty =
            Q44HttpSim::containerBody({QJsonObject{{"tag", "EVG2"}, {"evg", QJsonArray()}}}, 0, &error);
        QVERIFY2(!empty.isEmpty(), qPrintable(error));
        m_sim.setLog(4, {QStringLiteral("q44-1234_4_6.hvrb"), fourth, QStringLiteral("6")});
        m_sim.setLog(10, {QStringLiteral("q44-1234_10_0.hvrb"), empty, QStringLiteral("0")});
        QTemporaryDir dir;
        for (auto it = m_bodies.cbegin(); it != m_bodies.cend(); ++it)
            if (it.key() != 2)
                QVERIFY(writeFile(dir.filePath(logName(it.key(), 3 + it.key())), it.value()));
        QVERIFY(writeFile(dir.filePath(logName(2, 5)), Q44HttpSim::logBody(2, 2)));

        int failed = -1;
        const QStringList texts = sync(dir.path(), nullptr, &failed);
        QStringList ids;
        for (const QString &t : m_sim.targets())
            if (t.startsWith(QLatin1String("redbox.php?id=")))
                ids << t.mid(14);
        m_sim.clearRequests();
        const QStringList again = sync(dir.path());
        QStringList idsAgain;
        for (const QString &t : m_sim.targets())
            if (t.startsWith(QLatin1String("redbox.php?id=")))
                idsAgain << t.mid(14);
        m_sim.removeLog(4);
        m_sim.removeLog(10);

        QCOMPARE(failed, 0);
        QCOMPARE(texts.constLast(), QStringLiteral("Done"));
        QCOMPARE(ids, QStringList({"2", "4", "10"}));
        QCOMPARE(readAll(dir.filePath(logName(2, 5))), m_bodies[2]);
        QCOMPARE(readAll(dir.filePath(QStringLiteral("q44-1234_4_6.hvrb"))), fourth);
        QCOMPARE(readAll(dir.filePath(QStringLiteral("q44-1234_10_0.hvrb"))), empty);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), m_bodies.size() + 2);
        QCOMPARE(again.constLast(), QStringLiteral("Done"));
        QCOMPARE(idsAgain, QStringList());
    }

    // A log list that does not come whole (cut at its cap, or never answered)
    // ends the synchronisation as a failure: the dialog says so and stays
    // open, and its result says so to the main window; nothing is fetched.
    void failedListIsAFailure_data()
    {
        QTest::addColumn<int>("fault");
        using F = Q44HttpSim::Fault;
        QTest::newRow("over its cap") << int(F::EntityFlood);
        QTest::newRow("endless, cut at its cap") << int(F::Endless);
        QTest::newRow("never answered") << int(F::Stall);
    }
    void failedListIsAFailure()
    {
        QFETCH(int, fault);
        const QString failure = QStringLiteral("Failed: the log list could not be read from the Q44 unit");
        m_sim.setFault(QStringLiteral("redboxlog.php"), Q44HttpSim::Fault(fault));
        m_sim.setFloodBytes(3 << 20);
        QTemporaryDir dir;
        DialogIpGetRedboxLog dialog(nullptr, dir.path(), QString());
        dialog.m_thread.setNetworkConfig(m_config);
        Q44WebThread::Timing t;
        t.unitPollMs = 20;
        dialog.m_thread.setTiming(t);
        dialog.show();
        const auto shown = [&] {
            for (QLabel *label : dialog.findChildren<QLabel *>())
                if (label->text() == failure)
                    return true;
            return false;
        };
        const bool ended = QTest::qWaitFor([&] { return !dialog.m_resultText.isEmpty(); }, 30000);
        m_sim.setFault(QStringLiteral("redboxlog.php"), Q44HttpSim::Fault::None);
        QVERIFY(ended);
        QCOMPARE(dialog.m_resultText, QStringLiteral("WIFI Dive log download: ") + failure);
        QVERIFY(shown());
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.m_thread.succeeded());
        QVERIFY(m_sim.targets().filter(QStringLiteral("redbox.php?id=")).isEmpty());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // Cancel during each blocking step of the synchronisation (the wait for
    // the unit, the page it sends, the list, a download) ends the worker
    // within 1.5 s, and nothing is written.
    void cancelDuringEachStep_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("fault");
        // Requests of prefix seen before Cancel: a page of entities is asked
        // for again only once the last one was turned into lines, so the
        // worker is caught in its polling round, parse included.
        QTest::addColumn<int>("requests");
        using F = Q44HttpSim::Fault;
        QTest::newRow("unit silent") << QStringLiteral("system.php") << int(F::Stall) << 1;
        QTest::newRow("system page flood") << QStringLiteral("system.php") << int(F::EntityFlood) << 3;
        QTest::newRow("list silent") << QStringLiteral("redboxlog.php") << int(F::Stall) << 1;
        QTest::newRow("download silent") << QStringLiteral("redbox.php?id=") << int(F::Stall) << 1;
        QTest::newRow("download drip") << QStringLiteral("redbox.php?id=") << int(F::Drip) << 1;
        QTest::newRow("download endless") << QStringLiteral("redbox.php?id=") << int(F::Endless) << 1;
    }
    void cancelDuringEachStep()
    {
        QFETCH(QString, prefix);
        QFETCH(int, fault);
        QFETCH(int, requests);
        m_sim.setFault(prefix, Q44HttpSim::Fault(fault));
        m_sim.setFloodBytes(900 << 10); // under the page cap: it is parsed
        m_sim.setDripMs(100);
        QTemporaryDir dir;
        QElapsedTimer t;
        {
            auto *dialog = new DialogIpGetRedboxLog(nullptr, dir.path(), QString());
            dialog->m_thread.setNetworkConfig(m_config);
            Q44WebThread::Timing timing;
            timing.unitPollMs = 20;
            dialog->m_thread.setTiming(timing);
            dialog->show();
            QTRY_VERIFY_WITH_TIMEOUT(dialog->m_thread.isRunning(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(m_sim.targets().filter(prefix).size() >= requests, 10000);
            QPushButton *cancel = dialog->findChild<QPushButton *>();
            t.start();
            QTest::mouseClick(cancel, Qt::LeftButton);
            QVERIFY(!dialog->isVisible());
            delete dialog;
        }
        const qint64 ms = t.elapsed();
        m_sim.setFault(prefix, Q44HttpSim::Fault::None);
        qInfo("%s: cancelled in %lld ms", QTest::currentDataTag(), ms);
        QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // The dialog closes by itself after a clean synchronisation.
    void dialogClosesWhenDone()
    {
        QTemporaryDir dir;
        DialogIpGetRedboxLog dialog(nullptr, dir.path(), QString());
        dialog.m_thread.setNetworkConfig(m_config);
        Q44WebThread::Timing t;
        t.unitPollMs = 20;
        dialog.m_thread.setTiming(t);
        QTimer::singleShot(0, &dialog, [&] {});
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), m_bodies.size());
        QCOMPARE(dialog.findChild<QProgressBar *>()->value(), dialog.findChild<QProgressBar *>()->maximum() - 1);
    }

    // The whole synchronisation, run under a connect recorder, contacts
    // nothing but loopback.
    void contactsOnlyLoopback()
    {
        if (qEnvironmentVariableIsSet("DORVANIK_UNDER_RECORDER"))
            QSKIP("already the recorded run");
        if (!testsupport::ConnectRecorder::available())
            QSKIP("strace is not available");
        QTemporaryDir work;
        testsupport::ConnectRecorder recorder(work.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DORVANIK_UNDER_RECORDER"), QStringLiteral("1"));
        env.remove(QString::fromLatin1(NetworkConfig::Q44AddressVariable));
        // The leak checker stops threads with ptrace, which strace already holds.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        QVERIFY(recorder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("endToEnd")}, env, false));
        QVERIFY(recorder.waitForFinished(120000));
        QCOMPARE(recorder.exitCode(), 0);
        QVERIFY(!recorder.addresses().isEmpty());
        QCOMPARE(recorder.nonLoopback(), QStringList());
    }
};

QTEST_MAIN(TestQ44webthread)
#include "tst_q44webthread.moc"
