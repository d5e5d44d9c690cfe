// A power board stopped while its image is written, and written again, walked
// as a person takes it: the main window offscreen, driven through its menus,
// page and dialogs, against a whole simulated Q44 unit (its boards on a CAN
// adapter on a pseudo-terminal, its web server on loopback) holding the stock
// firmware, with the stock package in the firmware folder.
//
// The Q44 update is stopped at three quarters of the power board's image: the
// board stays in its loader, off the bus's broadcasts, so neither the Q44
// update nor the CAN update finds it any more. "Forced firmware" > "Q44"
// needs no broadcast: it writes the package's image into the loader, and the
// board comes back at the package's version.
#include "app/agreement.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "can/canhandler.h"
#include "cantools/ui/dialogcanfirmwaredownload.h"
#include "cantools/ui/viewunitq44.h"
#include "support/app/windowparts.h"
#include "support/app/withinbudget.h"
#include "support/can/simstock.h"
#include "support/ui/modaldriver.h"
#include "support/waits.h"
#include "support/wifi/q44systemsim.h"
#include "web/networkconfig.h"
#include "wifi/ui/dialogipfirmwaredownload.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using testsupport::ModalDriver;
using testsupport::Q44SystemSim;

namespace {

using apptest::button;
using apptest::entry;
using apptest::withinBudget;

constexpr int Step = 30000; // one state change of a road

} // namespace

class TestStoppedwrite : public QObject
{
    Q_OBJECT
private slots:
    void powerBoardWrittenAgain();
};

void TestStoppedwrite::powerBoardWrittenAgain()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    QSettings().clear();
    const QString home = QDir::homePath();
    QDir(home + QStringLiteral("/.halvoryn")).removeRecursively();
    const QString fw = home + QStringLiteral("/.halvoryn/rb/fw");
    QVERIFY(QDir().mkpath(fw));
    QString error;
    QVERIFY2(simstock::writeFirmwareFolder(fw, &error), qPrintable(error));
    QByteArray pmicImage;
    for (const testsupport::PackageImage &i : simstock::packageImages())
        if (i.node == Q44SystemSim::PmicNode)
            pmicImage = i.bytes;
    QVERIFY(!pmicImage.isEmpty());

    QTemporaryDir dir;
    Q44SystemSim unit;
    QVERIFY2(unit.loadStock(fw, &error), qPrintable(error));
    QVERIFY(unit.start(dir.path()));
    SimBus::Unit &pmic = *unit.bus.unit(Q44SystemSim::PmicNode);
    qputenv(NetworkConfig::Q44AddressVariable, unit.address().toLatin1());

    QVERIFY(Agreement::storeAcceptance(home));
    QCOMPARE(Startup::prepare(home), 0);
    MainWindow w(nullptr, home, Startup::ExtendedUserLevel);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *page = apptest::page<viewUnitQ44>(w);
    CanHandler &can = w.parts().can;
    auto statusText = [&w] { return w.statusBar()->currentMessage(); };
    auto q44Box = [page] { return page->unitBox(q44page::Q44).text->text(); };

    // The CAN port on the unit's boards, opened on the status page once the
    // firmware folder has been looked through.
    apptest::action(w, "actDaxoView")->trigger();
    can.setPort(unit.adapterPath(), CanPortSettings::Daxo);
    QVERIFY(waitUntil([&] { return !w.parts().firmwareFolder.m_packageFile.isEmpty()
                                   && !w.parts().q44FirmwareFolder.m_fileName.isEmpty(); }, Step));
    QPushButton *open = button(page, QStringLiteral("Open"));
    QVERIFY(open && waitUntil([open] { return open->isEnabled(); }, Step));
    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY2(waitUntil([&] { return q44Box().contains(QStringLiteral("PMIC: v1.35")); }, Step), qPrintable(q44Box()));

    // ---- The Q44 update, stopped at three quarters of the power board's image.
    QPointer<QDialog> q44Dialog;
    QPointer<DialogCanFirmwareDownload> canDialog;
    QString engineAtYes;
    ModalDriver driver;
    driver.then([](QWidget *files) { qobject_cast<QDialog *>(files)->accept(); }); // Continue
    driver.then([&](QWidget *d) { q44Dialog = qobject_cast<DialogIpFirmwareDownload *>(d); });
    driver.then([&](QWidget *d) {
        // Escape on "Firmware update" once its run is under way.
        canDialog = qobject_cast<DialogCanFirmwareDownload *>(d);
        if (canDialog && waitUntil([&] { return canDialog->running(); }, Step))
            QTimer::singleShot(0, canDialog, [d = canDialog] { QTest::keyClick(d, Qt::Key_Escape); });
    });
    driver.then([&](QWidget *box) {
        // The question stays up while the image goes on; Yes once three
        // quarters of it are out, before its last block is.
        const QString writing = QStringLiteral("Q44-PMIC : write ");
        auto percent = [&] {
            const QString text = canDialog ? canDialog->engineLabel()->text() : QString();
            return text.startsWith(writing) ? text.mid(writing.size()).chopped(1).toInt() : -1;
        };
        waitUntil([&] { return percent() >= 75 && percent() < 100; }, Step);
        engineAtYes = canDialog ? canDialog->engineLabel()->text() : QString();
        qobject_cast<QMessageBox *>(box)->button(QMessageBox::Yes)->click();
    });
    // The update's window says the power board failed: Cancel.
    QTimer user;
    connect(&user, &QTimer::timeout, [&] {
        if (!q44Dialog || canDialog)
            return;
        const QList<QLabel *> labels = q44Dialog->findChildren<QLabel *>();
        if (labels.value(1) && labels.value(1)->text() == QLatin1String("PMIC update failed"))
            QTest::mouseClick(button(q44Dialog, QStringLiteral("Cancel")), Qt::LeftButton);
    });
    user.start(20);
    QAction *q44Update = apptest::action(w, "actQ44Update");
    const bool q44InTime = withinBudget(4 * Step, [q44Update] { q44Update->trigger(); });
    user.stop();
    QVERIFY2(q44InTime, qPrintable(QStringLiteral("the Q44 update stalled; seen: ") + driver.seen.join(QStringLiteral("; "))));
    QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join(QStringLiteral("; "))));
    QCOMPARE(driver.pending(), 0);
    QVERIFY2(engineAtYes == QLatin1String("Q44-PMIC : write 75%") || engineAtYes == QLatin1String("Q44-PMIC : write 88%"),
             qPrintable(engineAtYes));
    QVERIFY(driver.seen.value(3).contains(QStringLiteral("must be updated again")));
    QVERIFY2(statusText().startsWith(QStringLiteral("Q44 update failed: PMIC update failed")), qPrintable(statusText()));

    // Stopped mid-write: the board sits in its loader with most of the image
    // and no finish, and its lines leave the Q44 box.
    QVERIFY(pmic.firmwareMode);
    QVERIFY(pmic.firmware.flashedImages.isEmpty());
    QVERIFY2(pmic.firmware.image.size() >= pmicImage.size() / 2, qPrintable(QString::number(pmic.firmware.image.size())));
    QVERIFY2(waitUntil([&] { return !q44Box().contains(QStringLiteral("PCB:")); }, Step), qPrintable(q44Box()));
    QCOMPARE(unit.pmicVersion(), simstock::kStockVersion);

    // ---- "Forced firmware" > "Q44" writes the board again.
    QAction *forcedQ44 = entry(apptest::menu(w, "menuCan"), QStringLiteral("Q44"));
    QVERIFY(forcedQ44);
    QPointer<DialogCanFirmwareDownload> forcedDialog;
    driver.then([&](QWidget *d) { forcedDialog = qobject_cast<DialogCanFirmwareDownload *>(d); });
    // Once its run is over the user closes "Firmware update" with Done (one
    // that wrote every unit closes by itself).
    connect(&user, &QTimer::timeout, [&] {
        if (forcedDialog && !forcedDialog->m_resultText.isEmpty() && !forcedDialog->running()
            && forcedDialog->doneButton()->isEnabled())
            QTest::mouseClick(forcedDialog->doneButton(), Qt::LeftButton);
    });
    user.start(20);
    const bool forcedInTime = withinBudget(2 * Step, [forcedQ44] { forcedQ44->trigger(); });
    user.stop();
    QVERIFY2(forcedInTime, qPrintable(QStringLiteral("\"Forced firmware\" > \"Q44\" did not end; the status bar says ")
                                      + statusText()));
    QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join(QStringLiteral("; "))));
    QCOMPARE(driver.pending(), 0);
    QVERIFY2(statusText().startsWith(QStringLiteral("Firmware update done (")), qPrintable(statusText()));
    // The finish crosses the line after the dialog's last look at the engine.
    QVERIFY(waitUntil([&] { return !pmic.firmwareMode; }, Step));
    QCOMPARE(pmic.firmware.flashedImages, QList<QByteArray>{pmicImage});
    QCOMPARE(unit.pmicVersion(), simstock::kPackageVersion);

    // Back on the page at the package's version: the board is there (its
    // PCB line) and not named as needing an update.
    QVERIFY2(waitUntil([&] { return q44Box().contains(QStringLiteral("PCB:")) && !q44Box().contains(QStringLiteral("PMIC:")); },
                       Step),
             qPrintable(q44Box()));
    QVERIFY(waitUntil([&] { return can.isQ44PmicPresent(0) && can.getQ44PmicVersion(0) == simstock::kPackageVersion; },
                      Step));
    can.closePort();
}

QTEST_MAIN(TestStoppedwrite)
#include "tst_stoppedwrite.moc"
