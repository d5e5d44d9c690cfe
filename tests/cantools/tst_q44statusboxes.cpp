// The Q44 status page's box texts, bars and pictures, computed from frames
// injected into a message store, the backpack caches, the newest package
// version, the unit system and a fixed clock. Local time is UTC here, so the
// dates read as written. Last, every box is fed random frames of every
// message (run it under the sanitizers).
#include "can/messages/canmessagestore.h"
#include "can/registers/canzvkregister.h"
#include "cantools/q44statusboxes.h"
#include "logview/logvocabulary.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

using namespace q44page;

namespace {

constexpr uint32_t kNow = 852076800; // 2027-01-01 00:00:00

// "NODE:MSG=HEX" (numbers in C notation): one frame from node.
void feed(CanMessageStore &store, const QString &frame)
{
    const int colon = frame.indexOf(':');
    const int eq = frame.indexOf('=');
    const uint node = frame.left(colon).toUInt(nullptr, 0);
    const uint number = frame.mid(colon + 1, eq - colon - 1).toUInt(nullptr, 0);
    const QByteArray bytes = QByteArray::fromHex(frame.mid(eq + 1).remove(' ').toLatin1());
    can_msg_t f{};
    f.id = 0x0C400000u | (number & 0xFFF) << 8 | (node & 0xFF);
    for (int i = 0; i < bytes.size() && i < 8; ++i)
        f.data[i] = uint8_t(bytes[i]);
    QVERIFY2(store.storeFrame(f), qPrintable(frame));
}

// Message 28 of node with the version word (identity word given or 0).
QString id28(uint node, uint version, uint identity = 0)
{
    QString s = QString::asprintf("%u:28=", node);
    for (int i = 0; i < 4; ++i)
        s += QString::asprintf("%02X", (identity >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i)
        s += QString::asprintf("%02X", (version >> (8 * i)) & 0xFF);
    return s;
}

const QString kKeep = QStringLiteral("<keep>");
const QString kOldText = QStringLiteral("old text");

struct Fixture
{
    Fixture() : kavri(nullptr, 1), zvk2(nullptr, 0x33)
    {
        kavri.clear_all();
        zvk2.clear_all();
        in.store = &store;
        in.kavriRegisters = &kavri;
        in.zvk2Registers = &zvk2;
        in.now = kNow;
    }
    CanMessageStore store;
    CanZvkRegister kavri;
    CanZvkRegister zvk2;
    Q44PageInputs in;
};

} // namespace

class TestQ44StatusBoxes : public QObject
{
    Q_OBJECT
private slots:
    void boxes_data();
    void boxes();
    void tanks_data();
    void tanks();
    void modeInfo_data();
    void modeInfo();
    void fixedTexts();
    void lapsedMessageHidesItsBox();
    void noCanObject();
    void randomFrames();
};

void TestQ44StatusBoxes::boxes_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<uint>("available");
    QTest::addColumn<qint64>("serviceDate"); // register 113 of the box's backpack; -1 not read
    QTest::addColumn<bool>("metric");
    QTest::addColumn<QString>("text");       // "" hidden; kKeep hidden and the label untouched
    QTest::addColumn<int>("picture");
    QTest::addColumn<int>("bar");            // battery charge bar value, -1 hidden

    const QString kavri = id28(1, 0x0123, 0x010C0011);
    const QString kavriSn = QStringLiteral("1:30=12BC0A0000000000");
    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    const int K = Kavri;

    // Version lines against the newest package.
    row("kavri: equal version, serial hex") << K << QStringList{kavri, kavriSn} << 0x0123u << qint64(-1) << true
        << "SN: ABC12" << -1 << -1;
    row("kavri: lower version") << K << QStringList{kavri, kavriSn} << 0x0124u << qint64(-1) << true
        << "Version: v1.23 <b>Update available</b><br>SN: ABC12" << -1 << -1;
    row("kavri: higher version") << K << QStringList{kavri} << 0x0122u << qint64(-1) << true
        << "Version: v1.23" << -1 << -1;
    row("kavri: no package known") << K << QStringList{kavri} << 0u << qint64(-1) << true
        << "Version: v1.23" << -1 << -1;
    row("kavri: minor compared as a number") << K << QStringList{id28(1, 0x0209)} << 0x0210u << qint64(-1) << true
        << "Version: v2.09 <b>Update available</b>" << -1 << -1;
    row("kavri: no identity, label untouched") << K << QStringList{kavriSn, "1:14=03"} << 0u << qint64(-1) << true
        << kKeep << -1 << -1;
    row("kavri: equal version and nothing else") << K << QStringList{kavri} << 0x0123u << qint64(-1) << true
        << kKeep << -1 << -1;

    // Service expiry two years after the service date, "expired" only strictly before now.
    row("service expires today") << K << QStringList{kavri} << 0x0123u << qint64(kNow - 730 * 86400) << true
        << "Service expires: 2027-01-01 00:00:00" << -1 << -1;
    row("service expired a second ago") << K << QStringList{kavri} << 0x0123u << qint64(kNow - 730 * 86400 - 1)
        << true << "<b>Service expired: 2026-12-31 23:59:59</b>" << -1 << -1;
    row("service date at the end of the range") << K << QStringList{kavri} << 0x0123u << qint64(0xFFFFFFFF)
        << true << "Service expires: 2138-02-06 06:28:15" << -1 << -1;

    // Modes and pre-dive test.
    // Names from the vocabulary; the box is rich text, so they arrive escaped.
    const QString step5 = QString::fromLatin1(log_pdt_step_name(5)).toHtmlEscaped();
    const QString step7 = QString::fromLatin1(log_pdt_step_name(7)).toHtmlEscaped();
    const QString result3 = QString::fromLatin1(log_pdt_result_text(3)).toHtmlEscaped();
    row("mode: pre-dive test running") << K << QStringList{kavri, "1:14=01", "1:16=05"} << 0x0123u << qint64(-1)
        << true << "Mode: Pre dive test<br>Test 5 : " + step5 << -1 << -1;
    row("mode: pre-dive test failed") << K << QStringList{kavri, "1:14=02", "1:16=070003"} << 0x0123u << qint64(-1)
        << true << "Mode: Pre Dive Test<br>Test 7 : " + step7 + "<br>   Error 3 : " + result3 << -1 << -1;
    row("mode: step and result beyond the tables") << K << QStringList{kavri, "1:14=02", "1:16=FF00FF"} << 0x0123u
        << qint64(-1) << true << "Mode: Pre Dive Test<br>Test 255 : ---<br>   Error 255 : Error" << -1 << -1;
    row("mode: ready to dive, trailing break trimmed") << K << QStringList{kavri, "1:14=03", "1:16=38"} << 0x0123u
        << qint64(-1) << true << "Mode: Ready to dive" << -1 << -1;
    row("mode: 0 gives no mode line") << K << QStringList{kavri, "1:14=00", "1:16=05"} << 0x0123u << qint64(-1)
        << true << kKeep << -1 << -1;
    row("mode: unknown number") << K << QStringList{kavri, "0x33:14=C8"} << 0x0123u << qint64(-1) << true
        << "Mode: &lt;Unknown&gt;" << -1 << -1;
    row("zvk2: own node, shared mode") << int(Zvk2)
        << QStringList{id28(0x33, 0x0120), "0x33:30=0100000000000000", "1:14=04"} << 0x0123u << qint64(-1) << true
        << "Version: v1.20 <b>Update available</b><br>SN: 1<br>Mode: DIVE" << -1 << -1;

    // The Q44 unit: main board and power board.
    const QString main = id28(44, 0x0123, 123456);
    const QString pmic = id28(43, 0x0123, 0x2B090042);
    row("q44: same versions, serial decimal, board hex") << int(Q44) << QStringList{main, pmic} << 0u << qint64(-1)
        << true << "Version: v1.23<br>SN: 123456<br>PCB: 0042" << -1 << -1;
    row("q44: power board behind") << int(Q44) << QStringList{main, id28(43, 0x0120, 0x42)} << 0x0122u << qint64(-1)
        << true << "Version: v1.23<br>PMIC: v1.20 <b>Update available</b><br>SN: 123456<br>PCB: 0042" << -1 << -1;
    row("q44: power board alone") << int(Q44) << QStringList{id28(43, 0x0120, 0xFFFF0042)} << 0x0123u << qint64(-1)
        << true << "PMIC: v1.20 <b>Update available</b><br>PCB: 0042" << -1 << -1;
    row("q44: nothing on the bus") << int(Q44) << QStringList{} << 0u << qint64(-1) << true << kKeep << -1 << -1;

    // Battery.
    const QString battery = id28(4, 0x0123);
    row("battery: equal version, nothing else") << int(Battery) << QStringList{battery} << 0x0123u << qint64(-1)
        << true << kKeep << 0 << -1;
    row("battery: key only") << int(Battery) << QStringList{battery, "4:59=DD22"} << 0x0123u << qint64(-1) << true
        << "Type: 48m Trimix (Blue)" << 3 << -1;
    row("battery: full") << int(Battery)
        << QStringList{battery, "4:59=EE11", "4:4=81E37418", "4:24=0050906600"} << 0x0124u << qint64(-1) << true
        << "Firmware: v1.23 <b>Update available</b><br>Type: 40m Deco (Yellow)<br>RTC: 2013-01-01 00:00:01"
           "<br>Voltage: 4.0V<br>SoC: 80%" << 2 << 80;
    row("battery: clock not set") << int(Battery) << QStringList{battery, "4:4=80E37418"} << 0x0123u << qint64(-1)
        << true << "RTC: not set" << 0 << -1;
    row("battery: clock needs the battery's version") << int(Battery) << QStringList{"4:4=81E37418", "4:24=0064"}
        << 0x0123u << qint64(-1) << true << "Voltage: 0.0V<br>SoC: 100%" << 0 << 100;
    row("battery: charge above 100 keeps its number") << int(Battery) << QStringList{"4:24=00FA"} << 0u << qint64(-1)
        << true << "Voltage: 0.0V<br>SoC: 250%" << 0 << 100;
    row("battery: version differs from the backpack") << int(Battery) << QStringList{id28(4, 0x0125), id28(1, 0x0123)}
        << 0x0124u << qint64(-1) << true << "Firmware: v1.25 - Error, version differ" << 0 << -1;
    row("battery: lower version is not also a difference") << int(Battery)
        << QStringList{id28(4, 0x0120), id28(1, 0x0123)} << 0x0124u << qint64(-1) << true
        << "Firmware: v1.20 <b>Update available</b>" << 0 << -1;

    // HUD, display, pods, adapter.
    const QString hud = id28(2, 0x0123);
    row("hud: closed circuit") << int(Hud) << QStringList{hud, "2:0=01"} << 0x0123u << qint64(-1) << true
        << "Mouth piece: Closed Circuit" << 1 << -1;
    row("hud: open circuit") << int(Hud) << QStringList{hud, "2:0=02"} << 0x0123u << qint64(-1) << true
        << "Mouth piece: Open Circuit" << 2 << -1;
    row("hud: both") << int(Hud) << QStringList{hud, "2:0=03"} << 0x0123u << qint64(-1) << true
        << "Mouth piece: Both Circuit" << 0 << -1;
    row("hud: position out of the table") << int(Hud) << QStringList{hud, "2:0=C7"} << 0x0123u << qint64(-1) << true
        << "Mouth piece: Unknown" << 0 << -1;
    row("hud: no position") << int(Hud) << QStringList{hud} << 0u << qint64(-1) << true << "Firmware: v1.23" << 0 << -1;
    row("hud: position without the hud's version") << int(Hud) << QStringList{"2:0=01"} << 0u << qint64(-1) << true
        << kKeep << -1 << -1;

    const QString display = id28(10, 0x0123);
    row("display: metric") << int(Display) << QStringList{display, id28(3, 0x0123), "10:7=FA000001"} << 0x0123u
        << qint64(-1) << true << QString("Wet switch : ON<br>Temperature: 25.0") + QChar(0xB0) + "C" << -1 << -1;
    row("display: imperial, wet switch off") << int(Display) << QStringList{display, id28(3, 0x0123), "10:7=FA000000"}
        << 0x0123u << qint64(-1) << false << QString("Wet switch : off<br>Temperature: 77.0") + QChar(0xB0) + "F"
        << -1 << -1;
    row("display: below zero") << int(Display) << QStringList{display, id28(3, 0x0123), "10:7=9CFF0000"} << 0x0123u
        << qint64(-1) << true << QString("Wet switch : off<br>Temperature: -10.0") + QChar(0xB0) + "C" << -1 << -1;
    row("display: second processor missing") << int(Display) << QStringList{display} << 0x0123u << qint64(-1) << true
        << "Error, AT missing" << -1 << -1;
    row("display: second processor differs") << int(Display) << QStringList{display, id28(3, 0x0122)} << 0u
        << qint64(-1) << true << "Firmware: v1.23<br>Error, AT version differ" << -1 << -1;

    const QString pod0 = id28(17, 0x0123);
    row("snib0: galvanic") << int(Snib0) << QStringList{pod0, "17:0x700=0100000048263408"} << 0x0123u << qint64(-1)
        << true << "Type: Galvanic<br>PO2: 0.980<br>FO2: 21.0%" << -1 << -1;
    row("snib0: SSO2 replaces galvanic") << int(Snib0)
        << QStringList{pod0, "17:0x700=0100000048263408", "17:0x705=0100000010260000"} << 0x0123u << qint64(-1) << true
        << "Type: SSO2<br>PO2: 0.974<br>FO2: 0.0%" << -1 << -1;
    row("snib0: FO2 flagged invalid") << int(Snib0) << QStringList{pod0, "17:0x700=0900000048263408"} << 0x0123u
        << qint64(-1) << true << "Type: Galvanic<br>PO2: 0.980" << -1 << -1;
    row("snib0: no cell in either message") << int(Snib0)
        << QStringList{pod0, "17:0x700=0000000048263408", "17:0x705=0000000048263408"} << 0x0123u << qint64(-1) << true
        << "PO2: Missing sensor" << -1 << -1;
    row("snib1: its own node") << int(Snib1) << QStringList{pod0, id28(18, 0x0123), "18:0x700=0100000010270000"}
        << 0x0123u << qint64(-1) << true << "Type: Galvanic<br>PO2: 1.000<br>FO2: 0.0%" << -1 << -1;

    const QString daxo = id28(8, 0x0123);
    row("daxo: all readings") << int(Daxo) << QStringList{daxo, "8:0x6E1=04008813780000", "8:0x6E3=0000BA13"}
        << 0x0123u << qint64(-1) << true << "USB: 5.05V<br>CAN:  5.00V 0.120A<br>Output 4.2V" << -1 << -1;
    row("daxo: negative charger state") << int(Daxo) << QStringList{daxo, "8:0x6E1=FF008813780000"} << 0x0123u
        << qint64(-1) << true << "CAN:  5.00V 0.120A<br>Unknown" << -1 << -1;
    row("daxo: charger state above the table") << int(Daxo) << QStringList{daxo, "8:0x6E1=0A008813780000"} << 0x0123u
        << qint64(-1) << true << "CAN:  5.00V 0.120A<br>Unknown" << -1 << -1;
}

void TestQ44StatusBoxes::boxes()
{
    QFETCH(int, box);
    QFETCH(QStringList, frames);
    QFETCH(uint, available);
    QFETCH(qint64, serviceDate);
    QFETCH(bool, metric);
    QFETCH(QString, text);
    QFETCH(int, picture);
    QFETCH(int, bar);

    Fixture f;
    for (const QString &frame : frames)
        feed(f.store, frame);
    f.in.availableVersion = uint16_t(available);
    f.in.metric = metric;
    if (serviceDate >= 0)
        (box == Zvk2 ? f.zvk2 : f.kavri).m_service_date.set(uint32_t(serviceDate));

    const Q44Box b = build(BoxId(box), f.in);
    if (text == kKeep) {
        QVERIFY(!b.visible);
        QVERIFY(!b.setText);
    } else {
        QVERIFY(b.visible);
        QVERIFY(b.setText);
        QVERIFY(b.richText);
        QCOMPARE(b.text, text);
    }
    QCOMPARE(b.picture, picture);
    QCOMPARE(b.barVisible, bar >= 0);
    if (bar >= 0) {
        QCOMPARE(b.barMaximum, 100);
        QCOMPARE(b.barValue, bar);
    }
}

void TestQ44StatusBoxes::tanks_data()
{
    QTest::addColumn<bool>("diluent");
    QTest::addColumn<QStringList>("frames");
    // max, size, O2, He the KAVRI unit reported; empty: the cache as it stood
    // before any answer, {} after clear_all, {-1} with its own defaults.
    QTest::addColumn<QList<float>>("registers");
    QTest::addColumn<QString>("text");           // "" hidden
    QTest::addColumn<int>("barMax");
    QTest::addColumn<int>("barValue");

    const QString kavri = id28(1, 0x0123);
    const QList<float> o2Regs{200.0f, 3.0f, 0.99f, 0.0f};
    QTest::newRow("o2: within range") << false << QStringList{kavri, "1:55=00004B983A"} << o2Regs
        << "Fraction (O2): 99 %\nMaximum: 200 bar\nSize: 3 liter\nPressure: 150 bar ( 75 % )" << 200 << 150;
    QTest::newRow("o2: above the maximum fills the bar") << false << QStringList{"1:55=00005AA861"} << o2Regs
        << "Fraction (O2): 99 %\nMaximum: 200 bar\nSize: 3 liter\nPressure: 250 bar ( 90 % )" << 200 << 200;
    QTest::newRow("o2: 199.6 bar prints as 200") << false << QStringList{"1:55=000050F84D"}
        << QList<float>{230.0f, 2.0f, 0.99f, 0.0f}
        << "Fraction (O2): 99 %\nMaximum: 230 bar\nSize: 2 liter\nPressure: 200 bar ( 80 % )" << 230 << 199;
    // Values the unit never reported are unknown, whatever the cache holds.
    QTest::newRow("o2: registers not read") << false << QStringList{"1:55=00004B983A"} << QList<float>{}
        << "Fraction (O2): -- %\nMaximum: -- bar\nSize: -- liter\nPressure: 150 bar ( 75 % )" << 0 << 0;
    QTest::newRow("o2: only the cache's defaults") << false << QStringList{id28(0x33, 0x0123), "1:55=00004B983A"}
        << QList<float>{-1}
        << "Fraction (O2): -- %\nMaximum: -- bar\nSize: -- liter\nPressure: 150 bar ( 75 % )" << 0 << 0;
    QTest::newRow("diluent: only the cache's defaults") << true << QStringList{id28(0x33, 0x0123), "1:57=000050803E"}
        << QList<float>{-1}
        << "Fraction (O2/He): -- / -- %\nMaximum: -- bar\nSize: -- liter\nPressure: 160 bar ( 80 % )" << 0 << 0;
    QTest::newRow("diluent: trimix") << true << QStringList{"1:57=000050803E"}
        << QList<float>{232.0f, 11.1f, 0.21f, 0.35f}
        << "Fraction (O2/He): 21 / 35 %\nMaximum: 232 bar\nSize: 11.1 liter\nPressure: 160 bar ( 80 % )" << 232 << 160;
    QTest::newRow("diluent: no cylinder message") << true << QStringList{kavri, "1:55=00004B983A"} << o2Regs
        << QString() << 0 << 0;
    // A register the unit filled with nonsense: no bar range beyond what a bar can hold.
    QTest::newRow("o2: maximum not a number") << false << QStringList{"1:55=00004B983A"}
        << QList<float>{std::numeric_limits<float>::quiet_NaN(), 3.0f, 0.5f, 0.0f}
        << "Fraction (O2): 50 %\nMaximum: nan bar\nSize: 3 liter\nPressure: 150 bar ( 75 % )" << 0 << 0;
    QTest::newRow("o2: maximum beyond an int") << false << QStringList{"1:55=00004B983A"}
        << QList<float>{1e20f, 3.0f, 0.5f, 0.0f}
        << "Fraction (O2): 50 %\nMaximum: 100000002004087734272 bar\nSize: 3 liter\nPressure: 150 bar ( 75 % )"
        << std::numeric_limits<int>::max() << 150;
    QTest::newRow("o2: negative maximum") << false << QStringList{"1:55=00004B983A"}
        << QList<float>{-50.0f, 3.0f, 0.5f, 0.0f}
        << "Fraction (O2): 50 %\nMaximum: -50 bar\nSize: 3 liter\nPressure: 150 bar ( 75 % )" << 0 << 0;
}

void TestQ44StatusBoxes::tanks()
{
    QFETCH(bool, diluent);
    QFETCH(QStringList, frames);
    QFETCH(QList<float>, registers);
    QFETCH(QString, text);
    QFETCH(int, barMax);
    QFETCH(int, barValue);

    Fixture f;
    for (const QString &frame : frames)
        feed(f.store, frame);
    if (registers == QList<float>{-1}) {
        // A ZVK2 on the bus whose cache never took an answer.
        f.zvk2.set_defaults(true);
        f.zvk2.m_parsed = 0;
    } else if (!registers.isEmpty()) {
        CanZvkRegister &r = f.kavri;
        r.m_parsed = 1;
        (diluent ? r.m_diltank_max_pressure : r.m_o2tank_max_pressure).set(registers[0]);
        (diluent ? r.m_diltank_volume : r.m_o2tank_volume).set(registers[1]);
        (diluent ? r.m_diltank_o2_fraction : r.m_o2tank_o2_fraction).set(registers[2]);
        r.m_diltank_he_fraction.set(registers[3]);
    }
    const Q44Box b = tankBox(f.in, diluent);
    QVERIFY(b.setText);
    QVERIFY(!b.richText);
    if (text.isEmpty()) {
        QVERIFY(!b.visible);
        QVERIFY(!b.barVisible);
        QCOMPARE(b.text, QStringLiteral("Pressure: --"));
    } else {
        QVERIFY(b.visible);
        QVERIFY(b.barVisible);
        QCOMPARE(b.text, text);
    }
    QCOMPARE(b.barMaximum, barMax);
    QCOMPARE(b.barValue, barValue);
}

void TestQ44StatusBoxes::modeInfo_data()
{
    QTest::addColumn<int>("mode");   // -1 not valid
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");

    const QString step4 = QString::fromLatin1(log_pdt_step_name(4));
    QTest::newRow("failed, result unknown") << 2 << 4 << -1 << "Pre Dive Test\nTest 4 : " + step4 + "\n   Error <unknown>";
    QTest::newRow("no mode, step") << -1 << 4 << 1 << QString();
    QTest::newRow("running, no step") << 1 << -1 << -1 << "Pre dive test";
    QTest::newRow("sleep with a step") << 6 << 4 << 1 << "Sleep";
}

void TestQ44StatusBoxes::modeInfo()
{
    QFETCH(int, mode);
    QFETCH(int, step);
    QFETCH(int, result);
    QFETCH(QString, text);
    auto rec = [](int v) {
        m_uint r{};
        r.clear();
        if (v >= 0)
            r.set(uint32_t(v));
        return r;
    };
    QCOMPARE(modeInfoText(rec(mode), rec(step), rec(result)), text);
}

void TestQ44StatusBoxes::fixedTexts()
{
    // Battery keys: the four coloured types, anything else is the standard one.
    const QList<QPair<uint32_t, QPair<QString, int>>> keys{
        {4590, {"40m Deco (Yellow)", 2}}, {8925, {"48m Trimix (Blue)", 3}}, {13260, {"Unlimited (Black)", 5}},
        {17595, {"60m Trimix (White)", 4}}, {0, {"40m standard (Green)", 1}}, {0xFFFF, {"40m standard (Green)", 1}}};
    for (const auto &k : keys) {
        int picture = -1;
        QCOMPARE(batteryTypeText(k.first, &picture), k.second.first);
        QCOMPARE(picture, k.second.second);
    }
    QCOMPARE(QString(batteryPicture(5)), QStringLiteral(":/icon_battery_black"));
    QCOMPARE(QString(batteryPicture(6)), QStringLiteral(":/icon_battery_none"));
    QCOMPARE(QString(batteryPicture(-1)), QStringLiteral(":/icon_battery_none"));
    QCOMPARE(QString(hudPicture(3)), QStringLiteral(":/icon_nc"));

    QCOMPARE(chargerStateText(9), QStringLiteral("Force 5.0V"));
    QCOMPARE(chargerStateText(-128), QStringLiteral("Unknown"));
    QCOMPARE(usbStateText(5), QStringLiteral("Configured"));
    QCOMPARE(usbStateText(6), QStringLiteral("Unknown"));
    QCOMPARE(chargerFlagText(0xFF), QStringLiteral("Active output ON"));
    QCOMPARE(chargerFlagText(0x02), QStringLiteral("Error"));
    QCOMPARE(chargerFlagText(0x05), QStringLiteral("Active idle"));
    QCOMPARE(chargerFlagText(0x04), QStringLiteral("Off"));
    QCOMPARE(modeText(8), QStringLiteral("Bailout"));
    QCOMPARE(modeText(9), QStringLiteral("<Unknown>"));

    QCOMPARE(packageLine(0), QStringLiteral("--"));
    QCOMPARE(packageLine(0x1A0B), QStringLiteral("Firmware version available : v1A.0B"));
    QCOMPARE(q44ImageLine(0x020500), QStringLiteral("Q44 version available : v2.5"));
    QCOMPARE(q44ImageLine(0x020501), QStringLiteral("Q44 version available : v2.5.1"));
    QCOMPARE(q44ImageLine(0), QStringLiteral("--"));
}

void TestQ44StatusBoxes::lapsedMessageHidesItsBox()
{
    Fixture f;
    f.in.availableVersion = 0x0123;
    for (const QString &frame : {id28(17, 0x0123), QString("17:0x700=0100000048263408"), id28(1, 0x0123),
                                 QString("1:55=00004B983A"), id28(4, 0x0123), QString("4:24=0050")})
        feed(f.store, frame);
    QVERIFY(snibBox(f.in, 0).visible);
    QVERIFY(tankBox(f.in, false).visible);
    QVERIFY(batteryBox(f.in).visible);
    QCOMPARE(f.store.findEntry(28, 17)->watchdog().interval(), CanMessageStore::kValidityMs);

    // The oxygen cell lapses: the pod still shows, now without a sensor.
    f.store.findEntry(0x700, 17)->onTimeout();
    QCOMPARE(snibBox(f.in, 0).text, QStringLiteral("PO2: Missing sensor"));
    // Its identity lapses: the box goes.
    f.store.findEntry(28, 17)->onTimeout();
    QVERIFY(!snibBox(f.in, 0).visible);
    // The cylinder message lapses: the tank goes and its label is reset.
    const_cast<CanMessage *>(f.store.oxygenTankMessage())->onTimeout();
    const Q44Box tank = tankBox(f.in, false);
    QVERIFY(!tank.visible);
    QCOMPARE(tank.text, QStringLiteral("Pressure: --"));
    // The battery keeps its charge line while its identity lapses, then goes with it.
    f.store.findEntry(28, 4)->onTimeout();
    QCOMPARE(batteryBox(f.in).text, QStringLiteral("Voltage: 0.0V<br>SoC: 80%"));
    f.store.storedMessage(24)->onTimeout();
    const Q44Box battery = batteryBox(f.in);
    QVERIFY(!battery.visible);
    QVERIFY(!battery.barVisible);
    // The backpack goes with its identity, whatever else is known.
    f.in.availableVersion = 0;
    QVERIFY(backpackBox(f.in, false).visible);
    f.store.findEntry(28, 1)->onTimeout();
    QVERIFY(!backpackBox(f.in, false).visible);
}

void TestQ44StatusBoxes::noCanObject()
{
    Q44PageInputs in;
    in.now = kNow;
    for (int id = 0; id < BoxCount; ++id) {
        const Q44Box b = build(BoxId(id), in);
        QVERIFY2(!b.visible, qPrintable(QString::number(id)));
        QVERIFY(!b.barVisible);
    }
    QCOMPARE(batteryBox(in).picture, 0);
}

void TestQ44StatusBoxes::randomFrames()
{
    // Every message the boxes read, from every node that sends it.
    const QList<QPair<uint32_t, QList<uint8_t>>> sources{
        {28, {1, 2, 3, 4, 8, 10, 17, 18, 43, 44, 0x33}}, {30, {1, 0x33}}, {0, {2}}, {4, {4}}, {7, {10}},
        {9, {1}}, {14, {1, 0x33}}, {16, {1}}, {24, {4}}, {55, {1}}, {57, {1}}, {59, {4}},
        {0x6E1, {8}}, {0x6E3, {8}}, {0x700, {17, 18}}, {0x705, {17, 18}}, {0x721, {44}}};
    QRandomGenerator rng(20261212);
    Fixture f;
    for (int round = 0; round < 3000; ++round) {
        for (const auto &s : sources)
            for (uint8_t node : s.second) {
                can_msg_t frame{};
                frame.id = 0x0C400000u | s.first << 8 | node;
                for (uint8_t &b : frame.data)
                    b = uint8_t(rng.bounded(256));
                // Bias some bytes to the edges of the tables.
                if (rng.bounded(4) == 0)
                    frame.data[rng.bounded(8)] = uint8_t(rng.bounded(2) ? 0xFF : 0x00);
                f.store.storeFrame(frame);
            }
        for (float *v : {&f.kavri.m_o2tank_max_pressure.value, &f.kavri.m_diltank_max_pressure.value,
                         &f.zvk2.m_o2tank_max_pressure.value, &f.kavri.m_o2tank_o2_fraction.value}) {
            uint32_t bits = rng.generate();
            std::memcpy(v, &bits, 4);
        }
        f.kavri.m_o2tank_max_pressure.valid = f.kavri.m_diltank_max_pressure.valid = 1;
        f.zvk2.m_o2tank_max_pressure.valid = f.kavri.m_o2tank_o2_fraction.valid = 1;
        f.kavri.m_service_date.set(rng.generate());
        f.in.availableVersion = uint16_t(rng.generate());
        f.in.metric = rng.bounded(2);
        f.in.now = rng.generate();
        for (int id = 0; id < BoxCount; ++id) {
            const Q44Box b = build(BoxId(id), f.in);
            QVERIFY(b.barMaximum >= 0);
            QVERIFY(b.barValue >= 0 && b.barValue <= b.barMaximum);
            QVERIFY(b.picture >= -1 && b.picture <= 5);
            QVERIFY(!b.visible || !b.text.isEmpty());
        }
    }
}

int main(int argc, char **argv)
{
    qputenv("TZ", "UTC");
    tzset();
    QCoreApplication app(argc, argv);
    TestQ44StatusBoxes t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_q44statusboxes.moc"
