// The Q44 update worker, end to end and without a window: a simulated bus
// (power board and main board behind a pty adapter) linked with the unit's
// loopback web server; the test is the worker's owner. The process runs with
// fatal warnings, so a CanHandler call from the worker's thread ends it.
#include "can/canhandler.h"
#include "can/canid.h"
#include "support/bytes.h"
#include "support/net/connectrecorder.h"
#include "support/waits.h"
#include "support/wifi/q44systemsim.h"
#include "wifi/q44firmwareupdatethread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testsupport::Q44HttpSim;
using testsupport::Q44SystemSim;
using Thread = Q44FirmwareUpdateThread;

namespace {

constexpr int Long = 60000;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Thread::Timing quick()
{
    Thread::Timing t;
    t.failPauseMs = 50;
    t.settleMs = 50;
    t.canPollMs = 50;
    t.wifiPollMs = 20;
    t.rebootPollMs = 20;
    t.onlineSettleMs = 50;
    t.pmicVersionWaitMs = 30000;
    return t;
}

// One worker and what it told its owner. The owner's answers: the power
// board flashed through the engine, the serial question answered as set.
struct Run {
    QObject context; // gone with the run: late queued signals are dropped
    std::unique_ptr<Thread> worker = std::make_unique<Thread>();
    QStringList texts;
    QList<int> steps;
    int doneCount = 0;
    int pmicRequests = 0;
    int questions = 0;
    bool acceptSerial = true;

    QString lastText() const { return texts.isEmpty() ? QString() : texts.constLast(); }
};

} // namespace

class TestQ44FirmwareUpdate : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Q44SystemSim> m_sys;
    std::unique_ptr<CanHandler> m_can;
    QString m_main;    // fw-v1.2.4-q44v1-20240601_120000.hvrm
    QString m_package; // fw_kavri_v0135.hvrb
    QByteArray m_pmicImage;
    const QDateTime m_build{QDate(2024, 6, 1), QTime(12, 0, 0)};

    SimBus::Unit &pmic() { return *m_sys->bus.unit(Q44SystemSim::PmicNode); }

    void wire(Run &r)
    {
        r.worker->setTiming(quick());
        Thread *w = r.worker.get();
        connect(w, &Thread::progressText, &r.context, [&r](const QString &s) { r.texts << s; });
        connect(w, &Thread::progress, &r.context, [&r](int c, int) { r.steps << c; });
        connect(w, &Thread::done, &r.context, [&r] { ++r.doneCount; });
        connect(w, &Thread::update_pmic, &r.context, [this, &r, w] {
            ++r.pmicRequests;
            w->pmicUpdateDone(testsupport::flashPackage(*m_can, m_package, Q44SystemSim::PmicNode, Long));
        });
        connect(w, &Thread::serialNumberDifferQuestion, &r.context, [&r, w] {
            ++r.questions;
            if (r.acceptSerial)
                w->acceptSerialNumber();
        });
    }

    void start(Run &r, const QString &package = QString())
    {
        wire(r);
        r.worker->startUpdate(m_main, package.isEmpty() ? m_package : package, m_can.get());
    }

    int clockFrames() const
    {
        int n = 0;
        for (const QCanMsg &m : m_sys->bus.trace())
            n += CanId::frameClass(m.id) == CanId::Application && CanId::number(m.id) == 0x023;
        return n;
    }

    // The owner goes away while the worker waits: it ends at once, not after
    // its wait or its HTTP call.
    void destroyNow(Run &r)
    {
        QVERIFY(r.worker->isRunning());
        QElapsedTimer t;
        t.start();
        r.worker.reset();
        QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
    }

    void setPmicVersion(quint16 v)
    {
        m_sys->setPmicVersion(v);
        WAIT_COMPARE(m_can->getQ44PmicVersion(0), uint32_t(v), Long);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_sys = std::make_unique<Q44SystemSim>();
        QVERIFY(m_sys->start(m_dir.path()));
        qputenv(NetworkConfig::Q44AddressVariable, m_sys->address().toLatin1());

        m_pmicImage = testsupport::noiseBytes(3000, 11);
        m_package = m_dir.filePath(QStringLiteral("fw_kavri_v0135.hvrb"));
        QString error;
        QVERIFY2(testsupport::writePmicPackage(m_package, 0x0135, m_pmicImage, &error), qPrintable(error));
        m_main = m_dir.filePath(QStringLiteral("fw-v1.2.4-q44v1-20240601_120000.hvrm"));
        QVERIFY(testsupport::writeFile(m_main, testsupport::noiseBytes(3 * 1024 * 1024 + 17, 5)));

        m_can = std::make_unique<CanHandler>();
        m_can->setPort(m_sys->adapterPath(), CanPortSettings::Daxo);
        m_can->openPort();
        WAIT_VERIFY(m_can->isOpen() && m_can->isQ44PmicPresent(0) && m_can->isQ44MainPresent(0), Long);
    }

    void init()
    {
        m_sys->flashVersion = 0x0135;
        m_sys->setPmicRefusesFlash(false);
        m_sys->ignoreReboot = false;
        m_sys->setSerials(1234, 1234);
        m_sys->setSystem(QStringLiteral("q44v1"), QStringLiteral("v1.2.3"), m_build.addDays(-60));
        for (const char *prefix : {"system.php", "upload.php"})
            m_sys->http.setFault(QLatin1String(prefix), Q44HttpSim::Fault::None);
        m_sys->http.clearRequests();
        m_sys->bus.clearTrace();
        m_sys->bus.setSilent(Q44SystemSim::MainNode, false);
        setPmicVersion(0x0134);
        WAIT_VERIFY(m_can->isQ44MainPresent(0), Long);
    }

    void pureParts()
    {
        const struct {
            const char *path;
            const char *text;
        } packages[] = {
            {"/fw/fw_kavri_v0135.hvrb", "0135"},
            {"fw_kavri_v013a.hvrb", "013a"},
            {"fw_kavri_v0135_20240101.hvrb", "0135_20240101"},
            {"/a.b/fw_kavri_v0201", ""},   // no dot after the marker
            {"fw_kavri_v.hvrb", ""},       // nothing between
            {"FW_KAVRI_V0135.hvrb", ""},   // the marker is case-sensitive
            {"fw_kavri_0135.hvrb", ""},
            {"x/fw_kavri_v12.34/fw_kavri_v0135.hvrb", "12"},
        };
        for (const auto &p : packages)
            QCOMPARE(Thread::pmicPackageVersionText(QLatin1String(p.path)), QLatin1String(p.text));

        const QString info = QStringLiteral("SN:Q44-1234\n\nSYS_NAME:q44v1\nSYS_NAME:other\nSYS_TAG:v1.2.4-g5e1f00d\n");
        QCOMPARE(Thread::infoValue(info, QStringLiteral("SYS_NAME:")), QStringLiteral("q44v1"));
        QCOMPARE(Thread::infoValue(info, QStringLiteral("SYS_TAG:")), QStringLiteral("v1.2.4-g5e1f00d"));
        QCOMPARE(Thread::infoValue(info, QStringLiteral("SYS_BUILD:")), QString());
        QCOMPARE(Thread::infoValue(info, QString()), QStringLiteral("SN:Q44-1234"));

        const struct {
            const char *info;
            quint32 serial;
        } serials[] = {{"SN:Q44-1234", 1234}, {"SN:1234", 0}, {"SN:Q44-12x", 0}, {"SN:Q44-77-3", 77}, {"", 0}};
        for (const auto &s : serials)
            QCOMPARE(Thread::webSerial(QLatin1String(s.info)), s.serial);

        // The unit's build time as it prints it, against the file's.
        const QString file = QStringLiteral("/fw/fw-v1.2.4-q44v1-20240601_120000.hvrm");
        const auto unit = [&](const char *name, const char *tag, qint64 offset) {
            return QStringLiteral("SYS_NAME:%1\nSYS_BUILD:%2\nSYS_TAG:%3\nSYS_BR:main")
                .arg(QLatin1String(name), m_build.addSecs(offset).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                     QLatin1String(tag));
        };
        const struct {
            QString info;
            bool current;
        } builds[] = {
            {unit("q44v1", "v1.2.4-g5e1f00d", 599), true},
            {unit("q44v1", "v1.2.4-g5e1f00d", -599), true},
            {unit("q44v1", "v1.2.4-g5e1f00d", 600), false},
            {unit("q44v1", "v1.2.4-g5e1f00d", -600), false},
            {unit("q44v1", "v1.2.4", 0), true},
            {unit("q44v2", "v1.2.4", 0), false},
            {unit("q44v1", "v1.2.3-g5e1f00d", 0), false},
            {unit("q44v1", "V1.2.4", 0), false},
            {QStringLiteral("SYS_NAME:q44v1\nSYS_TAG:v1.2.4"), false}, // no build time: never current
            {QString(), false},
        };
        for (const auto &b : builds)
            QVERIFY2(Thread::runsImage(b.info, file) == b.current, qPrintable(b.info));
        // A name outside the scheme has no fields; a unit that tells none is no match for it.
        QVERIFY(!Thread::runsImage(QStringLiteral("SYS_BUILD:1970-01-01 00:00:00"), QStringLiteral("/fw/x.hvrm")));

        const struct {
            qlonglong sent, total;
            int percent;
        } uploads[] = {{0, 200, 0},  {1, 200, 1}, {199, 200, 100}, {5, 1000, 1}, {4, 1000, 0},
                       {10, 0, -1}, {qlonglong(3) << 34, qlonglong(4) << 34, 75}};
        for (const auto &u : uploads)
            QCOMPARE(Thread::uploadPercent(u.sent, u.total), u.percent);

        QVERIFY(Thread::canUpdateSucceeded(QStringLiteral("Firmware update done (3.2 sec)")));
        QVERIFY(Thread::canUpdateSucceeded(QStringLiteral("Firmware update all updated")));
        QVERIFY(!Thread::canUpdateSucceeded(QStringLiteral("Firmware update error in task 1 (3.2 sec)")));
        QVERIFY(!Thread::canUpdateSucceeded(QStringLiteral("Firmware update...")));
        QVERIFY(!Thread::canUpdateSucceeded(QString()));
    }

    // The upload percentage follows the step text that is uploading.
    void uploadProgressText()
    {
        Thread worker;
        QStringList texts;
        connect(&worker, &Thread::progressText, this, [&](const QString &s) { texts << s; });
        worker.webUploadProgress(1, 2);
        worker.webUploadProgress(1, 0);
        QCOMPARE(texts, QStringList{QStringLiteral("Upload 50%")});
    }

    void fullUpdate_data()
    {
        QTest::addColumn<bool>("realPace");
        QTest::newRow("quick") << false;
        QTest::newRow("real pace") << true;
    }

    // PMIC at v0134, package v0135, unit on an older image: the power board
    // gets the package's image byte for byte, the clock is set, the image
    // arrives as the file, the unit is rebooted once, and the run ends with
    // "Done!".
    void fullUpdate()
    {
        QFETCH(bool, realPace);
        const int flashes = m_sys->completedFlashes();
        const int reboots = m_sys->reboots();
        Run r;
        wire(r);
        if (realPace)
            r.worker->setTiming(Thread::Timing());
        QElapsedTimer t;
        t.start();
        r.worker->startUpdate(m_main, m_package, m_can.get());
        WAIT_COMPARE(r.doneCount, 1, 4 * Long);

        QCOMPARE(r.steps, QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        QCOMPARE(r.lastText(), QStringLiteral("Done!"));
        const QStringList expected = {
            QStringLiteral("Check if USB port is connected..."),
            QStringLiteral("Update PMIC...  (this may take some time)"),
            QStringLiteral("Update PMIC... (this may take some time)"),
            QStringLiteral("Wait until PMIC app starts...  (this may take some time)"),
            QStringLiteral("Set RTC..."),
            QStringLiteral("Please turn on Q44 WIFI and connect to your PC network\nWait until WIFI is connected..."),
            QStringLiteral("Check Main version..."),
            QStringLiteral("Upload firmware file v1.2.4..."),
            QStringLiteral("Wait for system reboot... (this may take some time)"),
            QStringLiteral("System online..."),
        };
        for (const QString &s : expected)
            QVERIFY2(r.texts.contains(s), qPrintable(s));
        QCOMPARE(r.pmicRequests, 1);
        QCOMPARE(r.questions, 0);

        QCOMPARE(m_sys->completedFlashes(), flashes + 1);
        QCOMPARE(pmic().firmware.image, m_pmicImage);
        QCOMPARE(m_can->getQ44PmicVersion(0), 0x0135u);
        // The clock frame crosses the adapter line to the simulated bus on
        // this thread's event loop; the worker's end does not wait for it.
        WAIT_VERIFY(clockFrames() >= 1, Long);
        QCOMPARE(m_sys->http.uploads().value(QStringLiteral("uploadedfile")), readAll(m_main));
        QCOMPARE(m_sys->http.uploadFileNames().value(QStringLiteral("uploadedfile")), QFileInfo(m_main).fileName());
        QCOMPARE(m_sys->http.commandCount(QStringLiteral("reboot")), 1);
        QCOMPARE(m_sys->reboots(), reboots + 1);
        if (realPace) // the worker's own pauses add up to more than ten seconds
            QVERIFY2(t.elapsed() > 10000, qPrintable(QString::number(t.elapsed())));
        // Paused after the run, ended with its owner.
        QVERIFY(r.worker->isRunning());
        r.worker.reset();
    }

    // Nothing to do: the power board already at the package's version (read
    // as a number, so "013a" is 0x013A) and the unit on the image's build,
    // 599 s apart. No flash, no upload, no reboot; steps 2, 3, 4 in a row.
    void alreadyCurrent_data()
    {
        QTest::addColumn<QString>("packageName");
        QTest::addColumn<int>("pmicVersion");
        QTest::newRow("0135") << QStringLiteral("same/fw_kavri_v0135.hvrb") << 0x0135;
        QTest::newRow("013a against 0x013A") << QStringLiteral("same/fw_kavri_v013a.hvrb") << 0x013A;
    }
    void alreadyCurrent()
    {
        QFETCH(QString, packageName);
        QFETCH(int, pmicVersion);
        const QString package = m_dir.filePath(packageName);
        QDir(m_dir.path()).mkpath(QStringLiteral("same"));
        QFile::remove(package);
        QVERIFY(QFile::copy(m_package, package));
        setPmicVersion(quint16(pmicVersion));
        m_sys->setSystem(QStringLiteral("q44v1"), QStringLiteral("v1.2.4"), m_build.addSecs(599));
        const int starts = pmic().firmware.startRequests;

        Run r;
        start(r, package);
        WAIT_COMPARE(r.doneCount, 1, Long);
        QCOMPARE(r.steps, QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        QCOMPARE(r.lastText(), QStringLiteral("Done!"));
        QCOMPARE(r.pmicRequests, 0);
        QVERIFY(!r.texts.contains(QStringLiteral("Wait until PMIC app starts...  (this may take some time)")));
        QCOMPARE(pmic().firmware.startRequests, starts);
        QVERIFY(!m_sys->http.targets().contains(QStringLiteral("upload.php")));
        QCOMPARE(m_sys->http.commandCount(QStringLiteral("reboot")), 0);
        // The clock frame crosses the adapter line to the simulated bus on
        // this thread's event loop; the worker's end does not wait for it.
        WAIT_VERIFY(clockFrames() >= 1, Long);
    }

    // Another serial over Wi-Fi than on CAN: the question; unanswered, the
    // worker keeps waiting on the mismatch text; accepted, it goes on.
    void serialMismatch()
    {
        setPmicVersion(0x0135);
        m_sys->setSerials(1234, 999);
        m_sys->setSystem(QStringLiteral("q44v1"), QStringLiteral("v1.2.4"), m_build);
        const QString mismatch = QStringLiteral("Serial number differ\nWeb: 999, CAN 1234...");

        Run r;
        r.acceptSerial = false;
        start(r);
        WAIT_COMPARE(r.questions, 1, Long);
        const int rounds = r.worker->waitRounds();
        WAIT_VERIFY(r.worker->waitRounds() > rounds + 5, Long);
        QCOMPARE(r.steps.constLast(), 6);
        QCOMPARE(r.lastText(), mismatch);
        QCOMPARE(r.doneCount, 0);
        r.worker->acceptSerialNumber();
        WAIT_COMPARE(r.doneCount, 1, Long);
        QCOMPARE(r.steps.constLast(), 10);
    }

    // The owner goes away while the worker waits, at each of its long waits:
    // the worker ends at once.
    void endAtEachWait_data()
    {
        QTest::addColumn<QString>("wait");
        QTest::newRow("PMIC done") << QStringLiteral("pmic-done");
        QTest::newRow("PMIC version") << QStringLiteral("pmic-version");
        QTest::newRow("Wi-Fi") << QStringLiteral("wifi");
        QTest::newRow("Wi-Fi, a page of entities") << QStringLiteral("wifi-flood");
        QTest::newRow("upload") << QStringLiteral("upload");
        QTest::newRow("reboot") << QStringLiteral("reboot");
    }
    void endAtEachWait()
    {
        QFETCH(QString, wait);
        if (wait == QLatin1String("pmic-version"))
            m_sys->flashVersion = 0; // flashed, but the board never reports the package
        else if (wait != QLatin1String("pmic-done"))
            setPmicVersion(0x0135);
        if (wait == QLatin1String("wifi"))
            m_sys->http.setFault(QStringLiteral("system.php"), Q44HttpSim::Fault::Stall);
        if (wait == QLatin1String("wifi-flood")) {
            m_sys->http.setFloodBytes(900 << 10); // under the page cap: it is parsed
            m_sys->http.setFault(QStringLiteral("system.php"), Q44HttpSim::Fault::EntityFlood);
        }
        if (wait == QLatin1String("upload"))
            m_sys->http.setFault(QStringLiteral("upload.php"), Q44HttpSim::Fault::Stall);
        if (wait == QLatin1String("reboot"))
            m_sys->ignoreReboot = true;

        Run r;
        wire(r);
        if (wait == QLatin1String("pmic-done")) // the owner never reports back
            disconnect(r.worker.get(), &Thread::update_pmic, &r.context, nullptr);
        r.worker->startUpdate(m_main, m_package, m_can.get());
        int step = 0;
        if (wait.startsWith(QLatin1String("pmic"))) {
            step = 2;
            WAIT_VERIFY(r.texts.contains(QStringLiteral("Update PMIC... (this may take some time)")), Long);
        } else if (wait.startsWith(QLatin1String("wifi"))) {
            step = 6;
            // A page of entities is asked for again only once the last one
            // was turned into lines: the worker is caught in its polling
            // round, parse included.
            const int requests = wait == QLatin1String("wifi-flood") ? 3 : 1;
            WAIT_VERIFY(m_sys->http.targets().count(QStringLiteral("system.php")) >= requests, Long);
        } else if (wait == QLatin1String("upload")) {
            step = 7;
            WAIT_VERIFY(m_sys->http.targets().contains(QStringLiteral("upload.php")), Long);
        } else {
            step = 8;
            WAIT_COMPARE(m_sys->http.commandCount(QStringLiteral("reboot")), 1, Long);
        }
        const int rounds = r.worker->waitRounds();
        if (!wait.startsWith(QLatin1String("wifi")) && wait != QLatin1String("upload"))
            WAIT_VERIFY(r.worker->waitRounds() > rounds + 2, Long);
        QCOMPARE(r.steps.constLast(), step);
        destroyNow(r);
        QVERIFY(!r.texts.contains(QStringLiteral("Done!")));
    }

    // A failed upload ends the run on an error: no reboot, no "Done!".
    void failedUploadStops_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("500") << int(Q44HttpSim::Fault::Status500);
        QTest::newRow("cut body") << int(Q44HttpSim::Fault::CutBody);
        QTest::newRow("stall") << int(Q44HttpSim::Fault::Stall);
    }
    void failedUploadStops()
    {
        QFETCH(int, fault);
        setPmicVersion(0x0135);
        m_sys->http.setFault(QStringLiteral("upload.php"), Q44HttpSim::Fault(fault));
        Run r;
        // Only the stall waits for the time-out. The other faults must end the
        // call themselves: a cut body whose upload the time-out overtook on a
        // slow machine would be taken by the unit after this row, and its
        // late "uploaded" would show the next row a unit that already runs
        // the image.
        Q44WebFileHandling::Timeouts timeouts;
        timeouts.firmware = Q44HttpSim::Fault(fault) == Q44HttpSim::Fault::Stall ? 2 : Long / 1000;
        r.worker->setWebTimeouts(timeouts);
        int taken = 0; // queued like the unit's own view of the upload
        connect(&m_sys->http, &Q44HttpSim::uploaded, &r.context, [&taken] { ++taken; });
        start(r);
        const QString failure =
            QStringLiteral("Upload of firmware file v1.2.4 failed\nCheck the WIFI connection and try again");
        WAIT_COMPARE(r.lastText(), failure, Long);
        // The cut, not the time-out, ended the call: the unit took the whole
        // image (the network layer sends a request whose connection dropped
        // once more) and said so before the worker failed.
        if (Q44HttpSim::Fault(fault) == Q44HttpSim::Fault::CutBody)
            QVERIFY2(taken >= 1, qPrintable(QString::number(taken)));
        else
            QCOMPARE(taken, 0);
        QVERIFY(m_sys->http.targets().contains(QStringLiteral("upload.php")));
        QCOMPARE(r.steps.constLast(), 7);
        QCOMPARE(m_sys->http.commandCount(QStringLiteral("reboot")), 0);
        QVERIFY(!r.texts.contains(QStringLiteral("Done!")));
        QCOMPARE(r.doneCount, 0);
        QVERIFY(r.worker->isRunning()); // paused until the owner starts it again
    }

    // The power board's check ends: a package name without the version is an
    // error before anything is flashed; a refused flash and a board that never
    // reports the package end the run with an error.
    void pmicFailuresStop_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("no version in the name")
            << QStringLiteral("name") << QStringLiteral("PMIC package file name holds no version");
        QTest::newRow("flash refused") << QStringLiteral("refuse") << QStringLiteral("PMIC update failed");
        QTest::newRow("version never reported")
            << QStringLiteral("version") << QStringLiteral("PMIC did not report version 0135 after the update");
    }
    void pmicFailuresStop()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        QString package = m_package;
        if (fault == QLatin1String("name")) {
            package = m_dir.filePath(QStringLiteral("q44pmic_0135.hvrb"));
            QFile::remove(package);
            QVERIFY(QFile::copy(m_package, package));
        }
        if (fault == QLatin1String("refuse"))
            m_sys->setPmicRefusesFlash(true);
        if (fault == QLatin1String("version"))
            m_sys->flashVersion = 0;
        const int starts = pmic().firmware.startRequests;
        const int flashes = m_sys->completedFlashes();

        Run r;
        Thread::Timing t = quick();
        t.pmicVersionWaitMs = 1500;
        wire(r);
        r.worker->setTiming(t);
        r.worker->startUpdate(m_main, package, m_can.get());
        WAIT_VERIFY(r.lastText().startsWith(text), Long);
        QCOMPARE(r.steps.constLast(), 2);
        if (fault == QLatin1String("name")) {
            QCOMPARE(r.pmicRequests, 0);
            QCOMPARE(pmic().firmware.startRequests, starts);
        } else {
            QCOMPARE(r.pmicRequests, 1);
        }
        if (fault == QLatin1String("refuse"))
            QCOMPARE(m_sys->completedFlashes(), flashes);
        QVERIFY(m_sys->http.targets().isEmpty());
        r.worker.reset();
        m_sys->setPmicRefusesFlash(false);
    }

    // startUpdate while a run is under way: the run ends at its next check
    // and a new one starts from step 1 with the new paths.
    void restartWhileRunning()
    {
        setPmicVersion(0x0135);
        m_sys->setSerials(1234, 999);
        m_sys->setSystem(QStringLiteral("q44v1"), QStringLiteral("v1.2.4"), m_build);
        Run r;
        r.acceptSerial = false;
        start(r, m_dir.filePath(QStringLiteral("q44pmic_0135.hvrb")));
        WAIT_VERIFY(r.lastText().startsWith(QStringLiteral("PMIC package file name holds no version")), Long);
        r.worker->startUpdate(m_main, m_package, m_can.get());
        WAIT_COMPARE(r.questions, 1, Long);
        r.steps.clear();
        // Answered now; but a restart asked while it waits takes the new paths
        // at the check after the wait.
        r.worker->startUpdate(m_main, m_package, m_can.get());
        r.worker->acceptSerialNumber();
        WAIT_COMPARE(r.questions, 2, Long);
        QCOMPARE(r.steps, QList<int>({0, 1, 2, 3, 4, 5, 6}));
    }

    // The whole update, run under a connect recorder, contacts nothing but
    // loopback.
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
        // The leak checker stops threads with ptrace, which strace already holds.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        QVERIFY(recorder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("fullUpdate:quick")}, env,
                               false));
        QVERIFY(recorder.waitForFinished(240000));
        QCOMPARE(recorder.exitCode(), 0);
        QVERIFY(!recorder.addresses().isEmpty());
        QCOMPARE(recorder.nonLoopback(), QStringList());
    }

    void cleanupTestCase()
    {
        m_can.reset();
        m_sys.reset();
    }
};

int main(int argc, char **argv)
{
    // A CanHandler call from the worker's thread warns; here that ends the run.
    qputenv("QT_FATAL_WARNINGS", "1");
    QCoreApplication app(argc, argv);
    TestQ44FirmwareUpdate tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_q44firmwareupdate.moc"
