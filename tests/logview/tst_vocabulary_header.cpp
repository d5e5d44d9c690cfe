#include "logview/logvocabulary.h"

#include "support/testpaths.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

class TestVocabularyHeader : public QObject
{
    Q_OBJECT

private slots:
    void everyFieldAtItsOffset_data();
    void everyFieldAtItsOffset();
    void wrongMarkerOnlyClearsTheFlag_data();
    void wrongMarkerOnlyClearsTheFlag();
    void goldenReport();
    void reportEdgeLines();
};

namespace {

using Field = std::function<double(const DiveHeader &)>;

uint32_t bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Decoded fields by the names the oracle uses; tensions compare as their bit patterns.
struct NamedField {
    const char *name;
    bool extended;
    Field get;
};
#define F(name, ext) {#name, ext, [](const DiveHeader &h) { return double(h.name); }}
#define T(arr, i) {#arr "_" #i, false, [](const DiveHeader &h) { return double(bits(h.arr[i])); }}
const NamedField kFields[] = {
    F(powered_up_time, false), F(param_version, false), F(dive_started, false),
    F(dive_start_time, false), F(start_o2_pressure, false), F(start_dil_pressure, false),
    F(start_po2_sensor1, false), F(start_po2_sensor2, false), F(start_sensor1_mv, false),
    F(start_sensor2_mv, false), F(mouthpiece_position, false), F(oxygen_percent, false),
    F(sw_version, false), F(serial_number, false), F(build_number, false),
    F(header_written_time, false),
    F(max_working_depth, true), F(service_time, true), F(o2_full_scale, true),
    F(dil_full_scale, true), F(backlight_brightness, true), F(backlight_turn_on, true),
    F(metric_units, true), F(comma_decimal, true), F(o2_cylinder_volume, true),
    F(dil_cylinder_volume, true), F(rmv, true), F(vdoto2_damping, true), F(highres_po2, true),
    F(max_tts, true), F(battery_serial, true), F(setpoint0, true), F(setpoint1, true),
    F(redbox_log_number, true), F(days_since_learn_cycle, true), F(patch_number, true),
    F(surface_interval, true), F(surface_pressure, true),
    F(helium_percent, false), F(nitrogen_percent, false), F(battery_soc, false),
    F(battery_mv, false), F(battery_cycles, false), F(cumulative_otu, false),
    T(n2_tension, 0), T(n2_tension, 1), T(n2_tension, 2), T(n2_tension, 3), T(n2_tension, 4),
    T(n2_tension, 5), T(n2_tension, 6), T(n2_tension, 7), T(n2_tension, 8),
    T(he_tension, 0), T(he_tension, 1), T(he_tension, 2), T(he_tension, 3), T(he_tension, 4),
    T(he_tension, 5), T(he_tension, 6), T(he_tension, 7), T(he_tension, 8),
    F(deco_flags, false),
};
#undef F
#undef T

// Asks the struct-based oracle for a packed header; fills raw and the expected fields.
bool packed(const QJsonObject &request, QByteArray *raw, QJsonObject *expected)
{
    QByteArray out, err;
    if (testsupport::runPython("logview/vocab_oracle.py", {"header"}, &out, &err,
                               QJsonDocument(request).toJson()) != 0) {
        qWarning() << err;
        return false;
    }
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    *raw = QByteArray::fromHex(o.value("raw").toString().toLatin1());
    *expected = o.value("fields").toObject();
    return raw->size() == DIVE_HEADER_RAW_SIZE;
}

// A record whose decoded part holds a sentinel, to show what the decoder leaves alone.
std::unique_ptr<DiveHeader> sentinelRecord(const QByteArray &raw)
{
    auto h = std::make_unique<DiveHeader>();
    std::memset(h.get(), 0xA5, sizeof *h);
    std::memcpy(h->raw, raw.constData(), DIVE_HEADER_RAW_SIZE);
    return h;
}

QByteArray report(const DiveHeader &h, int *result = nullptr)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    const int r = dive_header_print(f, &h);
    fclose(f);
    if (result)
        *result = r;
    QByteArray text(buf, int(len));
    free(buf);
    return text;
}

} // namespace

void TestVocabularyHeader::everyFieldAtItsOffset_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("version 43 decodes the extended block") << 43;
    QTest::newRow("version 42 leaves it alone") << 42;
    QTest::newRow("version 200") << 200;
}

// Byte i of the raw header is 7i+3 mod 256, so every field holds a value of its own and a
// field read from a neighbour's offset shows.
void TestVocabularyHeader::everyFieldAtItsOffset()
{
    QFETCH(int, version);
    QByteArray raw;
    QJsonObject expected;
    QVERIFY(packed(QJsonObject{{"fill", "distinct"},
                               {"fields", QJsonObject{{"marker0", 0xFFFF}, {"marker1", 0}, {"sw_version", version}}}},
                   &raw, &expected));
    auto h = sentinelRecord(raw);
    const auto pristine = sentinelRecord(raw);
    QVERIFY(dive_header_decode(h.get()) == h.get());
    QCOMPARE(int(h->valid), 1);
    QVERIFY(std::memcmp(h->raw, raw.constData(), DIVE_HEADER_RAW_SIZE) == 0);
    for (const NamedField &f : kFields) {
        const double got = f.get(*h);
        if (f.extended && version <= 42) {
            QVERIFY2(got == f.get(*pristine), f.name);
            continue;
        }
        QVERIFY2(expected.contains(f.name), f.name);
        const double want = expected.value(f.name).toDouble();
        QVERIFY2(want == got, qPrintable(QString("%1: %2 != %3").arg(f.name).arg(got, 0, 'g', 17).arg(want, 0, 'g', 17)));
    }
}

void TestVocabularyHeader::wrongMarkerOnlyClearsTheFlag_data()
{
    QTest::addColumn<int>("marker0");
    QTest::addColumn<int>("marker1");
    QTest::newRow("FF FF 00 01") << 0xFFFF << 0x0100;
    QTest::newRow("FE FF 00 00") << 0xFFFE << 0;
    QTest::newRow("00 00 00 00") << 0 << 0;
}

void TestVocabularyHeader::wrongMarkerOnlyClearsTheFlag()
{
    QFETCH(int, marker0);
    QFETCH(int, marker1);
    QByteArray raw;
    QJsonObject expected;
    QVERIFY(packed(QJsonObject{{"fill", "distinct"},
                               {"fields", QJsonObject{{"marker0", marker0}, {"marker1", marker1}}}},
                   &raw, &expected));
    auto h = sentinelRecord(raw);
    auto pristine = sentinelRecord(raw);
    dive_header_decode(h.get());
    QCOMPARE(int(h->valid), 0);
    // Still reported, field by field, under the invalid line.
    QVERIFY(report(*h).startsWith("Header is NOT valid\nPowered up at"));
    h->valid = pristine->valid;
    QVERIFY(std::memcmp(h.get(), pristine.get(), sizeof *h) == 0);
}

// A crafted version-43 header and its whole report, line by line.
void TestVocabularyHeader::goldenReport()
{
    const QJsonObject fields{
        {"marker0", 0xFFFF}, {"marker1", 0}, {"powered_up_time", 0}, {"param_version", 7},
        {"dive_started", 1}, {"dive_start_time", 0x1B6B0B00}, {"start_o2_pressure", 2005},
        {"start_dil_pressure", 1987}, {"start_po2_sensor1", 121}, {"start_po2_sensor2", 98},
        {"start_sensor1_mv", 45}, {"start_sensor2_mv", 47}, {"mouthpiece_position", 1},
        {"oxygen_percent", 21}, {"sw_version", 43}, {"serial_number", 0x1A2B},
        {"build_number", 0x3C4}, {"header_written_time", 86400}, {"max_working_depth", 1005},
        {"service_time", 1200798848.0}, {"o2_full_scale", 3000}, {"dil_full_scale", 2320},
        {"backlight_brightness", 5}, {"backlight_turn_on", 3}, {"metric_units", 1},
        {"comma_decimal", 0}, {"o2_cylinder_volume", 30}, {"dil_cylinder_volume", 31},
        {"rmv", 20}, {"vdoto2_damping", 4}, {"highres_po2", 2}, {"max_tts", 90},
        {"battery_serial", 0xBEEF}, {"setpoint0", 70}, {"setpoint1", 130},
        {"redbox_log_number", 1234}, {"days_since_learn_cycle", 12}, {"patch_number", 0x1F},
        {"surface_interval", 4294967295.0}, {"surface_pressure", 1013}, {"helium_percent", 35},
        {"nitrogen_percent", 44}, {"battery_soc", 88}, {"battery_mv", 8123},
        {"battery_cycles", 321}, {"cumulative_otu", 456}, {"n2_tension_0", 0.75},
        {"n2_tension_8", 1.5}, {"he_tension_0", 0.125}, {"he_tension_8", -2.0625},
        {"deco_flags", 0x0B}};
    QByteArray raw;
    QJsonObject expected;
    QVERIFY(packed(QJsonObject{{"fill", "zero"}, {"fields", fields}}, &raw, &expected));
    DiveHeader h{};
    std::memcpy(h.raw, raw.constData(), DIVE_HEADER_RAW_SIZE);
    dive_header_decode(&h);
    int result = 0;
    const QByteArray text = report(h, &result);
    QCOMPARE(result, 1);

    const QByteArray golden =
        "Header is valid\n"
        "Powered up at              : 2000-01-01 00:00:00\n"
        "Version numbers of params  : 7\n"
        "Software version           : 43\n"
        "Serial number of rig       : 1A2B\n"
        "Software Build Number      : 3C4\n"
        "Software Patch Number      : 1F\n"
        "Header was written at      : 2000-01-02 00:00:00\n"
        "Dive was started           : \n"
        "If applic. dive started at : 2014-07-30 01:46:40\n"
        "Starting O2 Pressure(Bar)  : 200.5\n"
        "Starting Dil Pressure(Bar) : 198.7\n"
        "Starting PO2 Sensor 1 (Bar): 1.21\n"
        "Starting PO2 Sensor 2 (Bar): 0.98\n"
        "Starting PO2 Sensor 1 (mV) : 45\n"
        "Starting PO2 Sensor 2 (mV) : 47\n"
        "Mouthpiece Position        : Closed Circuit (1)\n"
        "Oxygen percentage          : 21\n"
        "Helium percentage          : 35\n"
        "Nitrogen percentage        : 44\n"
        "Battery SoC (%)            : 88\n"
        "Battery millivoltage       : 8123\n"
        "Battery cycles             : 321\n"
        "Cumulative OTUs            : 456\n"
        "Nitrogen tension 1         : 0.7500\n"
        "Nitrogen tension 2         : 0.0000\n"
        "Nitrogen tension 3         : 0.0000\n"
        "Nitrogen tension 4         : 0.0000\n"
        "Nitrogen tension 5         : 0.0000\n"
        "Nitrogen tension 6         : 0.0000\n"
        "Nitrogen tension 7         : 0.0000\n"
        "Nitrogen tension 8         : 0.0000\n"
        "Nitrogen tension 9         : 1.5000\n"
        "Helium tension 1           : 0.1250\n"
        "Helium tension 2           : 0.0000\n"
        "Helium tension 3           : 0.0000\n"
        "Helium tension 4           : 0.0000\n"
        "Helium tension 5           : 0.0000\n"
        "Helium tension 6           : 0.0000\n"
        "Helium tension 7           : 0.0000\n"
        "Helium tension 8           : 0.0000\n"
        "Helium tension 9           : -2.0625\n"
        "Version 43 et seq params   : \n"
        "Max working depth (m)      : 100.5\n"
        "Service date and time      : 2038-01-19 03:14:08\n"
        "O2 cylinder full scale     : 300.0 bar\n"
        "Diluent cylinder full scale: 232.0 bar\n"
        "Backlight brightness level : 5\n"
        "Backlight turn on level    : 3\n"
        "Use metric units           : Yes\n"
        "Use commas as decimal point: No\n"
        "Oxygen cylinder volume (dl): 30\n"
        "Diluent cylinder volume(dl): 31\n"
        "RMV (l/min)                : 20\n"
        "VdotO2 damping             : 4\n"
        "Display high res PO2       : Yes\n"
        "Battery serial number      : BEEF\n"
        "Setpoint 0                 : 70\n"
        "Setpoint 1                 : 130\n"
        "Redbox log number          : 1234\n"
        "Days since learn cycle     : 12\n"
        "Surface interval (sec)     : -1\n"
        "Surface pressure (mbar)    : 1013\n"
        "Maximum allowed TTS (min)  : 90\n"
        "Decompression diving       : Permitted\n"
        "Diver selected deco        : Yes\n"
        "Diver confirmed helium     : No\n"
        "Maxdepth offset value      : 1\n"
        "\n";
    const QList<QByteArray> got = text.split('\n');
    const QList<QByteArray> want = golden.split('\n');
    for (int i = 0; i < qMin(got.size(), want.size()); ++i)
        QCOMPARE(got[i], want[i]);
    QCOMPARE(got.size(), want.size());
}

// The lines whose wording depends on a value: invalid header, unset times, the unknown
// mouthpiece position, deco flags off, and no extended block up to version 42.
void TestVocabularyHeader::reportEdgeLines()
{
    QByteArray raw;
    QJsonObject expected;
    QVERIFY(packed(QJsonObject{{"fill", "zero"},
                               {"fields", QJsonObject{{"marker0", 0xFFFF}, {"marker1", 0},
                                                      {"powered_up_time", 4294967295.0},
                                                      {"dive_started", 0},
                                                      {"mouthpiece_position", 3},
                                                      {"sw_version", 42},
                                                      {"deco_flags", 0xF6}}}},
                   &raw, &expected));
    DiveHeader h{};
    std::memcpy(h.raw, raw.constData(), DIVE_HEADER_RAW_SIZE);
    dive_header_decode(&h);
    QByteArray text = report(h);
    QVERIFY(text.startsWith("Header is valid\nPowered up at              : <NOT VALID>\n"));
    QVERIFY(text.contains("\nDive was never started     : \nIf applic. dive started at : 2000-01-01 00:00:00\n"));
    QVERIFY(text.contains("\nMouthpiece Position        : Unknown (3)\n"));
    QVERIFY(!text.contains("Version 43 et seq params"));
    QVERIFY(text.endsWith("Helium tension 9           : 0.0000\n\n"));

    h.sw_version = 43; // the block's lines follow the decoded version
    text = report(h);
    QVERIFY(text.contains("\nDecompression diving       : Off\nDiver selected deco        : Yes\n"
                          "Diver confirmed helium     : Yes\nMaxdepth offset value      : 30\n"));

    h.valid = 0;
    QVERIFY(report(h).startsWith("Header is NOT valid\nPowered up at"));
}

QTEST_APPLESS_MAIN(TestVocabularyHeader)
#include "tst_vocabulary_header.moc"
