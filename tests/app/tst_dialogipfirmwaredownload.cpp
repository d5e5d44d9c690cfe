// The Q44 update dialog driven as a user would, offscreen, against the linked
// stand-ins of the bus and the unit's web server, with the power board
// flashed through the CAN firmware dialog as the main window has it run. Every warning ends the run
// (a CanHandler call from the worker's thread is one), except the offscreen
// platform's note that it cannot pass window size hints on.
#include "app/q44updaterunner.h"
#include "widgets/notavailabledialog.h"
#include "can/canhandler.h"
#include "cantools/ui/dialogcanfirmwaredownload.h"
#include "support/bytes.h"
#include "support/ui/modaldriver.h"
#include "support/waits.h"
#include "support/wifi/q44systemsim.h"
#include "wifi/ui/dialogipfirmwaredownload.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <type_traits>

using testsupport::ModalDriver;
using testsupport::Q44HttpSim;
using testsupport::Q44SystemSim;
using Thread = Q44FirmwareUpdateThread;

namespace {

constexpr int Long = 60000;
QtMessageHandler g_previous = nullptr;

void strictWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_previous(type, context, message);
    if (type != QtDebugMsg && type != QtInfoMsg
        && message != QLatin1String("This plugin does not support propagateSizeHints()"))
        std::abort();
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
    return t;
}

// For the update dialog itself: it runs on its own.
ModalDriver::Handler leave()
{
    return [](QWidget *) {};
}

} // namespace

class TestDialogIpFirmwareDownload : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Q44SystemSim> m_sys;
    std::unique_ptr<CanHandler> m_can;
    QString m_main;
    QString m_package;
    QByteArray m_pmicImage;
    const QDateTime m_build{QDate(2024, 6, 1), QTime(12, 0, 0)};

    // The power board's CAN update. Until the CAN firmware dialog is built its
    // stand-in shows nothing; this plays its part (the package through the
    // engine, and the result text it leaves). The built one runs by itself.
    ModalDriver::Handler canDialog()
    {
        return [this](QWidget *w) {
            auto *d = qobject_cast<DialogCanFirmwareDownload *>(w);
            QVERIFY2(d, qPrintable(w->windowTitle()));
            QCOMPARE(d->m_packagePath, m_package);
            QCOMPARE(int(d->forced_cmd), 0);
            QVERIFY(m_can->run_held());
            if constexpr (std::is_base_of<NotAvailableDialog, DialogCanFirmwareDownload>::value) {
                const bool ok = testsupport::flashPackage(*m_can, m_package, Q44SystemSim::PmicNode, Long);
                d->m_resultText = ok ? QStringLiteral("Firmware update done (1.0 sec)")
                                     : QStringLiteral("Firmware update error in task 1 (1.0 sec)");
                d->reject();
            }
        };
    }

    std::unique_ptr<DialogIpFirmwareDownload> makeDialog()
    {
        auto d = std::make_unique<DialogIpFirmwareDownload>(nullptr, m_main, m_package, m_can.get());
        d->m_canUpdate = runCanFirmwareDialog; // as the main window runs it
        d->m_thread.setTiming(quick());
        return d;
    }

    static QLabel *statusLabel(QDialog *d) { return d->findChildren<QLabel *>().value(1); }
    static QProgressBar *bar(QDialog *d) { return d->findChild<QProgressBar *>(); }

    // Cancel while the worker waits: the dialog and its worker are gone soon after.
    void cancelNow(std::unique_ptr<DialogIpFirmwareDownload> &d)
    {
        QVERIFY(d->m_thread.isRunning());
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(d->findChild<QPushButton *>(), Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->m_resultText, QStringLiteral("Q44 update cancelled"));
        d.reset();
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
        g_previous = qInstallMessageHandler(strictWarnings);
        QVERIFY(m_dir.isValid());
        m_sys = std::make_unique<Q44SystemSim>();
        QVERIFY(m_sys->start(m_dir.path()));
        qputenv(NetworkConfig::Q44AddressVariable, m_sys->address().toLatin1());
        m_pmicImage = testsupport::noiseBytes(2500, 21);
        m_package = m_dir.filePath(QStringLiteral("fw_kavri_v0135.hvrb"));
        QString error;
        QVERIFY2(testsupport::writePmicPackage(m_package, 0x0135, m_pmicImage, &error), qPrintable(error));
        m_main = m_dir.filePath(QStringLiteral("fw-v1.2.4-q44v1-20240601_120000.hvrm"));
        QVERIFY(testsupport::writeFile(m_main, testsupport::noiseBytes(1024 * 1024, 9)));

        m_can = std::make_unique<CanHandler>();
        m_can->setPort(m_sys->adapterPath(), CanPortSettings::Daxo);
        m_can->openPort();
        WAIT_VERIFY(m_can->isOpen() && m_can->isQ44PmicPresent(0) && m_can->isQ44MainPresent(0), Long);
    }

    void init()
    {
        m_sys->flashVersion = 0x0135;
        m_sys->setSerials(1234, 1234);
        m_sys->setSystem(QStringLiteral("q44v1"), QStringLiteral("v1.2.3"), m_build.addDays(-60));
        for (const char *prefix : {"system.php", "upload.php"})
            m_sys->http.setFault(QLatin1String(prefix), Q44HttpSim::Fault::None);
        m_sys->http.clearRequests();
        setPmicVersion(0x0134);
        WAIT_VERIFY(m_can->isQ44MainPresent(0), Long);
    }

    void form()
    {
        auto d = makeDialog();
        QCOMPARE(d->windowTitle(), QStringLiteral("Q44 firmware update"));
        QCOMPARE(d->findChildren<QLabel *>().value(0)->text(), QStringLiteral("<h2>Q44 firmware update</h2>"));
        QCOMPARE(bar(d.get())->maximum(), 0); // busy until the first step
        QCOMPARE(statusLabel(d.get())->text(), QStringLiteral("--"));
        QVERIFY(statusLabel(d.get())->minimumWidth() >= 600);
        QCOMPARE(d->findChild<QPushButton *>()->text(), QStringLiteral("Cancel"));
        QVERIFY(!d->m_thread.isRunning()); // starts once the dialog runs
    }

    // The whole update through the dialog: the CAN firmware dialog runs for
    // the power board under the register hold, the steps show, and the
    // dialog closes by itself after "Done!".
    void runsToDone()
    {
        const int reboots = m_sys->reboots();
        auto d = makeDialog();
        QStringList shown;
        connect(&d->m_thread, &Thread::progressText, d.get(), [&](const QString &s) { shown << s; });
        ModalDriver driver;
        driver.then(leave()).then(canDialog());
        QCOMPARE(d->exec(), int(QDialog::Rejected));
        QVERIFY(driver.unexpected.isEmpty());
        QCOMPARE(driver.pending(), 0);
        QVERIFY(!m_can->run_held());
        QCOMPARE(statusLabel(d.get())->text(), QStringLiteral("Done!"));
        QCOMPARE(d->m_resultText, QStringLiteral("Q44 update done"));
        QCOMPARE(bar(d.get())->maximum(), 10);
        QCOMPARE(bar(d.get())->value(), 10);
        QVERIFY(shown.contains(QStringLiteral("Update PMIC... (this may take some time)")));
        QCOMPARE(m_sys->bus.unit(Q44SystemSim::PmicNode)->firmware.image, m_pmicImage);
        QCOMPARE(m_sys->http.uploadFileNames().value(QStringLiteral("uploadedfile")),
                 QStringLiteral("fw-v1.2.4-q44v1-20240601_120000.hvrm"));
        QCOMPARE(m_sys->reboots(), reboots + 1);
    }

    // The serial question: No leaves the dialog on the mismatch text with the
    // worker waiting; Yes goes on to the end.
    void serialQuestion()
    {
        setPmicVersion(0x0135);
        m_sys->setSerials(1234, 77);
        m_sys->setSystem(QStringLiteral("q44v1"), QStringLiteral("v1.2.4"), m_build);
        const QString mismatch = QStringLiteral("Serial number differ\nWeb: 77, CAN 1234...");

        auto d = makeDialog();
        ModalDriver driver;
        driver.then(testsupport::inspectThen(
            [&](QWidget *box) {
                QCOMPARE(box->windowTitle(), QStringLiteral("Serial number differ"));
                QCOMPARE(statusLabel(d.get())->text(), mismatch);
            },
            testsupport::clickButton(QMessageBox::No)));
        d->show();
        WAIT_COMPARE(driver.pending(), 0, Long);
        const int rounds = d->m_thread.waitRounds();
        WAIT_VERIFY(d->m_thread.waitRounds() > rounds + 5, Long);
        QVERIFY(d->isVisible());
        QCOMPARE(statusLabel(d.get())->text(), mismatch);
        QCOMPARE(bar(d.get())->value(), 6);
        cancelNow(d);

        d = makeDialog();
        driver.then(leave()).then(testsupport::clickButton(QMessageBox::Yes));
        QCOMPARE(d->exec(), int(QDialog::Rejected));
        QVERIFY(driver.unexpected.isEmpty());
        QCOMPARE(statusLabel(d.get())->text(), QStringLiteral("Done!"));
    }

    // Cancel during the wait for Wi-Fi and during the upload: the call in
    // flight is cut, so the dialog closes at once.
    void cancelCutsTheCall_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("step");
        QTest::newRow("Wi-Fi") << QStringLiteral("system.php") << 6;
        QTest::newRow("upload") << QStringLiteral("upload.php") << 7;
    }
    void cancelCutsTheCall()
    {
        QFETCH(QString, prefix);
        QFETCH(int, step);
        setPmicVersion(0x0135);
        m_sys->http.setFault(prefix, Q44HttpSim::Fault::Stall);
        auto d = makeDialog();
        d->show();
        WAIT_VERIFY(m_sys->http.targets().contains(prefix), Long);
        QCOMPARE(bar(d.get())->value(), step);
        cancelNow(d);
    }

    // A run that failed waits with its text shown; closing the dialog then
    // tells that text, on one line, as the update's end.
    void failureIsTold()
    {
        setPmicVersion(0x0135);
        m_sys->http.setFault(QStringLiteral("upload.php"), Q44HttpSim::Fault::Status500);
        auto d = makeDialog();
        d->show();
        const QString failure = QStringLiteral("Upload of firmware file v1.2.4 failed\nCheck the WIFI connection and try again");
        WAIT_COMPARE(statusLabel(d.get())->text(), failure, Long);
        QTest::mouseClick(d->findChild<QPushButton *>(), Qt::LeftButton);
        QCOMPARE(d->m_resultText, QStringLiteral("Q44 update failed: Upload of firmware file v1.2.4 failed - "
                                                 "Check the WIFI connection and try again"));
    }

    void cleanupTestCase()
    {
        m_can.reset();
        m_sys.reset();
        qInstallMessageHandler(g_previous);
    }
};

QTEST_MAIN(TestDialogIpFirmwareDownload)
#include "tst_dialogipfirmwaredownload.moc"
