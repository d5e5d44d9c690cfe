#include "logview/logentrydecode.h"

#include <QtTest>

#include <cstring>
#include <set>
#include <string>

// The 8-bit event decoder over every (code, value) pair, then its listed cases.
class TestDecoders8 : public QObject
{
    Q_OBJECT

private slots:
    void everyCodeAndValue();
    void nullBufferLeavesClassZero();
    void cases_data();
    void cases();
    void argumentsTakeTheirLowByte();
    void cutTextReportsItsWholeLength();
};

namespace {

std::string unknownText(unsigned code, unsigned value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "Unknown event number %u value %u", code, value);
    return buf;
}

} // namespace

void TestDecoders8::everyCodeAndValue()
{
    const std::set<int> classes = {0, 1, 2, 4, 5, 7};
    std::set<unsigned> unknownCodes;
    std::size_t longest = 0;
    unsigned longestCode = 0, longestValue = 0;

    // The decoder gets exactly its documented buffer; the guard bytes behind it show
    // any write past the end.
    constexpr std::size_t kGuard = 64;
    char bounded[kLogEvent8TextSize + kGuard];
    char wide[2048];

    for (unsigned code = 0; code < 256; ++code) {
        int unknownValues = 0;
        for (unsigned value = 0; value < 256; ++value) {
            int cls = -1;
            const std::size_t whole = log_event8_format(wide, sizeof wide, &cls, code, value);
            QCOMPARE(std::strlen(wide), whole);
            if (whole > longest) {
                longest = whole;
                longestCode = code;
                longestValue = value;
            }
            if (!classes.count(cls))
                QFAIL(qPrintable(QString("code 0x%1 value %2: class %3").arg(code, 2, 16, QChar('0')).arg(value).arg(cls)));

            std::memset(bounded, 0x5A, sizeof bounded);
            int boundedCls = -1;
            log_event8_decode(bounded, &boundedCls, code, value);
            for (std::size_t i = kLogEvent8TextSize; i < sizeof bounded; ++i)
                QCOMPARE(int(bounded[i]), 0x5A);
            // Never cut: the bounded text is the whole text.
            QCOMPARE(QByteArray(bounded), QByteArray(wide));
            QCOMPARE(boundedCls, cls);

            if (wide == unknownText(code, value)) {
                QCOMPARE(cls, 7);
                ++unknownValues;
            }
        }
        QVERIFY2(unknownValues == 0 || unknownValues == 256, qPrintable(QString::number(code, 16)));
        if (unknownValues == 256)
            unknownCodes.insert(code);
    }

    std::set<unsigned> expectedUnknown;
    for (unsigned c = 0x2E; c <= 0x3F; ++c)
        expectedUnknown.insert(c);
    for (unsigned c = 0x5D; c <= 0x7F; ++c)
        expectedUnknown.insert(c);
    QCOMPARE(expectedUnknown.size(), std::size_t(53));
    QVERIFY(unknownCodes == expectedUnknown);

    QCOMPARE(longest, std::size_t(312));
    QCOMPARE(longestCode, 0xDFu);
    QCOMPARE(longestValue, 0xFFu);
}

void TestDecoders8::nullBufferLeavesClassZero()
{
    for (unsigned code : {0x00u, 0x2Eu, 0x52u, 0xDDu, 0xE0u, 0xEEu, 0xFFu}) {
        for (unsigned value : {0u, 1u, 0xFFu}) {
            int cls = 99;
            log_event8_decode(nullptr, &cls, code, value);
            QCOMPARE(cls, 0);
        }
    }
    // A missing class pointer does not stop the text.
    char buf[kLogEvent8TextSize];
    log_event8_decode(buf, nullptr, 0x03, 0);
    QCOMPARE(QByteArray(buf), QByteArray("Dive stopped"));
}

void TestDecoders8::cases_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("cls");

    auto row = [](const char *name, uint code, uint value, const char *text, int cls) {
        QTest::newRow(name) << code << value << QByteArray(text) << cls;
    };
    // Enumerated entries: label and chosen text run together; other values fall back.
    row("mouthpiece no circuit", 0x00, 2, "Mouthpiece position: No Circuit", 2);
    row("mouthpiece unknown", 0x00, 200, "Mouthpiece position: Unknown error code", 7);
    row("vibrator blank before colon", 0x02, 0, "Vibrator is :Off", 0);
    row("status change trailing blank", 0x05, 6, "System status change: Sensor 1 passed in water validation ", 5);
    row("status change last listed", 0x05, 36,
        "System status change: The HUD has entered dive mode without completing predive due to a bootstrap reset ", 2);
    row("status change other", 0x05, 37, "System status change: Unknown system status change ", 7);
    row("missing cpu other keeps 2", 0x52, 9, "The display thinks a CPU is missing from the network: UNKNOWN", 2);
    row("prebreathe other keeps 0", 0x5A, 6, "Prebreathe status has changed : unknown", 0);
    row("stats zeroed nonzero", 0x44, 7, "Sensor stats zeroed in: po2comp_Reset()", 0);
    row("deco permitted nonzero", 0x53, 200, "Decompression diving is permitted", 0);
    row("deco enabled nonzero", 0x54, 1, "Decompression has been enabled", 0);
    row("validation pathological", 0x1C, 9, "O2 sensor validation result: Passed (pathological case)", 5);
    row("validation 8 unlisted", 0x1C, 8, "O2 sensor validation result: Unknown error code", 7);
    row("damping other", 0x40, 4, "Vdot O2 damping set to: an unknown value", 7);
    row("damping set", 0x40, 3, "Vdot O2 damping set to: very high", 4);
    row("tissue test typo", 0xB6, 6, "Tissue tension test: Unkwon error", 7);
    row("eeprom shares text", 0xD3, 7, "EEPROM corrupt: The first copy of the HUD factory parameters is corrupted", 2);
    row("eeprom first", 0xD3, 1, "EEPROM corrupt: The first copy of the HUD factory parameters is corrupted", 2);
    row("eeprom 6 like 0", 0xD3, 6, "EEPROM corrupt: Both copies of the HUD factory parameters are corrupted", 2);
    row("eeprom last", 0xD3, 21, "EEPROM corrupt: The backpack unexpected power up parameters is corrupted", 2);
    row("eeprom other", 0xD3, 22, "EEPROM corrupt: Unknown error", 7);
    row("display test unknown", 0x9C, 2, "Display datalogger test: Unknown", 7);
    // Whole texts by value.
    row("brownout backpack", 0xE4, 0x84, "Backpack took a brownout reset", 2);
    row("brownout odd", 0xE4, 0x85, "Unknown CPU took a brownout reset", 2);
    row("watchdog hud", 0xE5, 128, "HUD took a watchdog reset", 2);
    row("test initiated 2", 0xFC, 2, "Unknown test initiated", 7);
    row("test initiated 39", 0xFC, 39, "Version test request", 0);
    row("test initiated 1", 0xFC, 1, "ROM RAM test initiated", 0);
    // Fixed texts ignore the value.
    row("dive stopped", 0x03, 77, "Dive stopped", 1);
    row("last event", 0xFF, 0, "Unexpected last log event. Is this program up to date?", 7);
    row("last event any value", 0xFF, 0xAB, "Unexpected last log event. Is this program up to date?", 7);
    // Measurements.
    row("soc percent", 0x04, 55, "Battery SoC = 55%", 0);
    row("po2 hundredths", 0x06, 7, "PO2 Sensor #1 value = 0.07 Bar", 0);
    row("depth halves", 0x08, 3, "Depth = 1.5 m", 0);
    row("ascent signed", 0x0A, 0xFE, "Ascent rate = -1 m / min", 0);
    row("ascent most negative", 0x0A, 0x80, "Ascent rate = -64 m / min", 0);
    row("ascent last negative", 0x0A, 0xFF, "Ascent rate = -0.5 m / min", 0);
    row("time to fly times 8", 0x17, 10, "Time to fly = 80 mins", 0);
    row("cumulative otu", 0x2D, 3, "The cumulative OTU value = 192", 0);
    row("cumulative otu max", 0x2D, 255, "The cumulative OTU value = 16320", 0);
    row("water temperature low", 0x27, 0, "Water temperature = -4 degC", 0);
    row("water temperature high", 0x27, 255, "Water temperature = 59.75 degC", 0);
    row("battery voltage low", 0x2A, 0, "The battery voltage = 2.500", 0);
    row("battery voltage 200", 0x2A, 200, "The battery voltage = 3.900", 0);
    row("smbus class 2", 0x43, 9, "Display discarded a message at the SMBUS level. Msg command = : 9", 2);
    row("helium class 5", 0x55, 35, "Percent of helium in the mix 35", 5);
    row("cylinder tenths", 0x8D, 30, "O2 cylinder size set to 3 liters", 4);
    row("percent sign", 0xBF, 21, "Diluent assumed FO2 during o2 cal: 21 %", 0);
    row("offset signed", 0xCC, 0x80, "Offset from hyperoxic linearity test = -128", 0);
    row("validation offset signed", 0xCF, 0xFF, "Offset from validation test = -1", 0);
    row("current times 3", 0xD4, 100, "Solenoid #1 current consumption (mA) = 300", 0);
    row("input 4 hex only", 0xE1, 0xAB, "Alarm input 4 changed. Value is in hex: AB", 2);
    row("network reset hex", 0xFD, 0x0F, "Network reset. Third byte = 0xF", 2);
    row("adc times 8", 0xF7, 255, "ADC readings from sensor #1 = 2040", 0);
    row("sd sixteenths", 0xF3, 3, "Standard deviation of PO2 sensor 1 during sensor comparison was 0.1875", 0);
    // Entries built in code.
    row("solenoid 2 for 3 ticks", 0x11, 0x0D, "O2 Solenoid #2 fired for 3 ticks", 0);
    row("solenoid dil for 63 ticks", 0x11, 0xFF, "Diluent Calibration Solenoid fired for 63 ticks", 0);
    row("weeks left", 0x48, 127, "Weeks left until service required = 127", 0);
    row("weeks past 128", 0x48, 0x80, "Weeks past service date = 128", 0);
    row("weeks past 129", 0x48, 0x81, "Weeks past service date = 127", 0);
    row("weeks past 255", 0x48, 0xFF, "Weeks past service date = 1", 0);
    row("deprecated parameter", 0x87, 9, "Depreciated parameter set (135:9)", 0);
    row("unknown first", 0x2E, 5, "Unknown event number 46 value 5", 7);
    row("unknown last", 0x7F, 0, "Unknown event number 127 value 0", 7);
    // Bit fields.
    row("input 0 1C", 0xDD, 0x1C, "Alarm input 0 changed. Value is in hex: 1C; Predive was successfully completed", 0);
    row("input 0 zero", 0xDD, 0,
        "Alarm input 0 changed. Value is in hex: 0; Predive has not successfully completed; "
        "PO2 Confidence bit #2 is cleared; PO2 Confidence bit #1 is cleared", 2);
    row("input 1 po2 ok", 0xDE, 0x21, "Alarm input 1 changed. Value is in hex: 21; Mouthpiece OC; PO2 is OK", 0);
    row("input 1 zero", 0xDE, 0, "Alarm input 1 changed. Value is in hex: 0; PO2 is not OK", 2);
    row("input 2 no class", 0xDF, 0x3C,
        "Alarm input 2 changed. Value is in hex: 3C; Maximum working depth exceeded OR Maximum TTS exceeded; "
        "Diver is below ceiling; Diver is at the ceiling; Diver is above ceiling", 0);
    row("input 3 bit 0 then clear bit 1", 0xE0, 1,
        "Alarm input 3 changed. Value is in hex: 1; Unknown bit 0; Inadequate gas reserves; Not in Dive mode", 2);
    row("input 3 bit 0 last", 0xE0, 3,
        "Alarm input 3 changed. Value is in hex: 3; Unknown bit 0; Adequate gas reserves; Not in Dive mode", 7);
    row("input 3 two", 0xE0, 2, "Alarm input 3 changed. Value is in hex: 2; Adequate gas reserves; Not in Dive mode", 0);
    row("output high zero", 0xE2, 0, "Alarm most significant byte output changed. Value is in hex: 0", 5);
    row("output high 81", 0xE2, 0x81,
        "Alarm most significant byte output changed. Value is in hex: 81; OC Icon lit; HUD LED on", 2);
    row("output high 09", 0xE2, 0x09,
        "Alarm most significant byte output changed. Value is in hex: 9; OC Icon lit; Go Up icon lit", 0);
    row("output low 18", 0xEE, 0x18,
        "Alarm least significant byte output changed. Value is in hex: 18; Alt HUD vibrator; Alt Audio alarm", 0);
    row("output low 1", 0xEE, 1, "Alarm least significant byte output changed. Value is in hex: 1", 0);
    row("output low zero", 0xEE, 0, "Alarm least significant byte output changed. Value is in hex: 0", 5);
    row("output low top down", 0xEE, 0x82,
        "Alarm least significant byte output changed. Value is in hex: 82; OC Icon flashed; Alert icon lit", 2);
    // The step item names come from the pre-dive test vocabulary.
    row("not to dive 2", 0xBE, 2, "User told not to dive because test 2 failed: Display ROM/RAM/Fuses", 2);
    row("not to dive 0", 0xBE, 0, "User told not to dive because test 0 failed: unknown", 2);
    row("not to dive 55", 0xBE, 55, "User told not to dive because test 55 failed: Service Interval", 2);
    row("not to dive 56", 0xBE, 56, "User told not to dive because test 56 failed: unknown", 2);
}

void TestDecoders8::cases()
{
    QFETCH(uint, code);
    QFETCH(uint, value);
    QFETCH(QByteArray, text);
    QFETCH(int, cls);
    char buf[kLogEvent8TextSize];
    int got = -1;
    log_event8_decode(buf, &got, code, value);
    QCOMPARE(QByteArray(buf), text);
    QCOMPARE(got, cls);
}

void TestDecoders8::argumentsTakeTheirLowByte()
{
    char a[kLogEvent8TextSize], b[kLogEvent8TextSize];
    int ca = -1, cb = -1;
    log_event8_decode(a, &ca, 0x104, 0x1FF);
    log_event8_decode(b, &cb, 0x04, 0xFF);
    QCOMPARE(QByteArray(a), QByteArray("Battery SoC = 255%"));
    QCOMPARE(QByteArray(a), QByteArray(b));
    QCOMPARE(ca, cb);
}

void TestDecoders8::cutTextReportsItsWholeLength()
{
    // The bounded writer stops at the size it is given and still reports the whole
    // length, which is how the exhaustive walk above knows nothing was cut.
    char buf[16];
    std::memset(buf, 0x5A, sizeof buf);
    int cls = -1;
    const std::size_t whole = log_event8_format(buf, 10, &cls, 0xDF, 0xFF);
    QCOMPARE(whole, std::size_t(312));
    QCOMPARE(QByteArray(buf), QByteArray("Alarm inp"));
    for (std::size_t i = 10; i < sizeof buf; ++i)
        QCOMPARE(int(buf[i]), 0x5A);
    QCOMPARE(cls, 2);
    QCOMPARE(log_event8_format(buf, 0, &cls, 0x03, 0), std::size_t(0));
    QCOMPARE(cls, 0);
}

QTEST_GUILESS_MAIN(TestDecoders8)
#include "tst_decoders8.moc"
