// The Q44 status page in the real main window, offscreen, on a pseudo-terminal
// with a simulated bus behind a simulated DAXO adapter: the boxes that come
// and go with their units, the pixels of a bar and of hidden boxes, a page
// that never sends, and the CAN controls locked while Bluetooth is up.
#include "app/mainwindow.h"
#include "cantools/ui/viewunitq44.h"
#include "support/can/simbus.h"
#include "support/ui/modaldriver.h"
#include "support/app/windowparts.h"
#include "support/ui/scrolling.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QProgressBar>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QtTest>

using namespace q44page;
using testsupport::ModalDriver;

namespace {
int colourDistance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}
} // namespace

class TestQ44page : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void boxesFollowTheBus();
    void barAndHiddenBoxesInPixels();
    void pageSendsNothing();
    void bluetoothLocksTheFrame();
    void fullBusScrollsToItsLastBox();

private:
    // Opens the port through the main window's question, answered Yes.
    void openThroughQuestion();
    // Does what the validity watchdog does when it runs out, for every
    // message these nodes broadcast, so a test need not wait 6 s.
    void lapse(const QList<uint8_t> &nodes);
    // Shown on the page, whichever page the window shows.
    bool visible(BoxId id) const { return page()->unitBox(id).box->isVisibleTo(page()); }
    QString text(BoxId id) const { return page()->unitBox(id).text->text(); }
    viewUnitQ44 *page() const { return apptest::page<viewUnitQ44>(*m_window); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<MainWindow> m_window;
};

void TestQ44page::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.halvoryn/rb/dive")));
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.halvoryn/rb/fw")));
}

void TestQ44page::init()
{
    QSettings().clear();
    m_dir = std::make_unique<QTemporaryDir>();
    m_pty = std::make_unique<PtyPair>(m_dir->path());
    QVERIFY(m_pty->start());
    // A backpack with its cylinders, a battery, two pods and the adapter.
    m_bus = std::make_unique<SimBus>();
    SimBus::Unit &kavri = m_bus->addPreset(SimBus::Kavri);
    kavri.unit.registers.insert(0, 0x43480000);  // O2 maximum 200.0 bar
    kavri.unit.registers.insert(10, 0x40400000); // O2 size 3.0 l
    kavri.unit.registers.insert(6, 0x3F7D70A4);  // O2 fraction 0.99
    m_bus->addPreset(SimBus::Battery);
    for (int pod = 0; pod < 2; ++pod) {
        SimBus::Unit &u = m_bus->addPreset(SimBus::Pod, pod);
        u.unit.registers.insert(14, 0x3F7D70A4); // 0.99
        u.unit.registers.insert(15, 0x425C0000); // 55.0
    }
    m_bus->addPreset(SimBus::Daxo);
    QVERIFY(m_bus->open(m_pty->unitPath()));
    m_bus->start();

    m_window = std::make_unique<MainWindow>(nullptr, QDir::homePath(), 14);
    m_window->parts().can.setPort(m_pty->adapterPath(), CanPortSettings::Daxo);
    m_window->resize(1400, 1000);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestQ44page::cleanup()
{
    if (m_window)
        m_window->parts().can.closePort();
    m_window.reset();
    m_bus.reset();
    m_pty.reset();
    m_dir.reset();
}

void TestQ44page::openThroughQuestion()
{
    ModalDriver driver;
    driver.then(testsupport::clickButton(QMessageBox::Yes));
    QVERIFY(m_window->openCanPort(Launcher::Q44PmicSettings));
    QVERIFY(driver.unexpected.isEmpty());
    QCOMPARE(driver.pending(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isCanOpen(), 20000);
}

void TestQ44page::lapse(const QList<uint8_t> &nodes)
{
    for (uint8_t node : nodes)
        for (const SimBus::Broadcast &b : m_bus->unit(node)->broadcasts)
            if (CanMessage *m = m_window->parts().can.findEntry(b.number, node))
                m->onTimeout();
}

void TestQ44page::boxesFollowTheBus()
{
    for (int id = 0; id < BoxCount; ++id)
        QVERIFY(!visible(BoxId(id)));
    openThroughQuestion();
    QCOMPARE(apptest::find<QStackedWidget>(*m_window, "pages")->currentWidget(), page());
    QTRY_VERIFY_WITH_TIMEOUT(page()->m_header->text().startsWith(QStringLiteral("Status: DAXO port open : ")), 10000);

    const QList<BoxId> shown{Kavri, Battery, O2Tank, DiluentTank, Snib0, Snib1, Daxo};
    for (BoxId id : shown)
        QTRY_VERIFY_WITH_TIMEOUT(visible(id), 10000);
    for (BoxId id : {Q44, Zvk2, Hud, Display})
        QVERIFY(!visible(id));
    // A box shows once its unit is seen; its values follow with the unit's
    // next broadcasts, which a loaded machine may deliver a refresh later.
    QTRY_COMPARE_WITH_TIMEOUT(text(Battery),
                              QStringLiteral("Firmware: v1.23<br>Type: 48m Trimix (Blue)<br>RTC: ")
                                  + QDateTime::fromSecsSinceEpoch(946684800 + qint64(SimBus::kBatteryClock))
                                        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                  + QStringLiteral("<br>Voltage: 4.0V<br>SoC: 80%"),
                              10000);
    QCOMPARE(page()->unitBox(Battery).bar->value(), 80);
    QCOMPARE(page()->unitBox(Battery).picture, 3);
    QTRY_COMPARE_WITH_TIMEOUT(text(Snib1), QStringLiteral("Firmware: v1.23<br>Type: Galvanic<br>PO2: 0.980<br>FO2: 21.0%"),
                              10000);
    QTRY_COMPARE_WITH_TIMEOUT(text(Daxo),
                              QStringLiteral("Firmware: v1.23<br>USB: 5.05V<br>CAN:  5.00V 0.120A<br>Output 4.2V"), 10000);
    QVERIFY(text(Kavri).startsWith(QStringLiteral("Version: v1.23<br>SN: ABC12")));
    QTRY_COMPARE_WITH_TIMEOUT(page()->unitBox(O2Tank).text->text(),
                              QStringLiteral("Fraction (O2): 99 %\nMaximum: 200 bar\nSize: 3 liter\nPressure: 150 bar ( 75 % )"),
                              15000);

    // A package of the units' own version: the version lines go.
    page()->updateZvkFirmwareVersionInfo(SimBus::kPresetVersion);
    QTRY_COMPARE(text(Snib0), QStringLiteral("Type: Galvanic<br>PO2: 0.980<br>FO2: 21.0%"));

    // The pods leave the bus: their boxes go, the others stay.
    m_bus->setSilent(0x11, true);
    m_bus->setSilent(0x12, true);
    QTRY_VERIFY_WITH_TIMEOUT((lapse({0x11, 0x12}), !visible(Snib0) && !visible(Snib1)), 10000);
    for (BoxId id : {Kavri, Battery, O2Tank, DiluentTank, Daxo})
        QVERIFY(visible(id));

    // Close: once every stored message has lapsed no unit box is left.
    page()->m_buttonClose->click();
    QVERIFY(page()->m_header->text().endsWith(QStringLiteral(" : User try to close...")));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->parts().can.noAdapter(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT((lapse({1, 4, 8}), !visible(Kavri) && !visible(Battery) && !visible(Daxo)
                                                    && !visible(O2Tank) && !visible(DiluentTank)),
                             10000);
    for (int id = 0; id < BoxCount; ++id)
        QVERIFY(!visible(BoxId(id)));
    QVERIFY(page()->m_buttonConnect->isEnabled());
}

void TestQ44page::barAndHiddenBoxesInPixels()
{
    openThroughQuestion();
    QTRY_VERIFY_WITH_TIMEOUT(visible(O2Tank) && visible(Snib0) && visible(Daxo), 10000);
    QProgressBar *bar = page()->unitBox(O2Tank).bar;
    QTRY_COMPARE_WITH_TIMEOUT(bar->maximum(), 200, 15000);
    QCOMPARE(bar->value(), 150);
    QCoreApplication::processEvents();

    // 75 %: the chunk's colour at 70 % of the width, the groove's at 80 %.
    const QImage img = bar->grab().toImage();
    const int y = img.height() / 2;
    const QRgb filled = img.pixel(img.width() * 35 / 100, y);
    const QRgb empty = img.pixel(img.width() * 95 / 100, y);
    QVERIFY2(colourDistance(filled, empty) > 60, "chunk and groove look alike");
    const QRgb at70 = img.pixel(img.width() * 70 / 100, y);
    const QRgb at80 = img.pixel(img.width() * 80 / 100, y);
    QVERIFY(colourDistance(at70, filled) < colourDistance(at70, empty));
    QVERIFY(colourDistance(at80, empty) < colourDistance(at80, filled));

    // Hidden boxes draw nothing: outside the frame, the firmware box and the
    // visible unit boxes the page is bare background.
    m_bus->setSilent(0x11, true);
    QTRY_VERIFY_WITH_TIMEOUT((lapse({0x11}), !visible(Snib0)), 10000);
    QCoreApplication::processEvents();
    QRegion drawn(page()->frame()->geometry());
    for (QGroupBox *g : page()->findChildren<QGroupBox *>())
        if (g->isVisible())
            drawn += g->geometry();
    const QImage pageImage = page()->grab().toImage();
    const QRgb background = pageImage.pixel(pageImage.width() - 1, pageImage.height() - 1);
    int stray = 0;
    for (int py = 0; py < pageImage.height(); ++py)
        for (int px = 0; px < pageImage.width(); ++px)
            if (!drawn.contains(QPoint(px, py)) && pageImage.pixel(px, py) != background)
                ++stray;
    QCOMPARE(stray, 0);
    // The hidden pod's box was somewhere a frame would have shown.
    QVERIFY(!page()->unitBox(Snib0).box->isVisible());
}

void TestQ44page::pageSendsNothing()
{
    openThroughQuestion();
    QTRY_VERIFY_WITH_TIMEOUT(visible(Kavri) && visible(Snib0), 10000);
    // Let the ping's register read of the backpack finish, then stop the ping:
    // from now on only the page runs.
    QTRY_COMPARE_WITH_TIMEOUT(m_bus->unit(1)->unit.levelHistory, (QList<int>{3, 0}), 15000);
    CanHandler &can = m_window->parts().can;
    can.pingTimer().stop();
    QTRY_VERIFY_WITH_TIMEOUT(can.mfm_idle() && !can.run_busy(), 10000);
    // The read's last frames may still be on the line: wait until the line
    // from the tool has been quiet for a while.
    QElapsedTimer quiet;
    quiet.start();
    int seen = m_bus->peer.received.size();
    QTRY_VERIFY_WITH_TIMEOUT((m_bus->peer.received.size() != seen ? (seen = m_bus->peer.received.size(), quiet.restart())
                                                                  : 0,
                              quiet.elapsed() > 500),
                             10000);
    m_bus->clearTrace();
    const int bytesBefore = m_bus->peer.received.size();
    const int refreshes = page()->refreshCount();
    for (int i = 0; i < 50; ++i)
        page()->updateTimeout();
    QTRY_VERIFY_WITH_TIMEOUT(page()->refreshCount() >= refreshes + 60, 20000);
    QVERIFY(visible(Kavri));
    QCOMPARE(m_bus->traceTexts(), QStringList());
    QCOMPARE(m_bus->peer.received.size(), bytesBefore);
}

void TestQ44page::bluetoothLocksTheFrame()
{
    QVERIFY(page()->frame()->isEnabled());
    m_window->parts().bt.m_port.setPortStatus(3);
    QTRY_VERIFY(!page()->frame()->isEnabled());
    QVERIFY(!page()->m_buttonConnect->isEnabled());
    // The boxes still follow the bus while the controls are locked.
    page()->on_buttonConnect();
    QTRY_VERIFY_WITH_TIMEOUT(visible(Battery), 15000);
    m_window->parts().bt.m_port.setPortStatus(0);
    QTRY_VERIFY(page()->frame()->isEnabled());
    QVERIFY(page()->m_buttonClose->isEnabled());
    QVERIFY(!page()->m_buttonConnect->isEnabled());
}

void TestQ44page::fullBusScrollsToItsLastBox()
{
    using testsupport::shownPart;
    // The rest of a full system: every box of the page has a unit to show.
    for (int i = 0; i < 4; ++i)
        m_bus->addPreset(SimBus::Zvk2, i);
    for (SimBus::Preset p : {SimBus::Hud, SimBus::DisplayAt, SimBus::Display, SimBus::Q44Power, SimBus::Q44Main})
        m_bus->addPreset(p);
    for (int pod = 2; pod < 8; ++pod)
        m_bus->addPreset(SimBus::Pod, pod);
    // A first start on a 1280x800 screen with its panel: the default docks below the page.
    m_window->placeForFirstStart(QRect(0, 0, 1280, 760));
    openThroughQuestion();
    for (BoxId id : {Q44, Zvk2, Display, Hud, Battery, O2Tank, DiluentTank, Snib0, Snib1, Daxo})
        QTRY_VERIFY_WITH_TIMEOUT(visible(id), 10000);

    // The last pod's box is below the page's visible part until scrolled to.
    QGroupBox *last = page()->unitBox(Snib1).box;
    QScrollArea *area = testsupport::enclosingScrollArea(last);
    QVERIFY2(area, "no scroll area holds the page's boxes");
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    QTRY_VERIFY(shownPart(last) != last->rect());
    QString why;
    QTRY_VERIFY2(testsupport::scrolledIntoView(area, last, &why), qPrintable(why));
    const QRect inWindow(last->mapTo(m_window.get(), QPoint(0, 0)), last->size());
    QVERIFY(m_window->centralWidget()->geometry().contains(inWindow));
    // The tanks' bars too, bottom included.
    for (BoxId id : {O2Tank, DiluentTank}) {
        QProgressBar *bar = page()->unitBox(id).bar;
        QTRY_VERIFY2(testsupport::scrolledIntoView(area, bar, &why), qPrintable(why));
    }
}

QTEST_MAIN(TestQ44page)
#include "tst_q44page.moc"
