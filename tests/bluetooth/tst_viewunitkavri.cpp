// The Kavri status page, offscreen, on the real link to the simulated unit
// over a pseudo-terminal: connect controls, boxes that come and go with the
// link, the lock while the CAN port is open, and the tank bar's pixels.
#include "widgets/linkstatus.h"
#include "bluetooth/bthandler.h"
#include "bluetooth/kavristatusboxes.h"
#include "bluetooth/ui/viewunitkavri.h"
#include "core/datetime2000.h"
#include "support/bluetooth/fastlinktimings.h"
#include "support/bluetooth/kavripty.h"
#include "support/serial/ptypair.h"
#include "support/ui/scrolling.h"
#include "support/waits.h"

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int Wait = 30000;

class FakeWindow : public LinkStatus
{
public:
    bool isBtConnected() const override { return bt; }
    bool isCanOpen() const override { return can; }
    bool bt = false;
    bool can = false;
};

bool shown(const viewUnitKavri &page, kavripage::BoxId id)
{
    return !page.unitBox(id).box->isHidden();
}

// The box's icon shows the picture at path, as the toolkit itself reads it.
bool showsPicture(const viewUnitKavri::UnitBox &u, const char *path)
{
    const QImage expected = QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32);
    const QImage seen = u.icon->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
    return !expected.isNull() && seen == expected;
}
} // namespace

class TestViewUnitKavri : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void connectShowsBoxesAndLossHidesThem();
    void lockedWhileCanPortOpen();
    void o2BarFillsItsShare();
    void withoutLink();
    void scrollsToItsLastBox();

private:
    KavriPtyRig m_rig;
};

void TestViewUnitKavri::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void TestViewUnitKavri::init()
{
    QVERIFY(m_rig.start());
}

void TestViewUnitKavri::cleanup()
{
    m_rig.stop();
}

void TestViewUnitKavri::connectShowsBoxesAndLossHidesThem()
{
    using namespace kavripage;
    m_rig.sim->setRegister(0x71, DateTime2000::nowSeconds() - 86400); // serviced yesterday
    FakeWindow window;
    BtHandler bt(fastLinkTimings());
    bt.m_portName = m_rig.pty->adapterPath();
    viewUnitKavri page(&window, &bt);
    page.resize(1200, 900);
    page.show();
    QVERIFY(page.m_buttonConnect->isEnabled() && !page.m_buttonClose->isEnabled());
    QCOMPARE(page.m_header->text(), QStringLiteral("Status: Ready.."));
    for (int id = 0; id < BoxCount; ++id)
        QVERIFY(!shown(page, BoxId(id)));

    QTest::mouseClick(page.m_buttonConnect, Qt::LeftButton);
    QVERIFY(!page.m_buttonConnect->isEnabled() && page.m_buttonClose->isEnabled());
    WAIT_COMPARE(page.m_header->text(), QStringLiteral("Status: Connected to ") + m_rig.pty->adapterPath(), Wait);
    // The simulated unit reports a first-generation backpack, display, HUD,
    // battery, both tanks and its sensor pods; no Q44 board and no ZVK2.
    WAIT_VERIFY(shown(page, Kavri) && shown(page, Display) && shown(page, Hud) && shown(page, Battery)
                    && shown(page, O2Tank) && shown(page, DiluentTank) && shown(page, Snib),
                Wait);
    QVERIFY(!shown(page, Q44) && !shown(page, Zvk2));
    // Each box shown has its picture; the battery and the mouthpiece show the
    // ones the unit's values chose, not the box's first picture.
    QVERIFY(showsPicture(page.unitBox(Kavri), ":/icon_system"));
    QVERIFY(showsPicture(page.unitBox(Display), ":/icon_display"));
    QVERIFY(showsPicture(page.unitBox(O2Tank), ":/icon_tank"));
    QVERIFY(showsPicture(page.unitBox(DiluentTank), ":/icon_tank"));
    QVERIFY(showsPicture(page.unitBox(Battery), batteryPicture(page.unitBox(Battery).picture)));
    QVERIFY(showsPicture(page.unitBox(Hud), mouthpiecePicture(page.unitBox(Hud).picture)));
    QVERIFY(page.unitBox(Kavri).text->text().startsWith(QStringLiteral("Version: v1.05<br>SN: 1A2B")));
    WAIT_VERIFY(page.unitBox(Kavri).text->text().contains(QStringLiteral("Service expires: ")), Wait);
    QVERIFY(page.unitBox(Kavri).text->text().endsWith(QStringLiteral("<br>Mode: Ready to dive")));

    // The unit falls silent: the link is declared lost and the boxes go.
    m_rig.sim->setSilent(true);
    WAIT_VERIFY(!shown(page, Kavri) && !shown(page, O2Tank) && !shown(page, Battery), Wait);
    QVERIFY(page.m_header->text().startsWith(QStringLiteral("Status: ")));
    // The buttons follow the user only.
    QVERIFY(page.m_buttonClose->isEnabled());

    m_rig.sim->setSilent(false);
    WAIT_VERIFY(shown(page, Kavri), Wait);
    page.m_header->setText(QStringLiteral("Status: Connected to x  "));
    QTest::mouseClick(page.m_buttonClose, Qt::LeftButton);
    QCOMPARE(page.m_header->text(), QStringLiteral("Status: Connected to x  : User try to close..."));
    QVERIFY(page.m_buttonConnect->isEnabled() && !page.m_buttonClose->isEnabled());
    WAIT_VERIFY(bt.isOffline(), Wait);
    WAIT_VERIFY(!shown(page, Kavri), Wait);
}

void TestViewUnitKavri::lockedWhileCanPortOpen()
{
    FakeWindow window;
    window.can = true;
    viewUnitKavri page(&window, nullptr);
    QVERIFY(!page.frame()->isEnabled());
    window.can = false;
    WAIT_VERIFY(page.frame()->isEnabled(), Wait);
    window.can = true;
    WAIT_VERIFY(!page.frame()->isEnabled(), Wait);
}

void TestViewUnitKavri::o2BarFillsItsShare()
{
    using namespace kavripage;
    m_rig.sim->setRegister(0x00, 0x43480000u); // 200.0 bar
    m_rig.sim->setStatusLine("HPO2:130");
    FakeWindow window;
    BtHandler bt(fastLinkTimings());
    bt.m_portName = m_rig.pty->adapterPath();
    viewUnitKavri page(&window, &bt);
    page.resize(1200, 900);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.on_buttonConnect();
    WAIT_VERIFY(page.tanks().o2Maximum == 200 && page.unitBox(O2Tank).bar->value() == 130, Wait);
    QProgressBar *bar = page.unitBox(O2Tank).bar;
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 200);
    QVERIFY(page.unitBox(O2Tank).text->text().endsWith(QStringLiteral("Pressure: 130 bar ( 65 % )")));

    const QImage img = bar->grab().toImage();
    const int y = img.height() / 2;
    const int w = img.width();
    const QColor filled = img.pixelColor(w * 30 / 100, y);
    const QColor empty = img.pixelColor(w * 85 / 100, y);
    QVERIFY2(filled != empty, "the bar draws no fill");
    // The fill ends at 65 % of the width, give or take the frame.
    int edge = -1;
    for (int x = w * 30 / 100; x < w; ++x)
        if (img.pixelColor(x, y) == empty) {
            edge = x;
            break;
        }
    QVERIFY2(qAbs(edge - w * 65 / 100) <= 4, qPrintable(QStringLiteral("edge %1 of %2").arg(edge).arg(w)));
}

void TestViewUnitKavri::withoutLink()
{
    viewUnitKavri page(nullptr, nullptr);
    page.on_buttonConnect();
    QCOMPARE(page.m_header->text(), QStringLiteral("Status: Try to open port..."));
    page.on_buttonDiconnect();
    QCOMPARE(page.m_header->text(), QStringLiteral("Status: Try to open port...  : User try to close..."));
    page.updateFirmwareVersionInfo(0);
    QCOMPARE(page.m_fwVersion->text(), QStringLiteral("--"));
    page.updateFirmwareVersionInfo(0x0105);
    QCOMPARE(page.m_fwVersion->text(), QStringLiteral("Firmware version available : v1.05"));
    page.refresh();
    QCOMPARE(page.tanks().o2Maximum, 130);
    // The link's symbol is the page's own picture, there without the program.
    bool symbol = false;
    for (const QLabel *l : page.frame()->findChildren<QLabel *>())
        symbol = symbol || l->pixmap(Qt::ReturnByValue).size() == QSize(32, 32);
    QVERIFY(symbol);
}

void TestViewUnitKavri::scrollsToItsLastBox()
{
    using namespace kavripage;
    using testsupport::shownPart;
    // Every unit of a Kavri rebreather has answered (no link: the page keeps
    // the snapshot it is given), in a window too small for all the boxes.
    viewUnitKavri page(nullptr, nullptr);
    BtInfo &i = page.m_info;
    for (BtUnitId *unit : {&i.m_q44_power, &i.m_display2, &i.m_hud, &i.m_battery, &i.m_snib[0]})
        unit->version.set(0x0105);
    i.m_zvk_version.set(0x0105);
    i.m_zvk_serial.set(0x1A2B);
    i.m_soc.set(80u);
    i.m_hp_o2.set(100);
    i.m_hp_dil.set(150);
    page.resize(720, 420);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.refresh();
    for (BoxId id : {Q44, Kavri, Display, Hud, Battery, O2Tank, DiluentTank, Snib})
        QVERIFY(shown(page, id));

    // The last box lies below the window's edge until it is scrolled to.
    QGroupBox *last = page.unitBox(Snib).box;
    QScrollArea *area = testsupport::enclosingScrollArea(last);
    QVERIFY2(area, "no scroll area holds the page's boxes");
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    QTRY_VERIFY(shownPart(last) != last->rect());
    QString why;
    QTRY_VERIFY2(testsupport::scrolledIntoView(area, last, &why), qPrintable(why));
    // Scrolled back, the connect controls are whole again.
    QTRY_VERIFY2(testsupport::scrolledIntoView(area, page.frame(), &why), qPrintable(why));
}

QTEST_MAIN(TestViewUnitKavri)
#include "tst_viewunitkavri.moc"
