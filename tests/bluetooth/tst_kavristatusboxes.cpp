// The Kavri page's boxes as pure functions of a snapshot, with a fixed clock.
#include "bluetooth/kavristatusboxes.h"
#include "core/datetime2000.h"
#include "logview/logvocabulary.h"

#include <QtTest>

using namespace kavripage;

namespace {
constexpr uint32_t kNow = 700000000u; // 2022-03-07, seconds since 2000

KavriPageInputs inputs()
{
    KavriPageInputs in;
    static_cast<BtInfoValues &>(in.info) = BtInfo(); // every value not valid
    in.now = kNow;
    return in;
}

m_ulong ul(uint32_t v) { return m_ulong{1, v}; }
m_int si(int32_t v) { return m_int{1, 0, v}; }
m_uint ui(uint32_t v) { return m_uint{1, 0, v}; }
} // namespace

class TestKavristatusboxes : public QObject
{
    Q_OBJECT
private slots:
    void batteryTypes_data();
    void batteryTypes();
    void tankBoxes_data();
    void tankBoxes();
    void tankParameters();
    void backpackBox();
    void serviceDueBoundary();
    void versionMarks();
    void displayAndClock();
};

void TestKavristatusboxes::batteryTypes_data()
{
    QTest::addColumn<int>("key"); // -1: no type reported
    QTest::addColumn<QString>("typeLine");
    QTest::addColumn<int>("picture");
    QTest::newRow("deco") << 0x11EE << "Type: 40m Deco (Yellow)" << 2;
    QTest::newRow("trimix 48") << 0x22DD << "Type: 48m Trimix (Blue)" << 3;
    QTest::newRow("unlimited") << 0x33CC << "Type: Unlimited (Black)" << 5;
    QTest::newRow("trimix 60") << 0x44BB << "Type: 60m Trimix (White)" << 4;
    QTest::newRow("other") << 0x1234 << "Type: 40m standard (Green)" << 1;
    QTest::newRow("none") << -1 << "" << 0;
}

void TestKavristatusboxes::batteryTypes()
{
    QFETCH(int, key);
    QFETCH(QString, typeLine);
    QFETCH(int, picture);
    KavriPageInputs in = inputs();
    if (key >= 0)
        in.info.m_battery_key_type = ul(uint32_t(key));
    in.info.m_soc = ui(120);
    const KavriBox box = batteryBox(in);
    QCOMPARE(box.picture, picture);
    QCOMPARE(box.text.contains(QStringLiteral("Type:")), !typeLine.isEmpty());
    if (!typeLine.isEmpty())
        QVERIFY2(box.text.contains(typeLine), qPrintable(box.text));
    // The bar stops at full, the text keeps what the battery said.
    QVERIFY(box.visible && box.barVisible);
    QCOMPARE(box.barMaximum, 100);
    QCOMPARE(box.barValue, 100);
    QVERIFY(box.text.endsWith(QStringLiteral("SoC: 120%")));
}

void TestKavristatusboxes::tankBoxes_data()
{
    QTest::addColumn<bool>("diluent");
    QTest::addColumn<int>("pressure"); // INT_MIN: not reported
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("barMaximum");
    QTest::addColumn<int>("barValue");
    // O2 rounds half up, diluent truncates.
    QTest::newRow("o2 199 of 200") << false << 199 << 200 << true << 100 << 200 << 199;
    QTest::newRow("dil 199 of 200") << true << 199 << 200 << true << 99 << 200 << 199;
    QTest::newRow("o2 over full") << false << 200 << 130 << true << 154 << 130 << 130;
    QTest::newRow("empty tank") << false << 0 << 130 << true << 0 << 130 << 0;
    QTest::newRow("no maximum") << false << 50 << 0 << true << -1 << 0 << 0;
    QTest::newRow("dil no maximum") << true << 50 << 0 << true << -1 << 0 << 0;
    QTest::newRow("negative") << false << -1 << 130 << false << 0 << 0 << 0;
    QTest::newRow("not reported") << true << INT_MIN << 200 << false << 0 << 0 << 0;
    // Whatever pressure the unit claims, the share stays an int.
    QTest::newRow("o2 beyond any tank") << false << INT_MAX << 1 << true << INT_MAX << 1 << 1;
    QTest::newRow("dil beyond any tank") << true << INT_MAX << 1 << true << INT_MAX << 1 << 1;
    QTest::newRow("dil huge of huge") << true << INT_MAX << INT_MAX << true << 100 << INT_MAX << INT_MAX;
}

void TestKavristatusboxes::tankBoxes()
{
    QFETCH(bool, diluent);
    QFETCH(int, pressure);
    QFETCH(int, maximum);
    QFETCH(bool, visible);
    QFETCH(int, percent);
    QFETCH(int, barMaximum);
    QFETCH(int, barValue);
    KavriPageInputs in = inputs();
    (diluent ? in.tanks.dilMaximum : in.tanks.o2Maximum) = maximum;
    if (pressure != INT_MIN)
        (diluent ? in.info.m_hp_dil : in.info.m_hp_o2) = si(pressure);
    const KavriBox box = tankBox(in, diluent);
    QCOMPARE(box.visible, visible);
    QCOMPARE(box.barVisible, visible);
    QVERIFY(box.setText && !box.richText);
    if (!visible) {
        QCOMPARE(box.text, QStringLiteral("Pressure: --"));
        return;
    }
    const QString head = diluent ? QStringLiteral("Fraction (O2/He): 21 / 0 %\n") : QStringLiteral("Fraction (O2): 99 %\n");
    QCOMPARE(box.text, head + QStringLiteral("Maximum: %1 bar\nSize: 3 liter\nPressure: %2 bar ( %3 % )")
                                  .arg(maximum).arg(pressure).arg(percent));
    QCOMPARE(box.barMaximum, barMaximum);
    QCOMPARE(box.barValue, barValue);
}

void TestKavristatusboxes::tankParameters()
{
    KavriTanks t;
    UnitSettingsRecord r;
    t.update(r); // nothing valid: the start values stay
    QCOMPARE(t.o2Size, 3.0f);
    QCOMPARE(t.o2Maximum, 130);
    QCOMPARE(t.o2Fraction, 0.99f);
    QCOMPARE(t.dilMaximum, 200);
    QCOMPARE(t.dilO2Fraction, 0.21f);
    QCOMPARE(t.dilHeFraction, 0.0f);
    r.m_o2_max_pressure.set(232.6f, 1, 0);
    r.m_dil_max_pressure.set(232.4f, 1, 0);
    r.m_dil_he_fraction.set(0.35f, 1, 0);
    t.update(r);
    QCOMPARE(t.o2Maximum, 233);
    QCOMPARE(t.dilMaximum, 232);
    QCOMPARE(t.dilHeFraction, 0.35f);
    // A garbled register cannot overflow the maximum, and a later invalid
    // field keeps the last valid value.
    r.m_o2_max_pressure.set(std::numeric_limits<float>::infinity(), 1, 0);
    r.m_dil_max_pressure.set(3e38f, 1, 0);
    t.update(r);
    QCOMPARE(t.o2Maximum, 233);
    QCOMPARE(t.dilMaximum, INT_MAX);
    r.clear();
    t.update(r);
    QCOMPARE(t.dilHeFraction, 0.35f);
}

void TestKavristatusboxes::backpackBox()
{
    KavriPageInputs in = inputs();
    // Nothing known: hidden, label untouched.
    QVERIFY(!kavripage::backpackBox(in, false).visible);
    QVERIFY(!kavripage::backpackBox(in, false).setText);

    // Only a version text: its first word stands in for the version.
    in.info.m_version_text = QStringLiteral("  KAVRI_ZVK_v1.05  build 7");
    QCOMPARE(kavripage::backpackBox(in, false).text, QStringLiteral("Version: KAVRI_ZVK_v1.05"));

    in.info.m_zvk_version = ul(0x0105);
    in.info.m_zvk_serial = ul(0x1a2b);
    in.info.m_sys0 = ul(2 << 8);
    in.info.m_sys1 = ul(5 << 8);
    in.serviceDate = ui(kNow - 100 * 86400u);
    in.availableVersion = 0x0106;
    DateTime2000 due(kNow - 100 * 86400u);
    due.addDays(730);
    const QString expected = QStringLiteral("Version: v1.05 <b>Update available</b><br>SN: 1A2B<br>Service expires: ")
                             + due.toLocalText() + QStringLiteral("<br>Mode: Pre Dive Test<br>Test 5 : ")
                             + QString::fromLatin1(log_pdt_step_name(5))
                             + QStringLiteral("<br>   Error <unknown>");
    const KavriBox kavri = kavripage::backpackBox(in, false);
    QVERIFY(kavri.visible && kavri.richText);
    QCOMPARE(kavri.text, expected);
    QVERIFY(!kavripage::backpackBox(in, true).visible);

    // A ZVK2 board takes over: the KAVRI box hides.
    in.info.m_zvk2_version = ul(0x0201);
    in.info.m_zvk2_serial = ul(0xBEEF);
    QVERIFY(!kavripage::backpackBox(in, false).visible);
    const KavriBox zvk2 = kavripage::backpackBox(in, true);
    QVERIFY(zvk2.visible);
    QVERIFY(zvk2.text.startsWith(QStringLiteral("Version: v2.01<br>SN: BEEF<br>Service expires: ")));

    // Mode texts of the other states.
    QCOMPARE(modeInfoText(ul(0), m_ulong{0, 0}, m_ulong{0, 0}), QStringLiteral("Boot"));
    QCOMPARE(modeInfoText(ul(1 << 8), ul(7 << 8), m_ulong{0, 0}),
             QStringLiteral("Pre dive test\nTest 7 : ") + QString::fromLatin1(log_pdt_step_name(7)));
    QCOMPARE(modeInfoText(ul(2 << 8), ul(3 << 8), ul(4)),
             QStringLiteral("Pre Dive Test\nTest 3 : ") + QString::fromLatin1(log_pdt_step_name(3))
                 + QStringLiteral("\n   Error 4 : ") + QString::fromLatin1(log_pdt_result_text(4)));
    QCOMPARE(modeInfoText(ul(9 << 8), ul(3 << 8), m_ulong{0, 0}), QStringLiteral("<Unknown>"));
}

void TestKavristatusboxes::serviceDueBoundary()
{
    KavriPageInputs in = inputs();
    in.info.m_zvk_version = ul(0x0105);
    const uint32_t serviced = 600000000u;
    in.serviceDate = ui(serviced);
    in.now = serviced + 730u * 86400u; // due exactly now
    QVERIFY(kavripage::backpackBox(in, false).text.contains(QStringLiteral("<br>Service expires: ")));
    ++in.now;
    const QString text = kavripage::backpackBox(in, false).text;
    QVERIFY2(text.contains(QStringLiteral("<br><b>Service expired: ")) && text.endsWith(QStringLiteral("</b>")),
             qPrintable(text));
}

void TestKavristatusboxes::versionMarks()
{
    struct Row { uint32_t reference; bool hasReference; uint32_t unit; uint16_t available; const char *line; };
    const Row rows[] = {
        {0x0105, true, 0x0105, 0x0105, "Firmware: v1.05"},
        {0x0105, true, 0x0104, 0x0105, "Firmware: v1.04 - Error, version differ <b>Update available</b>"},
        {0x0105, true, 0x1A05, 0, "Firmware: v1A.05 - Error, version differ"},
        {0, false, 0x0104, 0, "Firmware: v1.04"},
        {0, false, 0x0104, 0x0105, "Firmware: v1.04 <b>Update available</b>"},
    };
    for (const Row &r : rows) {
        KavriPageInputs in = inputs();
        if (r.hasReference)
            in.info.m_zvk_version = ul(r.reference);
        in.info.m_battery.version = ul(r.unit);
        in.availableVersion = r.available;
        QCOMPARE(batteryBox(in).text, QString::fromLatin1(r.line));
        // The HUD checks the version but never offers an update.
        in.info.m_hud.version = ul(r.unit);
        QVERIFY(!hudBox(in).text.contains(QStringLiteral("Update")));
        QCOMPARE(hudBox(in).text.contains(QStringLiteral("differ")), QString::fromLatin1(r.line).contains(QStringLiteral("differ")));
        // The SNIB box and the Q44 box only offer updates.
        in.info.m_snib[0].version = ul(r.unit);
        QCOMPARE(snibBox(in).text.contains(QStringLiteral("Update")), r.unit < r.available);
        QVERIFY(!snibBox(in).text.contains(QStringLiteral("differ")));
    }
    KavriPageInputs in = inputs();
    QVERIFY(!q44Box(in).visible);
    in.info.m_q44_power.version = ul(0x0300);
    in.availableVersion = 0x0301;
    QCOMPARE(q44Box(in).text, QStringLiteral("Version: v3.00 <b>Update available</b>"));
}

void TestKavristatusboxes::displayAndClock()
{
    KavriPageInputs in = inputs();
    in.info.m_display2.version = ul(0x0104);
    // No wet switch and no temperature: the headings stay, the last one trimmed.
    QCOMPARE(displayBox(in).text, QStringLiteral("Firmware: v1.04<br>Wet switch :<br>Temperature:"));
    in.info.m_wet_switch = ui(1);
    in.info.m_temperature = si(-35);
    const QString degree(QChar(0xB0));
    QCOMPARE(displayBox(in).text, QStringLiteral("Firmware: v1.04<br>Wet switch :ON<br>Temperature: -3.5 ") + degree + "C");
    in.metric = false;
    in.info.m_wet_switch = ui(0);
    QCOMPARE(displayBox(in).text, QStringLiteral("Firmware: v1.04<br>Wet switch :off<br>Temperature: 25.7 ") + degree + "F");

    // The battery clock: not later than 2013-01-01 counts as never set.
    KavriPageInputs b = inputs();
    b.info.m_rtc = ul(410313600u);
    QCOMPARE(batteryBox(b).text, QStringLiteral("RTC: not set"));
    b.info.m_rtc = ul(410313601u);
    const QString local = QDateTime::fromSecsSinceEpoch(qint64(410313601u) + 946684800, Qt::UTC)
                              .toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QCOMPARE(batteryBox(b).text, QStringLiteral("RTC: ") + local);
    b.info.m_voltage = si(3949);
    QVERIFY(batteryBox(b).text.endsWith(QStringLiteral("<br>Voltage: 3.9V")));
    QVERIFY(!batteryBox(b).barVisible);

    // The mouthpiece picture follows the state; without a HUD version the box hides.
    KavriPageInputs h = inputs();
    h.info.m_mouthpiece_state = ui(2);
    QVERIFY(!hudBox(h).visible);
    QCOMPARE(hudBox(h).picture, -1);
    h.info.m_hud.version = ul(0x0103);
    QCOMPARE(hudBox(h).text, QStringLiteral("Firmware: v1.03<br>Mouth piece: Open Circuit"));
    QCOMPARE(hudBox(h).picture, 2);
    h.info.m_mouthpiece_state = ui(3);
    QCOMPARE(hudBox(h).picture, 0);
    QVERIFY(hudBox(h).text.endsWith(QStringLiteral("Both Circuit")));
}

QTEST_GUILESS_MAIN(TestKavristatusboxes)
#include "tst_kavristatusboxes.moc"
