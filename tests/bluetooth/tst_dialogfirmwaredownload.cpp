// The Bluetooth firmware dialog as a real widget, offscreen, over a scripted
// link: its form, the run it starts by itself, the file-error box, and a
// failed run that leaves it open for a retry.
#include "bluetooth/ui/dialogfirmwaredownload.h"
#include "support/bluetooth/fakefirmwarelink.h"
#include "support/ui/modaldriver.h"
#include "support/waits.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace fakefirmwarelink;
using namespace testsupport;

namespace {
constexpr int Wait = 30000;

BtFirmwarePlannerTimings quick()
{
    BtFirmwarePlannerTimings t;
    t.startDelayMs = 1;
    t.firstTickMs = 1;
    t.tickMs = 1;
    t.settleMs = 1;
    t.reconnectDelayMs = 1;
    t.batteryClockWaitMs = 1;
    return t;
}

QPushButton *button(QWidget &d, const QString &text)
{
    for (QPushButton *b : d.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

bool hasLabel(QWidget &d, const QString &text)
{
    for (QLabel *l : d.findChildren<QLabel *>())
        if (l->text() == text)
            return true;
    return false;
}
} // namespace

class TestDialogFirmwareDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void runsByItselfAndCloses();
    void fileErrorBox();
    void failedRunStaysOpen();
    void unitsLeftBehindShownWhole();

private:
    QTemporaryDir m_dir;
    QString m_package;
};

void TestDialogFirmwareDownload::initTestCase()
{
    m_package = m_dir.filePath(QStringLiteral("fw_kavri_v0205.hvrb"));
    QString error;
    QVERIFY2(btfwpackage::build(m_package, packageImages(), &error), qPrintable(error));
}

void TestDialogFirmwareDownload::runsByItselfAndCloses()
{
    FakeLink link;
    DialogFirmwareDownload d(link, quick());
    d.m_packagePath = m_package;
    QCOMPARE(d.windowTitle(), QStringLiteral("Firmware update"));
    QVERIFY(hasLabel(d, QStringLiteral("<h2>Firmware update.</h2>")));
    QVERIFY(hasLabel(d, QStringLiteral("Idle")));
    QVERIFY(hasLabel(d, QStringLiteral("Press update to start!")));
    auto *bar = d.findChild<QProgressBar *>();
    QVERIFY(bar && !bar->isEnabled() && bar->value() == 0 && bar->maximum() == 100);
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QPushButton *update = button(d, QStringLiteral("Update"));
    QPushButton *done = button(d, QStringLiteral("Done"));
    QVERIFY(update && done);

    // While it runs both buttons are off and the bar follows the tasks.
    bool buttonsOffWhileRunning = true;
    int highest = 0;
    connect(&d.planner(), &BtFirmwarePlanner::changed, &d, [&] {
        if (d.planner().isRunning()) {
            buttonsOffWhileRunning = buttonsOffWhileRunning && !update->isEnabled() && !done->isEnabled()
                                     && bar->isEnabled();
            highest = qMax(highest, bar->value());
        }
    });
    d.show();
    WAIT_VERIFY(!d.isVisible(), Wait);
    QVERIFY2(d.m_resultText.startsWith(QStringLiteral("Firmware update done (")), qPrintable(d.m_resultText));
    QVERIFY(buttonsOffWhileRunning);
    QCOMPARE(highest, 92);
    QVERIFY(hasLabel(d, QStringLiteral("<h2>Firmware update v2.05</h2>")));
    QVERIFY(link.events.contains(QStringLiteral("can 2")));
}

void TestDialogFirmwareDownload::fileErrorBox()
{
    FakeLink link;
    DialogFirmwareDownload d(link, quick());
    d.m_packagePath = m_dir.filePath(QStringLiteral("none.hvrb"));
    ModalDriver driver;
    QString title, text;
    driver.then(inspectThen(
        [&](QWidget *w) {
            title = w->windowTitle();
            text = modalText(w);
        },
        clickButton(QMessageBox::Ok)));
    d.show();
    WAIT_COMPARE(driver.pending(), 0, Wait);
    WAIT_VERIFY(button(d, QStringLiteral("Update"))->isEnabled(), Wait);
    QCOMPARE(title, QStringLiteral("Dorvanik 1.44"));
    QCOMPARE(text, QStringLiteral("Firmware file error"));
    QVERIFY(!d.planner().isRunning());
    QVERIFY(link.events.isEmpty());
    QVERIFY(d.isVisible());
    QVERIFY(driver.unexpected.isEmpty());
}

void TestDialogFirmwareDownload::failedRunStaysOpen()
{
    FakeLink link;
    link.canResultByNode[2] = 17; // the HUD refuses its boot loader every time
    DialogFirmwareDownload d(link, quick());
    d.m_packagePath = m_package;
    QSignalSpy stopped(&d.planner(), &BtFirmwarePlanner::stopped);
    d.show();
    WAIT_COMPARE(stopped.size(), 1, Wait);
    QVERIFY(d.isVisible());
    QVERIFY(d.m_resultText.startsWith(QStringLiteral("Firmware update error in task 6 (")));
    bool statusShown = false;
    for (QLabel *l : d.findChildren<QLabel *>())
        statusShown = statusShown || l->text().startsWith(QStringLiteral("Firmware update error at 7:0:1 ("));
    QVERIFY(statusShown);
    auto *bar = d.findChild<QProgressBar *>();
    QVERIFY(!bar->isEnabled() && bar->value() == 0);
    QVERIFY(button(d, QStringLiteral("Update"))->isEnabled());

    // Update runs again from task 0; Done closes.
    link.canResultByNode.clear();
    link.events.clear();
    QTest::mouseClick(button(d, QStringLiteral("Update")), Qt::LeftButton);
    WAIT_VERIFY(!d.isVisible(), Wait);
    QVERIFY(d.m_resultText.startsWith(QStringLiteral("Firmware update done")));
    QCOMPARE(link.events.first(), QStringLiteral("zvk v0201"));
}

// A run that found the unit in boot loader 2 writes the backpack only; its
// result names the units left behind and stays in the dialog, whole: the
// status line wraps and the dialog grows to hold it.
void TestDialogFirmwareDownload::unitsLeftBehindShownWhole()
{
    FakeLink link;
    link.base.m_version_text = link.info.m_version_text = QStringLiteral("ZVK_BL2_v2.01");
    for (int n = 1; n < 4; ++n)
        setId(link.base.m_snib[n], 0x110B0200, 0x0101);
    DialogFirmwareDownload d(link, quick());
    d.m_packagePath = m_package;
    QSignalSpy stopped(&d.planner(), &BtFirmwarePlanner::stopped);
    d.show();
    WAIT_COMPARE(stopped.size(), 1, Wait);
    QVERIFY(d.isVisible());
    QVERIFY2(d.m_resultText.startsWith(QStringLiteral("Firmware update incomplete, not updated: KAVRI BL2, "
                                                      "Display#1, HUD, Battery, SNIB#0, SNIB#1, SNIB#2, SNIB#3 (")),
             qPrintable(d.m_resultText));
    QLabel *status = nullptr;
    for (QLabel *l : d.findChildren<QLabel *>())
        if (l->text() == d.m_resultText)
            status = l;
    QVERIFY(status);
    auto fits = [&] {
        const QRect need = status->fontMetrics().boundingRect(QRect(0, 0, status->width(), 10000),
                                                              Qt::TextWordWrap, status->text());
        return need.width() <= status->width() && need.height() <= status->height()
               && d.rect().contains(status->geometry());
    };
    // The layout settles on its next pass.
    WAIT_VERIFY(fits(), Wait);
    QVERIFY(button(d, QStringLiteral("Update"))->isEnabled());
}

QTEST_MAIN(TestDialogFirmwareDownload)
#include "tst_dialogfirmwaredownload.moc"
