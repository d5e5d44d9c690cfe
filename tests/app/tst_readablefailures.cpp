// What the status bar of the real main window leaves to read when something
// did not work: a server that refuses at start-up, with the folder scan and
// the upload pass writing their routine texts behind it, and the Cancel of
// the Wi-Fi log download followed by the scan that indexes what it copied.
#include "app/mainwindow.h"
#include "support/app/windowparts.h"
#include "support/ui/modaldriver.h"
#include "support/waits.h"
#include "web/dbsendtovask.h"
#include "web/networkconfig.h"
#include "wifi/ui/dialogipgetredboxlog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testsupport::ModalDriver;

namespace {

constexpr int LongWait = 30000;

QString bar(MainWindow &w)
{
    return w.statusBar()->currentMessage();
}

} // namespace

class TestReadableFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void startUpServerFailureStaysReadable();
    void wifiLogCancelStaysReadable();

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestReadableFailures::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
}

void TestReadableFailures::init()
{
    QSettings().clear();
    // A home of its own for each window: an empty dive folder and no index,
    // so the upload pass has nothing to send and ends with its routine
    // "Processed DB 0 files".
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("HOME", m_home->path().toUtf8());
}

// The offline start: the server document's failure is still there to read
// 5 s on, and the scan's and the pass's texts were read beside it.
void TestReadableFailures::startUpServerFailureStaysReadable()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QByteArray refusing = "http://127.0.0.1:" + QByteArray::number(closed.serverPort());
    closed.close();
    const QByteArray before = qgetenv(NetworkConfig::ServerUrlVariable);
    qputenv(NetworkConfig::ServerUrlVariable, refusing);
    MainWindow w(nullptr, QDir::homePath(), 0);
    qputenv(NetworkConfig::ServerUrlVariable, before);
    w.show();
    QSignalSpy shown(w.statusBar(), &QStatusBar::messageChanged);
    testsupport::SignalCount passes(&w.parts().upload, &DbSendToVask::sigSendDone);

    const QString failure = QStringLiteral("Server document not received: ");
    QTRY_VERIFY_WITH_TIMEOUT(bar(w).startsWith(failure), LongWait);
    QElapsedTimer since;
    since.start();
    // The scan and the pass after it have said all they say; the pass's last
    // text came before the signal counted here.
    QTRY_VERIFY_WITH_TIMEOUT(passes.count() > 0, LongWait);
    QCoreApplication::processEvents();
    QVERIFY2(bar(w).startsWith(failure), qPrintable(bar(w)));
    QStringList lines;
    for (const QList<QVariant> &args : qAsConst(shown))
        lines << args.at(0).toString();
    auto wasRead = [&lines](const QString &routine) {
        for (const QString &line : qAsConst(lines))
            if (line == routine || line.endsWith(QLatin1String(StatusArbiter::Separator) + routine))
                return true;
        return false;
    };
    QVERIFY2(wasRead(QStringLiteral("Processed 0 dives")), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(wasRead(QStringLiteral("Processed DB 0 files")), qPrintable(lines.join(QLatin1Char('\n'))));

    // It stays through 5 s from when it showed: the wait ends early only if
    // it goes.
    QTRY_VERIFY_WITH_TIMEOUT(!bar(w).startsWith(failure) || since.elapsed() >= 5000, LongWait);
    QVERIFY2(bar(w).startsWith(failure), qPrintable(bar(w)));
}

// Cancel while the download waits for the unit: the bar says so, and the
// scan that follows it waits behind the word instead of replacing it.
void TestReadableFailures::wifiLogCancelStaysReadable()
{
    MainWindow w(nullptr, QDir::homePath(), 0);
    w.parts().can.pingTimer().stop();
    w.parts().diveScanTimer.stop();
    testsupport::SignalCount scans(&w.parts().scanTask, &DbScanFileFolderTask::sigScanDone);
    testsupport::SignalCount passes(&w.parts().upload, &DbSendToVask::sigSendDone);
    ModalDriver driver;
    driver.then(testsupport::clickButton(QMessageBox::No));
    // Nothing answers at the unit's address: the download waits for it.
    driver.then(testsupport::inspectThen(
        [](QWidget *modal) {
            auto *d = qobject_cast<DialogIpGetRedboxLog *>(modal);
            QVERIFY(d);
            QVERIFY(waitUntil([d] { return d->m_thread.isRunning(); }, LongWait));
        },
        testsupport::clickButtonText(QStringLiteral("Cancel"))));
    apptest::action(w, "actWifiDivelogDownload")->trigger();
    QVERIFY(driver.unexpected.isEmpty());
    QCOMPARE(driver.pending(), 0);
    const QString cancelled = QStringLiteral("WIFI Dive log download: User canceled");
    QCOMPARE(bar(w), cancelled);

    QTRY_VERIFY_WITH_TIMEOUT(scans.count() > 0 && passes.count() > 0, LongWait);
    QCoreApplication::processEvents();
    QCOMPARE(bar(w), cancelled);
    QVERIFY2(w.parts().status.waiting().startsWith(QStringLiteral("Processed DB 0 files")),
             qPrintable(w.parts().status.waiting()));
}

QTEST_MAIN(TestReadableFailures)
#include "tst_readablefailures.moc"
