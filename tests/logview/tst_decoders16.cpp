#include "logview/logentrydecode.h"
#include "support/testpaths.h"

#include <QtTest>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

// The 16-bit entry decoder over every id, its listed cases and classes, the date
// texts against Python's datetime, and the decode entry that routes to both decoders.
class TestDecoders16 : public QObject
{
    Q_OBJECT

private slots:
    void everyIdAndValue();
    void longestText();
    void namedIdsWithoutEntry();
    void nullBufferLeavesClassZero();
    void cases_data();
    void cases();
    void classesByIdRange();
    void podsDifferOnlyInTheirDigit();
    void datesAgreeWithPython();
    void decodeEntryRoutes_data();
    void decodeEntryRoutes();
    void decodeEntrySharesOneBuffer();
};

namespace {

std::string fallback(unsigned id, uint32_t value)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "Unknown event number %u (0x%04X) value %d (0x%08X)", id, id,
                  int32_t(value), value);
    return buf;
}

std::string decode16(uint16_t id, uint32_t value, int *cls)
{
    char buf[kLogEntry16TextSize];
    log_entry16_decode(buf, cls, id, value);
    return buf;
}

uint32_t bitsOf(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

// The id ranges that have entries.
bool hasEntry(unsigned id)
{
    return (id >= 0x0100 && id <= 0x0264) || (id >= 0x0267 && id <= 0x0275) || (id >= 0x5000 && id <= 0x504C)
        || (id >= 0x6000 && id <= 0x60B7) || (id >= 0x6400 && id <= 0x64C7) || (id >= 0x8000 && id <= 0x808D)
        || (id >= 0xE000 && id <= 0xE032);
}

} // namespace

void TestDecoders16::everyIdAndValue()
{
    std::vector<uint32_t> fixed = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF,
                                   0x3F800000, 0xBF800000, 0x7F800000, 0x7FC00000};
    std::mt19937 rng(20261212);
    std::vector<uint32_t> random(1000);
    for (uint32_t &v : random)
        v = rng();

    constexpr std::size_t kGuard = 64;
    char bounded[kLogEntry16TextSize + kGuard];
    char wide[4096];
    int neverFallback = 0;
    std::size_t longest = 0;

    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        // Ids with an entry meet every value; the others a sample of the random ones.
        std::vector<uint32_t> values = fixed;
        values.insert(values.end(), random.begin(), random.begin() + (hasEntry(id) ? 1000 : 16));
        int fallbacks = 0;
        for (uint32_t value : values) {
            int cls = -1;
            const std::size_t whole = log_entry16_format(wide, sizeof wide, &cls, uint16_t(id), value);
            QCOMPARE(std::strlen(wide), whole);
            longest = std::max(longest, whole);
            if (cls < 0 || cls > 7)
                QFAIL(qPrintable(QString("id 0x%1: class %2").arg(id, 4, 16, QChar('0')).arg(cls)));

            std::memset(bounded, 0x5A, sizeof bounded);
            int boundedCls = -1;
            log_entry16_decode(bounded, &boundedCls, uint16_t(id), value);
            for (std::size_t i = kLogEntry16TextSize; i < sizeof bounded; ++i)
                QCOMPARE(int(bounded[i]), 0x5A);
            QCOMPARE(QByteArray(bounded), QByteArray(wide));
            QCOMPARE(boundedCls, cls);

            if (wide == fallback(id, value)) {
                QCOMPARE(cls, 7);
                ++fallbacks;
            }
        }
        if (fallbacks != 0 && fallbacks != int(values.size()))
            QFAIL(qPrintable(QString("id 0x%1 falls back for some values only").arg(id, 4, 16, QChar('0'))));
        if (fallbacks == 0) {
            ++neverFallback;
            QVERIFY2(hasEntry(id), qPrintable(QString::number(id, 16)));
        }
    }
    QCOMPARE(neverFallback, 1026);
    QVERIFY(longest <= 765);
}

void TestDecoders16::longestText()
{
    const uint32_t value = ~((1u << 2) | (1u << 3) | (1u << 4) | (1u << 13) | (1u << 28));
    char buf[kLogEntry16TextSize];
    int cls = -1;
    log_entry16_decode(buf, &cls, 0x0108, value);
    QCOMPARE(std::strlen(buf), std::size_t(765));
    QCOMPARE(cls, 2);
    char wide[2048];
    QCOMPARE(log_entry16_format(wide, sizeof wide, &cls, 0x0108, value), std::size_t(765));
    QCOMPARE(QByteArray(wide), QByteArray(buf));
    // One more text anywhere would no longer fit the documented buffer.
    QCOMPARE(log_entry16_format(wide, 765, &cls, 0x0108, value), std::size_t(765));
    QCOMPARE(std::strlen(wide), std::size_t(764));
}

void TestDecoders16::namedIdsWithoutEntry()
{
    std::vector<unsigned> ids = {0x0265, 0x0266, 0x7000, 0x808E, 0xFFFF, 0x0000, 0x00FF};
    for (unsigned id = 0x60B8; id <= 0x60BF; ++id)
        ids.push_back(id);
    for (unsigned id = 0x64C8; id <= 0x64CF; ++id)
        ids.push_back(id);
    for (unsigned id = 0x7800; id <= 0x7840; ++id)
        ids.push_back(id);
    for (unsigned id : ids) {
        for (uint32_t value : {0u, 5u, 0xFFFFFFFFu}) {
            int cls = -1;
            QCOMPARE(decode16(uint16_t(id), value, &cls), fallback(id, value));
            QCOMPARE(cls, 7);
        }
    }
    int cls = -1;
    QCOMPARE(decode16(0x7800, 5, &cls), std::string("Unknown event number 30720 (0x7800) value 5 (0x00000005)"));
}

void TestDecoders16::nullBufferLeavesClassZero()
{
    for (unsigned id : {0x0004u, 0x0108u, 0x0109u, 0x01F6u, 0x7800u, 0x8075u, 0xFFFFu}) {
        int cls = 99;
        log_entry16_decode(nullptr, &cls, uint16_t(id), 0);
        QCOMPARE(cls, 0);
    }
    // A missing class pointer does not stop the text.
    char buf[kLogEntry16TextSize];
    log_entry16_decode(buf, nullptr, 0x0100, 7);
    QCOMPARE(QByteArray(buf), QByteArray("EVENT_START 7"));
}

void TestDecoders16::cases_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("cls");
    auto row = [](const char *name, uint id, uint value, const char *text, int cls) {
        QTest::newRow(name) << id << value << QByteArray(text) << cls;
    };
    const uint one = bitsOf(1.0f), minusOne = bitsOf(-1.0f);

    // General rule.
    row("signed -2", 0x0100, 0xFFFFFFFE, "EVENT_START -2", 3);
    row("unsigned", 0xE000, 0xFFFFFFFE, "XML version 4294967294", 3);
    row("float 1", 0x010B, one, "Loop temperature 1", 0);
    row("float -1", 0x010B, minusOne, "Loop temperature -1", 0);
    row("float 0.5 percent", 0x6010, bitsOf(0.5f), "SNIB 0 Hygro 0.5 %RH", 0);
    row("value twice", 0x0142, 0xFFFFFFFF, "Depth sensor W1 -1 (0xFFFFFFFF)", 3);
    row("value twice last", 0x504C, 16, "Stored depth sensor MANUF 16 (0x00000010)", 3);
    row("tab", 0x01EA, 5, "5\tLog file range", 3);
    row("hex short", 0x017B, 0xAB, "HUD reports GREEN LED turned ON 0xAB", 0);
    row("percent", 0x012F, 80, "Battery SoC energy 80%", 0);
    row("lower-case hex", 0xE016, 0xABCDEF01, "XML serial number 0xabcdef01", 3);
    row("xml date plain", 0xE008, 0xFFFFFFFF, "XML start date 4294967295", 3);
    row("xml record class 0", 0xE021, one, "XML depth 1", 0);
    row("tissue 16", 0x015F, one, "Deco Nitrogen Tissue-16 1", 0);
    row("buhlmann helium 16", 0x021C, one, "Deco Buhlmann Helium Tissue-16 1", 0);
    row("q44 tissue 16", 0x8039, one, "Qx Deco Helium Tissue-16 1", 0);
    row("feature list 10", 0x502D, 0x1F, "Feature list #10 0x1F", 3);
    row("tornib version 7", 0x022D, 0x01020304, "TORNIB#7 version number connected 0x01020304", 3);
    // Time rule.
    row("time not valid", 0x013C, 0xFFFFFFFF, "System clock value (UTC) 0xFFFFFFFF - <NOT VALID>", 0);
    row("time zero", 0x013C, 0, "System clock value (UTC) 0x00000000 - 2000-01-01 00:00:00", 0);
    row("time one day", 0x01B5, 86400, "Service date value (UTC) 0x00015180 - 2000-01-02 00:00:00", 3);
    row("time q44", 0x800A, 0, "Qx dive start (UTC) 0x00000000 - 2000-01-01 00:00:00", 0);
    // Pre-dive test and state entries.
    row("pdt progress", 0x0104, 2, "PreDiveTest (2) PDT_DISPLAY_ROM_RAM_FUSES", 1);
    row("pdt progress error", 0x0104, 0x00010002, "PreDiveTest (2) PDT_DISPLAY_ROM_RAM_FUSES : error (1) EC_TEST_PASSED", 2);
    row("pdt progress beyond", 0x0104, 0x005D0039, "PreDiveTest (57) UNKNOWN : error (93) UNKNOWN", 2);
    row("pdt progress step beyond", 0x0104, 57, "PreDiveTest (57) UNKNOWN", 1);
    row("pdt error", 0x0105, 0x005C0038, "PreDiveTest error (56) PDT_TEST_DONE : error (92) EC_TEST_LOGIC_OVERRUN", 2);
    row("pdt error no result", 0x0105, 0x00000001,
        "PreDiveTest error (1) PDT_SYSTEM_DATA_LOG_INTEGRITY_TEST : error (0) EC_TEST_TIMED_OUT", 2);
    row("system change", 0x0106, 0xFFFF0403, "System change (3->4) Ready to dive -> DIVE", 1);
    row("system change beyond", 0x0106, 0x0908, "System change (8->9) Bailout -> UNKNOWN", 1);
    row("state change bytes", 0x01B9, 0xFFFF0403, "System state change (3->4)", 1);
    // Solenoid activity.
    row("solenoid stopped", 0x0107, 0xFF000123, "Solenoid STOPED firing.", 0);
    row("solenoid fired", 0x0107, 0x000100FA, "Solenoid - Metabolic 0, fired 250 ms", 0);
    row("solenoid turned on", 0x0107, 0x000C0000, "Solenoid - Metabolic 0 and 1, turned on", 0);
    row("solenoid pair fired", 0x0107, 0x0009FFFF, "Solenoid - Calibration O2 and DIL, fired 65535 ms", 0);
    row("solenoid unknown", 0x0107, 0xFF0D01F4, "Solenoid (UNKNOWN) 13 fired 500 ms", 0);
    row("solenoid unknown b3 0", 0x0107, 0x000D01F4, "Solenoid (UNKNOWN) 13 fired 500 ms", 0);
    // Alarm words.
    row("inputs gas only", 0x0108, 0x02000000,
        "Alarm inputs 0x02000000; Gas OK; Not in Dive mode; PO2 is not OK; Predive NOT OK; "
        "PO2 Confidence bit #2 is cleared; PO2 Confidence bit #1 is cleared", 2);
    row("inputs gas last class", 0x0108, 0x0200201C,
        "Alarm inputs 0x0200201C; Gas OK; Not in Dive mode; PO2 is OK; Predive OK", 7);
    row("inputs confidence clear no class", 0x0108, 0x10002004, "Alarm inputs 0x10002004; Dive mode; PO2 is OK; Predive OK; "
        "PO2 Confidence bit #2 is cleared; PO2 Confidence bit #1 is cleared", 0);
    row("outputs zero", 0x0109, 0, "Alarm outputs 0x0000", 5);
    row("outputs high half only", 0x0109, 0xFFFF0000, "Alarm outputs 0x0000", 0);
    row("outputs bit 0 only", 0x0109, 1, "Alarm outputs 0x0001", 0);
    row("outputs no class", 0x0109, 0x0980, "Alarm outputs 0x0980; OC Icon flashed; OC Icon; Go Up icon", 0);
    row("outputs alarm", 0x0109, 0x8082, "Alarm outputs 0x8082; Alert icon; OC Icon flashed; HUD LED", 2);
    row("startup reset", 0x01AA, 0x121, "Startup reset 0x121 , Power-on, Low power", 3);
    row("startup reset b0 only", 0x01AA, 0x3F00, "Startup reset 0x3F00 ", 3);
    // Chosen texts.
    row("hud position", 0x0131, 2, "HUD position (2) Open-Circuit", 0);
    row("hud position unknown", 0x0131, 0xFFFFFFFF, "HUD position (-1) UNKNOWN", 0);
    row("permission green", 0x01B0, 0xFFFF, "Battery BSL permission 0xFFFF =  40m Standard (Green)", 3);
    row("permission zero", 0x01B0, 0, "Battery BSL permission 0x0000 =  40m Standard (Green)", 3);
    row("permission black", 0x01B0, 0x33CC, "Battery BSL permission 0x33CC =  Unlimited (Black)", 3);
    row("permission unknown", 0x01B0, 0x1FFFF, "Battery BSL permission 0x1FFFF =  <UNKNOWN>", 3);
    row("validation passed", 0x01F6, 0, "O2 sensor validation part result: Passed", 6);
    row("validation failed", 0x01F6, 7, "O2 sensor validation part result: Failed - buffer do not have enough points ", 2);
    row("validation 8", 0x01F6, 8, "O2 sensor validation part result: Unknown error code", 7);
    row("validation 9", 0x01F6, 9, "O2 sensor validation part result: Passed (pathological case)", 6);
    row("validation 10", 0x01F6, 10, "O2 sensor validation part result: Unknown error code", 7);
    // Lookups.
    row("flag text", 0x01BB, 0, "Flag (0): Dive started ", 1);
    row("flag text beyond", 0x01BB, 65, "Flag (65): UNKNOWN ", 1);
    row("primary state ok", 0x01C2, 0, "SD validation result 0 - Primary sensor OK", 0);
    row("primary state frozen", 0x01C2, 2, "SD validation result 2 - Primary sensor frozen", 1);
    row("primary state beyond", 0x01C2, 3, "SD validation result 3 - UNKNOWN", 1);
    row("compare match", 0x01CF, 0, "SD validation secondary result 0 - Both sensor match", 0);
    row("compare frozen", 0x01CF, 1, "SD validation secondary result 1 - Secondary sensor frozen", 1);
    row("confidence high", 0x01D0, 3, "PO2 confidence 3 - C3 - high confidence", 0);
    row("confidence none", 0x01D0, 0, "PO2 confidence 0 - C0 - no confidence", 1);
    row("reason high", 0x01D1, 0,
        "PO2 confidence reason 0 - Confidence is high because the sensors match and the primary sensor is valid", 0);
    row("reason beyond", 0x01D1, 12, "PO2 confidence reason 12 - UNKNOWN", 1);
    row("active sensor", 0x01D2, 6, "PO2 active sensor 6 - Use external SNIB-1", 0);
    row("active sensor beyond", 0x01D2, 7, "PO2 active sensor 7 - UNKNOWN", 0);
    row("deco model 0", 0x8062, 0, "Qx deco mode selected 0 : DCAP", 0);
    row("deco model 1", 0x8062, 1, "Qx deco mode selected 1 : Buhlmann", 0);
    row("deco model 2", 0x8062, 2, "Qx deco mode selected 2 : UNKNOWN", 0);
    row("dive mode", 0x8073, 2, "Qx deco dive mode 0x00000002 : CCR-KAVRI", 0);
    row("dive mode beyond", 0x8073, 6, "Qx deco dive mode 0x00000006 : UNKNOWN", 0);
    row("command last", 0x807B, 68, "Qx Flag (68): QX_SYSFLAG_KAVRI_SLEEP_MODE_ACTIVATED", 1);
    row("command beyond", 0x807B, 69, "Qx Flag (69): UNKNOWN", 1);
    // Scaled and packed values.
    row("soc voltage", 0x0130, 1000, "Battery SoC voltage 0.152344", 0);
    row("soc voltage signed", 0x0130, uint(-1000), "Battery SoC voltage -0.152344", 0);
    row("soc current", 0x013F, uint(-256), "SoC Curr -10.000", 0);
    row("soc temperature", 0x0140, 6400, "SoC Temp 25.0", 0);
    row("solenoid sum", 0x0191, 0x00640001, "Solenoid SUM result value flag 1, current 30 mA", 0);
    row("solenoid 3 high half", 0x0195, 0xFFFFFFFF, "Solenoid 3 result value flag 65535, current 19660.5 mA", 0);
    row("ambient threshold", 0x501D, 0xFFFF1234, "Display configuration ambient threshold for On=18 Off=52", 3);
    row("backlight pwm", 0x501E, 0x0A05, "Display configuration backlight PWM value for On=10 Off=5", 3);
    row("mil logic", 0x805F, 0xFF030201, "MIL logic Mgr=0x01, Po2=0x02, Inj=0x03", 1);
    // Header flag lists.
    row("display bits clear", 0x501C, 0, "Display configuration bits 0x00000000, Fahrenheit, Feet, Comma, Temperature", 3);
    row("display bits set", 0x501C, 0xF, "Display configuration bits 0x0000000F, Celsius, Meter, Point, HighResPo2", 3);
    row("display bits high", 0x501C, 0xF0, "Display configuration bits 0x000000F0, Fahrenheit, Feet, Comma, Temperature", 3);
    row("bootloader missing", 0x503F, 0xFFFFFFFF, "Bootloader 2 -- Is missing", 3);
    row("bootloader version", 0x503F, 0x00010002, "Bootloader 2 version 0x00010002", 3);
    row("user changed", 0x5041, bitsOf(0.3f), "Deco Buhlmann GF-low 0.3", 4);
    // Pods.
    row("snib 3 po2", 0x6003, one, "SNIB 3 PO2 1", 0);
    row("snib 3 co2", 0x60AB, one, "SNIB 3 CO2 gas 1 ppm", 0);
    row("snib 7 co2 temp", 0x60B7, minusOne, "SNIB 7 CO2 temp -1", 0);
    row("snib uuid", 0x6095, 0xABC, "SNIB 5 Solid UUID-MSB 0xABC", 3);
    row("snib raw signed", 0x6041, 0xFFFFFFFF, "SNIB 1 Solid Raw Status -1", 0);
    row("tornib fw", 0x648F, 7, "TORNIB 7 Solid fw-ver 7", 3);
    row("tornib depth", 0x64A2, one, "TORNIB 2 depth 1 msw", 0);
    row("tornib last", 0x64C7, one, "TORNIB 7 depth pressure 1 bar", 0);
    // Q44 flag lists and chosen texts.
    row("deco flags", 0x8074, 3, "Qx deco dive flags 0x00000003 , Force-OC , Force-CCR", 0);
    row("key up", 0x8075, 0x31000013, "Qx key event (0x31000013), Press, Release <Up>", 4);
    row("key other", 0x8075, 0x30000041, "Qx key event (0x30000041), Press, Release", 4);
    row("key high bits", 0xC8075 & 0xFFFF, 0xC1000000, "Qx key event (0xC1000000) <ESC>", 4);
    row("view dive off", 0x8076, 0x03000002, "Qx view event (0x03000002) Dive view 2 OFF", 3);
    row("view dive on", 0x8076, 0x03000502, "Qx view event (0x03000502) Dive view 2 ON", 3);
    row("view list", 0x8076, 0x01030201, "Qx view event (0x01030201) List 3,2,1", 3);
    row("view view", 0x8076, 0x02030201, "Qx view event (0x02030201) View 3,2,1", 3);
    row("view other", 0x8076, 0x00030201, "Qx view event (0x00030201) 0,3,2,1", 3);
    row("view other high", 0x8076, 0xFF030201, "Qx view event (0xFF030201) 255,3,2,1", 3);
    row("input1 run on", 0x808B, 0xC0, "Qx Alarm input1 0xC0, Status In OC (or bailout)Status Deco is active", 0);
    row("input1 tail", 0x808B, 0x780, "Qx Alarm input1 0x780Status Deco is activeSTM invalidPO2 confidence 2PO2 confidence 1", 0);
    row("input0 bit 31", 0x8084, 0x80000000, "Qx Alarm input0 0x80000000", 0);
    row("input0 ends", 0x8084, 0x40000001, "Qx Alarm input0 0x40000001, Alarm, Gasmix pO2 Very high alarm", 0);
    row("output ends", 0x8085, 0x20001, "Qx Alarm output 0x20001, Alarm, QX RED LED on", 0);
    row("output beyond", 0x8085, 0xFFFC0000, "Qx Alarm output 0xFFFC0000", 0);
    // Fallbacks inside and below the ranges.
    row("below 256", 0x0004, 1, "Unknown event number 4 (0x0004) value 1 (0x00000001)", 7);
    row("between events", 0x0265, 0x80000000, "Unknown event number 613 (0x0265) value -2147483648 (0x80000000)", 7);
    row("after q44", 0x808E, 0, "Unknown event number 32910 (0x808E) value 0 (0x00000000)", 7);
}

void TestDecoders16::cases()
{
    QFETCH(uint, id);
    QFETCH(uint, value);
    QFETCH(QByteArray, text);
    QFETCH(int, cls);
    int got = -1;
    QCOMPARE(QByteArray(decode16(uint16_t(id), value, &got).c_str()), text);
    QCOMPARE(got, cls);
}

void TestDecoders16::classesByIdRange()
{
    struct Range
    {
        unsigned lo, hi;
        int cls;
    };
    // Classes as the entry groups list them; every other id of a group has class 0.
    const Range ranges[] = {
        // G2 events: header, alarm and alert lists.
        {0x0100, 0x0103, 3}, {0x0135, 0x0139, 3}, {0x0141, 0x0149, 3}, {0x0175, 0x0175, 3},
        {0x01AA, 0x01AA, 3}, {0x01AF, 0x01B1, 3}, {0x01B5, 0x01B6, 3}, {0x01EA, 0x01F5, 3},
        {0x0223, 0x0224, 3}, {0x0226, 0x0232, 3},
        {0x0105, 0x0105, 2}, {0x017F, 0x017F, 2}, {0x0182, 0x0182, 2}, {0x01AD, 0x01AD, 2},
        {0x0106, 0x0106, 1}, {0x0134, 0x0134, 1}, {0x01B9, 0x01B9, 1}, {0x01BB, 0x01BB, 1},
        // G2 header: all header but the user-changed settings.
        {0x5000, 0x5040, 3}, {0x5041, 0x5046, 4}, {0x5047, 0x504C, 3},
        // Pods: firmware version and identity halves.
        {0x6088, 0x609F, 3}, {0x6488, 0x649F, 3},
        // Q44 unit.
        {0x8000, 0x8002, 3}, {0x8041, 0x8050, 3}, {0x8053, 0x805A, 3}, {0x8060, 0x8060, 3},
        {0x8076, 0x8076, 3}, {0x8086, 0x8086, 3}, {0x8089, 0x808A, 3}, {0x808C, 0x808D, 3},
        {0x8075, 0x8075, 4}, {0x805F, 0x805F, 1}, {0x807B, 0x807B, 1},
        // XML record: header fields.
        {0xE000, 0xE020, 3},
    };
    // Entries whose class follows the value; the case table covers them.
    const std::set<unsigned> byValue = {0x0104, 0x0108, 0x0109, 0x01C2, 0x01CF, 0x01D0, 0x01D1, 0x01F6};

    std::map<unsigned, int> expected;
    for (unsigned id = 0; id <= 0xFFFF; ++id)
        if (hasEntry(id) && !byValue.count(id))
            expected[id] = 0;
    for (const Range &r : ranges)
        for (unsigned id = r.lo; id <= r.hi; ++id) {
            QVERIFY(expected.count(id));
            expected[id] = r.cls;
        }
    QCOMPARE(expected.size(), std::size_t(1026 - byValue.size()));
    for (const auto &[id, cls] : expected) {
        for (uint32_t value : {1u, 0x3F800000u, 0xFFFFFFFFu}) {
            int got = -1;
            decode16(uint16_t(id), value, &got);
            if (got != cls)
                QFAIL(qPrintable(QString("id 0x%1 value 0x%2: class %3, expected %4")
                                     .arg(id, 4, 16, QChar('0')).arg(value, 8, 16, QChar('0')).arg(got).arg(cls)));
        }
    }
}

void TestDecoders16::podsDifferOnlyInTheirDigit()
{
    struct Group
    {
        unsigned base;
        int quantities;
        std::string kind;
    };
    for (const Group &g : {Group{0x6000, 23, "SNIB "}, Group{0x6400, 25, "TORNIB "}}) {
        std::set<std::string> podZeroTexts;
        for (int q = 0; q < g.quantities; ++q) {
            for (uint32_t value : {0x3F800000u, 0xFFFFFFFFu, 12345u}) {
                int cls0 = -1;
                const std::string zero = decode16(uint16_t(g.base + 8 * q), value, &cls0);
                QVERIFY2(zero.rfind(g.kind + "0 ", 0) == 0, zero.c_str());
                if (value == 12345u)
                    podZeroTexts.insert(zero);
                for (unsigned n = 1; n < 8; ++n) {
                    int cls = -1;
                    const std::string text = decode16(uint16_t(g.base + 8 * q + n), value, &cls);
                    std::string want = zero;
                    want[g.kind.size()] = char('0' + n);
                    QCOMPARE(QByteArray(text.c_str()), QByteArray(want.c_str()));
                    QCOMPARE(cls, cls0);
                }
            }
        }
        // Every quantity has a text of its own.
        QCOMPARE(int(podZeroTexts.size()), g.quantities);
    }
}

void TestDecoders16::datesAgreeWithPython()
{
    const unsigned timeIds[] = {0x013C, 0x01B4, 0x01B5, 0x01E8, 0x503E, 0x800A, 0x800B, 0x800D, 0x8051, 0x8055};
    std::vector<uint32_t> values = {0, 59, 86399, 86400, 951782400 - 946684800, 1200798847, 1200798848,
                                    0x80000000, 0xFFFFFFFE};
    std::mt19937 rng(7);
    while (values.size() < 3000)
        values.push_back(rng() % 0xFFFFFFFFu);

    QByteArray input;
    for (uint32_t v : values)
        input += QByteArray::number(v) + '\n';
    const QString script = QStringLiteral(
        "import sys, datetime\n"
        "base = datetime.datetime(2000, 1, 1)\n"
        "for line in sys.stdin:\n"
        "    t = base + datetime.timedelta(seconds=int(line))\n"
        "    print(t.strftime('%Y-%m-%d %H:%M:%S'))\n");
    QByteArray out, err;
    QCOMPARE(testsupport::runProcess(testsupport::python(), {"-c", script}, &out, &err, input), 0);
    const QList<QByteArray> dates = out.trimmed().split('\n');
    QCOMPARE(dates.size(), int(values.size()));

    char head[64];
    for (std::size_t i = 0; i < values.size(); ++i) {
        const unsigned id = timeIds[i % std::size(timeIds)];
        int cls = -1;
        const std::string text = decode16(uint16_t(id), values[i], &cls);
        std::snprintf(head, sizeof head, "(UTC) 0x%08X - ", values[i]);
        const std::string want = std::string(head) + dates[int(i)].constData();
        if (text.size() < want.size() || text.compare(text.size() - want.size(), want.size(), want) != 0)
            QFAIL(qPrintable(QString("id 0x%1: '%2' does not end in '%3'")
                                 .arg(id, 4, 16).arg(text.c_str(), want.c_str())));
    }
    int cls = -1;
    QCOMPARE(QByteArray(decode16(0x8055, 0xFFFFFFFF, &cls).c_str()),
             QByteArray("Qx Manufcature date (UTC) 0xFFFFFFFF - <NOT VALID>"));
    QCOMPARE(cls, 3);
}

void TestDecoders16::decodeEntryRoutes_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("cls");
    QTest::newRow("0x00FF is an event") << 0x00FFu << 0x12345678u
                                        << QByteArray("Unexpected last log event. Is this program up to date?") << 7;
    QTest::newRow("0x0100 is an entry") << 0x0100u << 0xFFFFFFFEu << QByteArray("EVENT_START -2") << 3;
    QTest::newRow("0x10005 is event 5") << 0x10005u << 6u
                                        << QByteArray("System status change: Sensor 1 passed in water validation ") << 5;
    QTest::newRow("value low byte only") << 0x0004u << 0x1234u << QByteArray("Battery SoC = 52%") << 0;
    QTest::newRow("high id bits dropped") << 0xFFFF0100u << 7u << QByteArray("EVENT_START 7") << 3;
    QTest::newRow("entry keeps whole value") << 0x0141u << 0x12345678u
                                             << QByteArray("Depth sensor valid flag 305419896") << 3;
}

void TestDecoders16::decodeEntryRoutes()
{
    QFETCH(uint, id);
    QFETCH(uint, value);
    QFETCH(QByteArray, text);
    QFETCH(int, cls);
    int got = -1;
    QCOMPARE(QByteArray(log_entry_decode(id, value, &got)), text);
    QCOMPARE(got, cls);
}

void TestDecoders16::decodeEntrySharesOneBuffer()
{
    int cls = -1;
    const char *first = log_entry_decode(0x0108, ~((1u << 2) | (1u << 3) | (1u << 4) | (1u << 13) | (1u << 28)), &cls);
    QCOMPARE(std::strlen(first), std::size_t(765));
    const char *second = log_entry_decode(0x0003, 0, &cls);
    QCOMPARE(first, second);
    QCOMPARE(QByteArray(first), QByteArray("Dive stopped"));
    QCOMPARE(cls, 1);
}

QTEST_GUILESS_MAIN(TestDecoders16)
#include "tst_decoders16.moc"
