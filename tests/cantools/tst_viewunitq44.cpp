// The Q44 status page on its own, offscreen: the connect controls and status
// line, the firmware box, boxes copied from the builders at each refresh,
// labels growing with their text, and a page without a CAN object.
#include "can/canhandler.h"
#include "cantools/ui/viewunitq44.h"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QtTest>

using namespace q44page;

namespace {
void store(CanHandler &h, uint32_t number, uint8_t node, std::initializer_list<uint8_t> bytes)
{
    can_msg_t f{};
    f.id = 0x0C400000u | number << 8 | node;
    int i = 0;
    for (uint8_t b : bytes)
        f.data[i++] = b;
    QVERIFY(h.storeFrame(f));
}

// The box's icon shows the picture at path, as the toolkit itself reads it.
bool showsPicture(const viewUnitQ44::UnitBox &u, const char *path)
{
    const QImage expected = QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32);
    const QImage seen = u.icon->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
    return !expected.isNull() && seen == expected;
}
} // namespace

class TestViewUnitQ44 : public QObject
{
    Q_OBJECT
private slots:
    void withoutCanObject();
    void connectControlsAndStatusLine();
    void boxesFromStoredFrames();
};

void TestViewUnitQ44::withoutCanObject()
{
    viewUnitQ44 page(nullptr, nullptr);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const int before = page.refreshCount();
    QTRY_VERIFY(page.refreshCount() > before);
    for (int id = 0; id < BoxCount; ++id)
        QVERIFY(!page.unitBox(BoxId(id)).box->isVisible());
    QVERIFY(page.frame()->isVisible());
    QVERIFY(page.m_zvkVersion->isVisible());
    QCOMPARE(page.unitBox(O2Tank).text->text(), QStringLiteral("Pressure: --"));
    // The controls work without a CAN object and only switch.
    page.on_buttonConnect();
    QVERIFY(!page.m_buttonConnect->isEnabled());
    QVERIFY(page.m_buttonClose->isEnabled());
    // The link's symbol is the page's own picture, there without the program.
    bool symbol = false;
    for (const QLabel *l : page.frame()->findChildren<QLabel *>())
        symbol = symbol || l->pixmap(Qt::ReturnByValue).size() == QSize(32, 32);
    QVERIFY(symbol);
}

void TestViewUnitQ44::connectControlsAndStatusLine()
{
    CanHandler h;
    h.pingTimer().stop();
    viewUnitQ44 page(nullptr, &h);
    QCOMPARE(page.m_header->text(), QStringLiteral("Status: Ready.."));
    QVERIFY(page.m_buttonConnect->isEnabled());
    QVERIFY(!page.m_buttonClose->isEnabled());

    // Closing first keeps the old text, trimmed, then one blank and the note.
    page.on_buttonDiconnect();
    QCOMPARE(page.m_header->text(), QStringLiteral("Status: Ready..  : User try to close..."));

    // An adapter that cannot open: the buttons switch all the same, and the
    // adapter's own text reaches the status line.
    h.setPort(QStringLiteral("/nonexistent/ttyQ44"), CanPortSettings::Daxo);
    page.on_buttonConnect();
    QVERIFY(!page.m_buttonConnect->isEnabled());
    QVERIFY(page.m_buttonClose->isEnabled());
    QVERIFY(!h.isOpen());
    emit h.sigPortStatusText(QStringLiteral("adapter says no"));
    QCOMPARE(page.m_header->text(), QStringLiteral("Status: adapter says no"));
    page.on_buttonDiconnect();
    QVERIFY(page.m_buttonConnect->isEnabled());
    QVERIFY(!page.m_buttonClose->isEnabled());

    // The firmware box.
    page.updateZvkFirmwareVersionInfo(0x10124);
    QCOMPARE(page.m_zvkVersion->text(), QStringLiteral("Firmware version available : v1.24"));
    QCOMPARE(page.m_fwVersionAvailable, uint16_t(0x0124));
    page.updateZvkFirmwareVersionInfo(0);
    QCOMPARE(page.m_zvkVersion->text(), QStringLiteral("--"));
    QCOMPARE(page.m_q44Version->text(), QString());
    QVERIFY(!page.m_q44Version->isEnabled());
    page.updateQ44FirmwareVersionInfo(0x030201);
    QCOMPARE(page.m_q44Version->text(), QStringLiteral("Q44 version available : v3.2.1"));
    QVERIFY(page.m_q44Version->isEnabled());
    page.updateQ44FirmwareVersionInfo(0);
    QCOMPARE(page.m_q44Version->text(), QStringLiteral("--"));
    QVERIFY(!page.m_q44Version->isEnabled());

    QCOMPARE(page.charger_state_txt(4), QStringLiteral("Output 4.2V"));
    QCOMPARE(page.usb_state_txt(1), QStringLiteral("Attached"));
    QCOMPARE(page.charger_flag_txt(3), QStringLiteral("Active output ON"));
}

void TestViewUnitQ44::boxesFromStoredFrames()
{
    CanHandler h;
    h.pingTimer().stop();
    viewUnitQ44 page(nullptr, &h);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.updateZvkFirmwareVersionInfo(0x0124);

    store(h, 28, 4, {0, 0, 0, 0, 0x23, 0x01});         // battery v1.23
    store(h, 59, 4, {0xCC, 0x33});                      // black key
    store(h, 24, 4, {0, 120});                          // 120 %
    page.refresh();
    const viewUnitQ44::UnitBox &battery = page.unitBox(Battery);
    QVERIFY(battery.box->isVisible());
    QCOMPARE(battery.text->text(),
             QStringLiteral("Firmware: v1.23 <b>Update available</b><br>Type: Unlimited (Black)<br>Voltage: 0.0V<br>SoC: 120%"));
    QCOMPARE(battery.text->textFormat(), Qt::RichText);
    QCOMPARE(battery.picture, 5);
    // The box's first picture came with it; the key's colour replaced it.
    QVERIFY(showsPicture(battery, batteryPicture(5)));
    QVERIFY(battery.bar->isVisible());
    QCOMPARE(battery.bar->maximum(), 100);
    QCOMPARE(battery.bar->value(), 100);

    // No package known: the version shows without a mark.
    page.updateZvkFirmwareVersionInfo(0);
    page.refresh();
    QVERIFY(battery.text->text().startsWith(QStringLiteral("Firmware: v1.23<br>Type:")));

    // The tank is plain text with its bar.
    store(h, 55, 1, {0, 0, 50, 0x10, 0x27});           // 50 %, 100.00 bar
    page.refresh();
    const viewUnitQ44::UnitBox &tank = page.unitBox(O2Tank);
    QVERIFY(tank.box->isVisible());
    QVERIFY(showsPicture(tank, ":/icon_tank"));
    QCOMPARE(tank.text->textFormat(), Qt::PlainText);
    QVERIFY(tank.text->text().endsWith(QStringLiteral("Pressure: 100 bar ( 50 % )")));
    // The label grew with its four lines.
    const QFontMetrics fm = tank.text->fontMetrics();
    QVERIFY(tank.text->minimumHeight() >= fm.height() + 3 * fm.lineSpacing());

    // Lapsed: both boxes go; the battery's label keeps its text, the tank's is reset.
    const QString kept = battery.text->text();
    for (uint32_t n : {24u, 59u, 55u})
        h.storedMessage(n)->onTimeout();
    h.findEntry(28, 4)->onTimeout();
    page.refresh();
    QVERIFY(!battery.box->isVisible());
    QVERIFY(!battery.bar->isVisible());
    QCOMPARE(battery.bar->maximum(), 0);
    QCOMPARE(battery.text->text(), kept);
    QCOMPARE(battery.picture, 0);
    QVERIFY(!tank.box->isVisible());
    QCOMPARE(tank.text->text(), QStringLiteral("Pressure: --"));

    // A colour set while the box is still hidden is what it shows when it
    // appears, not the box's first picture.
    CanHandler later;
    later.pingTimer().stop();
    viewUnitQ44 second(nullptr, &later);
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    const viewUnitQ44::UnitBox &hidden = second.unitBox(Battery);
    QVERIFY(!hidden.box->isVisible());
    second.setBatteryIcon(5);
    store(later, 28, 4, {0, 0, 0, 0, 0x23, 0x01});
    store(later, 59, 4, {0xCC, 0x33}); // black key
    second.refresh();
    QVERIFY(hidden.box->isVisible());
    QCOMPARE(hidden.picture, 5);
    QVERIFY(showsPicture(hidden, batteryPicture(5)));
}

QTEST_MAIN(TestViewUnitQ44)
#include "tst_viewunitq44.moc"
