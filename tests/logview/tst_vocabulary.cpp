#include "logview/logvocabulary.h"

#include "support/testpaths.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cstring>

using Lookup = const char *(*)(uint32_t);
Q_DECLARE_METATYPE(Lookup)

namespace {

// Negative numbers reach the unsigned lookups as huge ones.
uint32_t neg(int v) { return static_cast<uint32_t>(v); }

// First and last id of every range of every value rendering, each with two values: a
// small one (0x00000ABC) that tells the hex widths apart and a large one (0xC0490FDB,
// the single-precision bits of -pi) that tells signed, unsigned, float and the bit
// fields apart. Expected texts come from Python's own printf-style formatting.
struct ValueCase {
    uint16_t id;
    const char *small;
    const char *large;
};
const ValueCase kEveryRange[] = {
    {0x0100, "2748", "-1068953637"},  // 1
    {0x0103, "2748", "-1068953637"},  // 1
    {0x0104, "2748", "4059"},  // 6
    {0x0105, "2748", "4059"},  // 6
    {0x0107, "2748", "4059"},  // 6
    {0x0109, "0x0ABC", "0x0FDB"},  // 7
    {0x010A, "2748", "-1068953637"},  // 1
    {0x010B, "3.85077e-42", "-3.14159"},  // 3
    {0x0112, "3.85077e-42", "-3.14159"},  // 3
    {0x0113, "2748", "-1068953637"},  // 1
    {0x0114, "3.85077e-42", "-3.14159"},  // 3
    {0x012E, "3.85077e-42", "-3.14159"},  // 3
    {0x012F, "2748", "-1068953637"},  // 1
    {0x0130, "0.418641", "-162848"},  // 12
    {0x0131, "2748", "-1068953637"},  // 1
    {0x0132, "3.85077e-42", "-3.14159"},  // 3
    {0x0133, "3.85077e-42", "-3.14159"},  // 3
    {0x0134, "2748", "-1068953637"},  // 1
    {0x0135, "2748", "-1068953637"},  // 1
    {0x013A, "2748", "-1068953637"},  // 1
    {0x013B, "2748", "-1068953637"},  // 1
    {0x013D, "2748", "-1068953637"},  // 1
    {0x013E, "2748", "-1068953637"},  // 1
    {0x013F, "107.344", "-4.1756e+07"},  // 12
    {0x0140, "10.7344", "-4.1756e+06"},  // 12
    {0x0141, "2748", "3226013659"},  // 2
    {0x014A, "2748", "3226013659"},  // 2
    {0x014B, "3.85077e-42", "-3.14159"},  // 3
    {0x016F, "3.85077e-42", "-3.14159"},  // 3
    {0x0170, "2748", "3226013659"},  // 2
    {0x0171, "3.85077e-42", "-3.14159"},  // 3
    {0x0172, "2748", "-1068953637"},  // 1
    {0x0173, "3.85077e-42", "-3.14159"},  // 3
    {0x0175, "2748", "-1068953637"},  // 1
    {0x0176, "3.85077e-42", "-3.14159"},  // 3
    {0x017A, "3.85077e-42", "-3.14159"},  // 3
    {0x017B, "0xABC", "0xC0490FDB"},  // 4
    {0x0183, "0xABC", "0xC0490FDB"},  // 4
    {0x0184, "3.85077e-42", "-3.14159"},  // 3
    {0x018C, "3.85077e-42", "-3.14159"},  // 3
    {0x018D, "2748", "-1068953637"},  // 1
    {0x018E, "2748", "-1068953637"},  // 1
    {0x018F, "3.85077e-42", "-3.14159"},  // 3
    {0x0190, "3.85077e-42", "-3.14159"},  // 3
    {0x0191, "0", "14767.5"},  // 12
    {0x0195, "0", "14767.5"},  // 12
    {0x0196, "3.85077e-42", "-3.14159"},  // 3
    {0x0199, "3.85077e-42", "-3.14159"},  // 3
    {0x019A, "2748", "3226013659"},  // 2
    {0x019B, "3.85077e-42", "-3.14159"},  // 3
    {0x019E, "3.85077e-42", "-3.14159"},  // 3
    {0x019F, "2748", "3226013659"},  // 2
    {0x01A0, "3.85077e-42", "-3.14159"},  // 3
    {0x01A3, "3.85077e-42", "-3.14159"},  // 3
    {0x01A4, "2748", "-1068953637"},  // 1
    {0x01A5, "3.85077e-42", "-3.14159"},  // 3
    {0x01A9, "3.85077e-42", "-3.14159"},  // 3
    {0x01AA, "0xABC ", "0xC0490FDB "},  // 8
    {0x01AB, "2748", "-1068953637"},  // 1
    {0x01AE, "2748", "-1068953637"},  // 1
    {0x01AF, "0x0ABC", "0xC0490FDB"},  // 5
    {0x01B0, "0x0ABC", "0xC0490FDB"},  // 5
    {0x01B1, "3.85077e-42", "-3.14159"},  // 3
    {0x01B2, "3.85077e-42", "-3.14159"},  // 3
    {0x01B3, "0xABC", "0xC0490FDB"},  // 4
    {0x01B6, "3.85077e-42", "-3.14159"},  // 3
    {0x01B8, "3.85077e-42", "-3.14159"},  // 3
    {0x01B9, "10", "15"},  // 9
    {0x01BA, "2748", "-1068953637"},  // 1
    {0x01BB, "2748", "-1068953637"},  // 1
    {0x01BC, "3.85077e-42", "-3.14159"},  // 3
    {0x01C1, "3.85077e-42", "-3.14159"},  // 3
    {0x01C2, "2748", "-1068953637"},  // 1
    {0x01C9, "2748", "-1068953637"},  // 1
    {0x01CA, "3.85077e-42", "-3.14159"},  // 3
    {0x01CC, "3.85077e-42", "-3.14159"},  // 3
    {0x01CD, "2748", "-1068953637"},  // 1
    {0x01D5, "2748", "-1068953637"},  // 1
    {0x01D6, "3.85077e-42", "-3.14159"},  // 3
    {0x01DC, "3.85077e-42", "-3.14159"},  // 3
    {0x01DD, "2748", "-1068953637"},  // 1
    {0x01DE, "3.85077e-42", "-3.14159"},  // 3
    {0x01E0, "3.85077e-42", "-3.14159"},  // 3
    {0x01E1, "2748", "-1068953637"},  // 1
    {0x01E3, "2748", "-1068953637"},  // 1
    {0x01E4, "3.85077e-42", "-3.14159"},  // 3
    {0x01E7, "3.85077e-42", "-3.14159"},  // 3
    {0x01E9, "3.85077e-42", "-3.14159"},  // 3
    {0x01EA, "2748", "3226013659"},  // 2
    {0x01ED, "2748", "3226013659"},  // 2
    {0x01F6, "2748", "-1068953637"},  // 1
    {0x01F7, "2748", "-1068953637"},  // 1
    {0x01F8, "3.85077e-42", "-3.14159"},  // 3
    {0x021C, "3.85077e-42", "-3.14159"},  // 3
    {0x021D, "2748", "-1068953637"},  // 1
    {0x021E, "3.85077e-42", "-3.14159"},  // 3
    {0x021F, "2748", "-1068953637"},  // 1
    {0x0220, "3.85077e-42", "-3.14159"},  // 3
    {0x0222, "3.85077e-42", "-3.14159"},  // 3
    {0x0225, "3.85077e-42", "-3.14159"},  // 3
    {0x0238, "3.85077e-42", "-3.14159"},  // 3
    {0x023B, "3.85077e-42", "-3.14159"},  // 3
    {0x0241, "3.85077e-42", "-3.14159"},  // 3
    {0x0244, "3.85077e-42", "-3.14159"},  // 3
    {0x0245, "2748", "-1068953637"},  // 1
    {0x0247, "2748", "-1068953637"},  // 1
    {0x0248, "3.85077e-42", "-3.14159"},  // 3
    {0x0249, "3.85077e-42", "-3.14159"},  // 3
    {0x024B, "2748", "-1068953637"},  // 1
    {0x024C, "3.85077e-42", "-3.14159"},  // 3
    {0x024D, "3.85077e-42", "-3.14159"},  // 3
    {0x024F, "2748", "-1068953637"},  // 1
    {0x0250, "3.85077e-42", "-3.14159"},  // 3
    {0x0251, "3.85077e-42", "-3.14159"},  // 3
    {0x0253, "2748", "-1068953637"},  // 1
    {0x0254, "3.85077e-42", "-3.14159"},  // 3
    {0x0259, "3.85077e-42", "-3.14159"},  // 3
    {0x025A, "2748", "3226013659"},  // 2
    {0x025B, "3.85077e-42", "-3.14159"},  // 3
    {0x0263, "3.85077e-42", "-3.14159"},  // 3
    {0x0264, "2748", "-1068953637"},  // 1
    {0x5000, "2748", "-1068953637"},  // 1
    {0x5001, "0x0ABC", "0xC0490FDB"},  // 5
    {0x5002, "0x0ABC", "0xC0490FDB"},  // 5
    {0x5003, "2748", "-1068953637"},  // 1
    {0x5004, "3.85077e-42", "-3.14159"},  // 3
    {0x5005, "3.85077e-42", "-3.14159"},  // 3
    {0x5006, "2748", "-1068953637"},  // 1
    {0x5007, "3.85077e-42", "-3.14159"},  // 3
    {0x501B, "3.85077e-42", "-3.14159"},  // 3
    {0x501F, "3.85077e-42", "-3.14159"},  // 3
    {0x5023, "3.85077e-42", "-3.14159"},  // 3
    {0x5024, "0xABC", "0xC0490FDB"},  // 4
    {0x502E, "0xABC", "0xC0490FDB"},  // 4
    {0x502F, "2748", "-1068953637"},  // 1
    {0x5030, "3.85077e-42", "-3.14159"},  // 3
    {0x5031, "2748", "-1068953637"},  // 1
    {0x5032, "2748", "-1068953637"},  // 1
    {0x5033, "3.85077e-42", "-3.14159"},  // 3
    {0x5038, "2748", "-1068953637"},  // 1
    {0x503B, "2748", "-1068953637"},  // 1
    {0x5040, "2748", "-1068953637"},  // 1
    {0x5041, "3.85077e-42", "-3.14159"},  // 3
    {0x5046, "3.85077e-42", "-3.14159"},  // 3
    {0x5049, "2748", "-1068953637"},  // 1
    {0x504C, "2748", "-1068953637"},  // 1
    {0x6000, "3.85077e-42", "-3.14159"},  // 3
    {0x603F, "3.85077e-42", "-3.14159"},  // 3
    {0x6040, "2748", "-1068953637"},  // 1
    {0x606F, "2748", "-1068953637"},  // 1
    {0x6070, "3.85077e-42", "-3.14159"},  // 3
    {0x6077, "3.85077e-42", "-3.14159"},  // 3
    {0x6078, "2748", "-1068953637"},  // 1
    {0x6087, "2748", "-1068953637"},  // 1
    {0x6088, "2748", "3226013659"},  // 2
    {0x609F, "2748", "3226013659"},  // 2
    {0x60A0, "3.85077e-42", "-3.14159"},  // 3
    {0x60B7, "3.85077e-42", "-3.14159"},  // 3
    {0x6400, "3.85077e-42", "-3.14159"},  // 3
    {0x643F, "3.85077e-42", "-3.14159"},  // 3
    {0x6440, "2748", "-1068953637"},  // 1
    {0x646F, "2748", "-1068953637"},  // 1
    {0x6470, "3.85077e-42", "-3.14159"},  // 3
    {0x6477, "3.85077e-42", "-3.14159"},  // 3
    {0x6478, "2748", "-1068953637"},  // 1
    {0x6487, "2748", "-1068953637"},  // 1
    {0x6488, "2748", "3226013659"},  // 2
    {0x649F, "2748", "3226013659"},  // 2
    {0x64A0, "3.85077e-42", "-3.14159"},  // 3
    {0x64C7, "3.85077e-42", "-3.14159"},  // 3
    {0x8000, "2748", "3226013659"},  // 2
    {0x8003, "3.85077e-42", "-3.14159"},  // 3
    {0x8006, "3.85077e-42", "-3.14159"},  // 3
    {0x8007, "2748", "-1068953637"},  // 1
    {0x8008, "3.85077e-42", "-3.14159"},  // 3
    {0x8009, "3.85077e-42", "-3.14159"},  // 3
    {0x800C, "3.85077e-42", "-3.14159"},  // 3
    {0x800E, "3.85077e-42", "-3.14159"},  // 3
    {0x8013, "3.85077e-42", "-3.14159"},  // 3
    {0x8014, "2748", "-1068953637"},  // 1
    {0x8015, "3.85077e-42", "-3.14159"},  // 3
    {0x8040, "3.85077e-42", "-3.14159"},  // 3
    {0x8041, "2748", "3226013659"},  // 2
    {0x8052, "3.85077e-42", "-3.14159"},  // 3
    {0x805B, "3.85077e-42", "-3.14159"},  // 3
    {0x805E, "3.85077e-42", "-3.14159"},  // 3
    {0x805F, "0x000ABC", "0xC0490FDB"},  // 10
    {0x8061, "2748", "-1068953637"},  // 1
    {0x8062, "2748", "-1068953637"},  // 1
    {0x8063, "3.85077e-42", "-3.14159"},  // 3
    {0x8064, "3.85077e-42", "-3.14159"},  // 3
    {0x8065, "2748", "-1068953637"},  // 1
    {0x8066, "3.85077e-42", "-3.14159"},  // 3
    {0x8070, "3.85077e-42", "-3.14159"},  // 3
    {0x8071, "2748", "-1068953637"},  // 1
    {0x8072, "3.85077e-42", "-3.14159"},  // 3
    {0x8077, "3.85077e-42", "-3.14159"},  // 3
    {0x807A, "3.85077e-42", "-3.14159"},  // 3
    {0x807B, "2748", "-1068953637"},  // 1
    {0x807C, "3.85077e-42", "-3.14159"},  // 3
    {0x807F, "3.85077e-42", "-3.14159"},  // 3
    {0x8080, "2748", "-1068953637"},  // 1
    {0x8083, "2748", "-1068953637"},  // 1
    {0x8084, "0xABC", "0xC0490FDB"},  // 4
    {0x8085, "0xABC", "0xC0490FDB"},  // 4
    {0x8087, "2748", "-1068953637"},  // 1
    {0x8088, "3.85077e-42", "-3.14159"},  // 3
    {0x808A, "2748", "-1068953637"},  // 1
    {0xE000, "2748", "3226013659"},  // 2
    {0xE001, "2748", "3226013659"},  // 2
    {0xE002, "3.85077e-42", "-3.14159"},  // 3
    {0xE003, "3.85077e-42", "-3.14159"},  // 3
    {0xE004, "2748", "3226013659"},  // 2
    {0xE005, "2748", "3226013659"},  // 2
    {0xE006, "3.85077e-42", "-3.14159"},  // 3
    {0xE007, "2748", "3226013659"},  // 2
    {0xE008, "2748", "3226013659"},  // 2
    {0xE009, "2748", "-1068953637"},  // 1
    {0xE00A, "3.85077e-42", "-3.14159"},  // 3
    {0xE00B, "3.85077e-42", "-3.14159"},  // 3
    {0xE00C, "2748", "3226013659"},  // 2
    {0xE00D, "3.85077e-42", "-3.14159"},  // 3
    {0xE00E, "2748", "3226013659"},  // 2
    {0xE00F, "2748", "-1068953637"},  // 1
    {0xE010, "3.85077e-42", "-3.14159"},  // 3
    {0xE011, "2748", "3226013659"},  // 2
    {0xE012, "2748", "3226013659"},  // 2
    {0xE013, "2748", "-1068953637"},  // 1
    {0xE014, "3.85077e-42", "-3.14159"},  // 3
    {0xE015, "3.85077e-42", "-3.14159"},  // 3
    {0xE016, "0x00000abc", "0xc0490fdb"},  // 11
    {0xE017, "2748", "3226013659"},  // 2
    {0xE019, "2748", "3226013659"},  // 2
    {0xE01A, "2748", "-1068953637"},  // 1
    {0xE01B, "2748", "3226013659"},  // 2
    {0xE01C, "3.85077e-42", "-3.14159"},  // 3
    {0xE01D, "3.85077e-42", "-3.14159"},  // 3
    {0xE01E, "2748", "-1068953637"},  // 1
    {0xE01F, "2748", "-1068953637"},  // 1
    {0xE020, "2748", "3226013659"},  // 2
    {0xE021, "3.85077e-42", "-3.14159"},  // 3
    {0xE022, "3.85077e-42", "-3.14159"},  // 3
    {0xE023, "2748", "3226013659"},  // 2
    {0xE024, "3.85077e-42", "-3.14159"},  // 3
    {0xE026, "3.85077e-42", "-3.14159"},  // 3
    {0xE027, "2748", "3226013659"},  // 2
    {0xE029, "2748", "3226013659"},  // 2
    {0xE02A, "3.85077e-42", "-3.14159"},  // 3
    {0xE02B, "2748", "3226013659"},  // 2
    {0xE02E, "2748", "3226013659"},  // 2
    {0xE02F, "3.85077e-42", "-3.14159"},  // 3
    {0xE032, "3.85077e-42", "-3.14159"},  // 3
};

} // namespace

class TestVocabulary : public QObject
{
    Q_OBJECT

private slots:
    void predive_data();
    void predive();
    void itemNamesWrapAtEightBits();
    void indexTables_data();
    void indexTables();
    void indexTableTexts();
    void valueTextEveryRange();
    void valueTextEdgeCases_data();
    void valueTextEdgeCases();
    void valueTextStaysInItsBuffer();
    void timeTextFixedPoints();
    void timeTextAgainstPython();
    void secondsTextHonoursTheBufferSize();
};

void TestVocabulary::predive_data()
{
    QTest::addColumn<Lookup>("lookup");
    QTest::addColumn<uint32_t>("number");
    QTest::addColumn<QString>("expected");
    auto row = [](const char *tag, Lookup f, uint32_t n, const char *text) {
        QTest::newRow(tag) << f << n << QString::fromLatin1(text);
    };
    row("step 0", log_pdt_step_name, 0, "Startup");
    row("step 11 unassigned is empty", log_pdt_step_name, 11, "");
    row("step 15", log_pdt_step_name, 15, "Firmware version compatibility");
    row("step 32 shares 10's text", log_pdt_step_name, 32, "Bluetooth test");
    row("step 56", log_pdt_step_name, 56, "Done");
    row("step 57", log_pdt_step_name, 57, "---");
    row("step -1", log_pdt_step_name, neg(-1), "---");
    row("id 0", log_pdt_id_name, 0, "PDT_INIT");
    row("id 11", log_pdt_id_name, 11, "SPARE");
    row("id 15 kept typo", log_pdt_id_name, 15, "PDT_FIRMWARE_VERSION_COMPABILITY");
    row("id 40 kept typo", log_pdt_id_name, 40, "PDT_DECOMPRESSION_STATUS_VARIFICATION");
    row("id 56", log_pdt_id_name, 56, "PDT_TEST_DONE");
    row("id 57", log_pdt_id_name, 57, "UNKNOWN");
    row("id -1", log_pdt_id_name, neg(-1), "UNKNOWN");
    row("result 0", log_pdt_result_text, 0, "Timeout");
    row("result 1", log_pdt_result_text, 1, "Passed");
    row("result 5 kept grammar", log_pdt_result_text, 5, "Fuses is bad");
    row("result 20 reserved", log_pdt_result_text, 20, "Error");
    row("result 57", log_pdt_result_text, 57, "Insufficient SoC");
    row("result 92", log_pdt_result_text, 92, "Test logic overrun");
    row("result 93", log_pdt_result_text, 93, "Error");
    row("result -1", log_pdt_result_text, neg(-1), "Error");
    row("ec 0", log_ec_id_name, 0, "EC_TEST_TIMED_OUT");
    row("ec 20 reserved keeps its id", log_ec_id_name, 20, "EC_HPSPARE1_PSU_FAILED_ON");
    row("ec 78 counts down", log_ec_id_name, 78, "EC_FUTURE_CALIBRATION3_EC3");
    row("ec 92", log_ec_id_name, 92, "EC_TEST_LOGIC_OVERRUN");
    row("ec 93", log_ec_id_name, 93, "UNKNOWN");
    row("ec -1", log_ec_id_name, neg(-1), "UNKNOWN");
    row("item 1", log_pdt_item_name, 1, "System Data Log Integrity Test");
    row("item 40 kept typo", log_pdt_item_name, 40, "Decompression Status Verifi cation");
    row("item 55", log_pdt_item_name, 55, "Service Interval");
}

void TestVocabulary::predive()
{
    QFETCH(Lookup, lookup);
    QFETCH(uint32_t, number);
    QFETCH(QString, expected);
    const char *text = lookup(number);
    QVERIFY(text);
    QCOMPARE(QString::fromLatin1(text), expected);
}

// The item number is 8-bit: it wraps, and item 0 must not slip in as 255 + 1.
void TestVocabulary::itemNamesWrapAtEightBits()
{
    for (uint32_t item : {0u, 56u, 255u, 256u, neg(-1)})
        QCOMPARE(QString(log_pdt_item_name(item)), QString("unknown"));
    QCOMPARE(QString(log_pdt_item_name(257)), QString("System Data Log Integrity Test"));
    QCOMPARE(log_pdt_item_name(256 + 55), log_pdt_item_name(55));
    // 55 items, of which the steps without a long name (10, 11-13, 19, 21, 23, 28, 32, 33,
    // 36, 37, 39, 41, 42, 46, 47, 51, 52) read "unknown".
    int named = 0;
    for (uint32_t i = 0; i < 256; ++i)
        named += std::strcmp(log_pdt_item_name(i), "unknown") != 0;
    QCOMPARE(named, 55 - 19);
}

void TestVocabulary::indexTables_data()
{
    QTest::addColumn<Lookup>("lookup");
    QTest::addColumn<uint32_t>("last");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("lastText");
    auto row = [](const char *tag, Lookup f, uint32_t last, const char *a, const char *z) {
        QTest::newRow(tag) << f << last << QString::fromLatin1(a) << QString::fromLatin1(z);
    };
    row("severity", log_severity_name, 7, "OK", "UNKNOWN");
    row("dive state", log_dive_state_name, 8, "Boot", "Bailout");
    row("system event", log_system_event_text, 64, "Dive started", "Switch to HP port 2");
    row("command event", log_command_event_text, 68, "Alarm start",
        "QX_SYSFLAG_KAVRI_SLEEP_MODE_ACTIVATED");
    row("primary sensor", log_primary_sensor_state, 2, "Primary sensor OK", "Primary sensor frozen");
    row("sensor compare", log_sensor_compare_text, 3, "Both sensor match",
        "Sensor 2 is reading considerable higher than sensor 1");
    row("confidence reason", log_confidence_reason, 11,
        "Confidence is high because the sensors match and the primary sensor is valid",
        "Confidence is none because both the primary sensor is lost and the secondary sensor is "
        "frozen");
    row("selection rule", log_sensor_selection_text, 6, "Use sensor #1", "Use external SNIB-1");
    row("confidence class", log_confidence_class, 3, "C0 - no confidence", "C3 - high confidence");
    row("deco model", log_deco_model_name, 1, "DCAP", "Buhlmann");
    row("dive mode", log_dive_mode_name, 5, "OC", "Freediver");
}

void TestVocabulary::indexTables()
{
    QFETCH(Lookup, lookup);
    QFETCH(uint32_t, last);
    QFETCH(QString, first);
    QFETCH(QString, lastText);
    QCOMPARE(QString(lookup(0)), first);
    QCOMPARE(QString(lookup(last)), lastText);
    // Every entry up to the end has a text of its own; past the end and -1 read "UNKNOWN".
    QSet<QString> seen;
    for (uint32_t i = 0; i <= last; ++i) {
        const QString t = lookup(i);
        QVERIFY2(!t.isEmpty(), qPrintable(QString::number(i)));
        seen.insert(t);
    }
    QCOMPARE(uint32_t(seen.size()), last + 1);
    QVERIFY(lookup == log_severity_name || !seen.contains("UNKNOWN"));
    QCOMPARE(QString(lookup(last + 1)), QString("UNKNOWN"));
    QCOMPARE(QString(lookup(neg(-1))), QString("UNKNOWN"));
}

void TestVocabulary::indexTableTexts()
{
    // The dive state is 8-bit.
    QCOMPARE(QString(log_dive_state_name(260)), QString("DIVE"));
    QCOMPARE(QString(log_dive_state_name(256 + 9)), QString("UNKNOWN"));
    QCOMPARE(QString(log_severity_name(4)), QString("USERCHANGED"));
    // Texts are the units' own, spelling included.
    QCOMPARE(QString(log_system_event_text(22)), QString("Check gas vale on test - ERROR"));
    QCOMPARE(QString(log_system_event_text(41)),
             QString("Missing decompression information in previus redbox file"));
    QCOMPARE(QString(log_system_event_text(54)), QString("ZVK save recoverd values to config"));
    QCOMPARE(QString(log_command_event_text(27)), QString("USER canceled tissue command."));
    QCOMPARE(QString(log_sensor_selection_text(3)), QString("Use the mean of 1.6 bar and sensor #2"));
}

void TestVocabulary::valueTextEveryRange()
{
    int checked = 0;
    for (const ValueCase &c : kEveryRange) {
        const QByteArray tag = "id 0x" + QByteArray::number(c.id, 16);
        QVERIFY2(QByteArray(log_entry_value_text(c.id, 0x00000ABCu)) == c.small, tag);
        QVERIFY2(QByteArray(log_entry_value_text(c.id, 0xC0490FDBu)) == c.large, tag);
        ++checked;
    }
    QCOMPARE(checked, int(sizeof kEveryRange / sizeof kEveryRange[0]));
}

void TestVocabulary::valueTextEdgeCases_data()
{
    QTest::addColumn<uint32_t>("id");
    QTest::addColumn<uint32_t>("value");
    QTest::addColumn<QByteArray>("expected");
    auto row = [](const char *tag, uint32_t id, uint32_t value, const char *text) {
        QTest::newRow(tag) << id << value << QByteArray(text);
    };
    row("low 16 bits unsigned", 0x0104, 0xFFFFFFFFu, "65535");
    row("signed", 0x0100, 0xFFFFFFFFu, "-1");
    row("unsigned", 0x0141, 0xFFFFFFFFu, "4294967295");
    row("float one", 0x6000, 0x3F800000u, "1");
    row("float minus one", 0x6000, 0xBF800000u, "-1");
    row("trailing blank", 0x01AA, 0x7u, "0x07 ");
    row("lower-case hex", 0xE016, 0xDEADBEEFu, "0xdeadbeef");
    row("8-bit event id", 0x0000, 0x12u, "0x00000012");
    row("0x00FF", 0x00FF, 0x12u, "0x00000012");
    row("first id past the entries", 0x0276, 0x12u, "0x00000012");
    row("named but no rendering", 0x7000, 0x12u, "0x00000012");
    row("0xFFFF", 0xFFFF, 0xFFFFFFFFu, "0xFFFFFFFF");
    row("high bits of the id ignored", 0x10104, 0xFFFFFFFFu, "65535");
    row("scaled 0x0130 0x000003E8u", 0x0130, 0x000003E8u, "0.152344");
    row("scaled 0x0130 0xFFFFFC18u", 0x0130, 0xFFFFFC18u, "-0.152344");
    row("scaled 0x013F 0x00000100u", 0x013F, 0x00000100u, "10");
    row("scaled 0x0140 0xFFFFFF00u", 0x0140, 0xFFFFFF00u, "-1");
    row("scaled 0x0191 0x00640000u", 0x0191, 0x00640000u, "30");
    row("scaled 0x0191 0xFFFF0000u", 0x0191, 0xFFFF0000u, "19660.5");
}

void TestVocabulary::valueTextEdgeCases()
{
    QFETCH(uint32_t, id);
    QFETCH(uint32_t, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray(log_entry_value_text(id, value)), expected);
}

// Each call overwrites the one buffer.
void TestVocabulary::valueTextStaysInItsBuffer()
{
    const char *a = log_entry_value_text(0x0100, 1);
    const char *b = log_entry_value_text(0x0141, 2);
    QVERIFY(a == b);
    QCOMPARE(QByteArray(a), QByteArray("2"));
    QCOMPARE(QByteArray(log_entry_value_text(0x6000, 0xFF7FFFFFu)), QByteArray("-3.40282e+38"));
}

void TestVocabulary::timeTextFixedPoints()
{
    QCOMPARE(QByteArray(log_time_text_checked(0)), QByteArray("2000-01-01 00:00:00"));
    QCOMPARE(QByteArray(log_time_text_checked(86400)), QByteArray("2000-01-02 00:00:00"));
    QCOMPARE(QByteArray(log_time_text_checked(0xFFFFFFFFu)), QByteArray("<NOT VALID>"));
    // Unchecked, the invalid marker is still a true date; so is everything past 2038.
    QCOMPARE(QByteArray(log_time_text(0xFFFFFFFFu)), QByteArray("2136-02-07 06:28:15"));
    QCOMPARE(QByteArray(log_time_text(1200798847)), QByteArray("2038-01-19 03:14:07"));
    QCOMPARE(QByteArray(log_time_text(1200798848)), QByteArray("2038-01-19 03:14:08"));
    // One shared buffer, overwritten by the next call.
    const char *a = log_time_text(0);
    QVERIFY(a == log_time_text(86400));
    QCOMPARE(QByteArray(a), QByteArray("2000-01-02 00:00:00"));

    const qint64 now = QDateTime::currentSecsSinceEpoch() - 946684800;
    QVERIFY(qAbs(qint64(log_seconds_now()) - now) <= 2);
}

void TestVocabulary::timeTextAgainstPython()
{
    QRandomGenerator rng(20000101);
    QVector<uint32_t> secs{0, 59, 60, 3599, 86399, 86400, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    while (secs.size() < 10000)
        secs.append(rng.generate());
    QByteArray input;
    for (uint32_t s : secs)
        input += QByteArray::number(s) + '\n';
    QByteArray out, err;
    QCOMPARE(testsupport::runPython("logview/vocab_oracle.py", {"time"}, &out, &err, input), 0);
    const QList<QByteArray> lines = out.split('\n');
    QVERIFY2(lines.size() >= secs.size(), err.constData());
    for (int i = 0; i < secs.size(); ++i)
        QVERIFY2(QByteArray(log_time_text(secs[i])) == lines[i],
                 qPrintable(QString("%1: %2").arg(secs[i]).arg(QString(lines[i]))));
}

void TestVocabulary::secondsTextHonoursTheBufferSize()
{
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    QVERIFY(log_seconds_text(86400, buf, 11) == buf);
    QCOMPARE(QByteArray(buf), QByteArray("2000-01-02"));
    QCOMPARE(buf[11], '#');
    std::memset(buf, '#', sizeof buf);
    log_seconds_text(0, buf, 0);
    QCOMPARE(buf[0], '#');
    QVERIFY(log_seconds_text(0, nullptr, 20) == nullptr);
    log_seconds_text(0, buf, 20);
    QCOMPARE(QByteArray(buf), QByteArray("2000-01-01 00:00:00"));
}

QTEST_APPLESS_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"
