// The Kavri user form without a window: what a unit's values show as, that an
// untouched form stores nothing, what an edit stores (bits of the single the
// unit gets), the set-point and gradient-factor limits, the presets and the
// EU/US defaults, and the store-everything road of the Bluetooth record.
#include "can/registers/canzvkregister.h"
#include "cantools/kavriuserform.h"

#include <QtTest>
#include <cstring>

using Row = KavriUserForm::Row;

namespace {

quint32 bits(float f)
{
    quint32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// A cache as a completed read leaves it: every value valid, nothing changed.
struct ReadCache
{
    CanZvkRegister cache{nullptr, 1};
    ReadCache()
    {
        cache.set_defaults(true);
        cache.m_gf_low.set(0.4f);
        cache.m_gf_high.set(0.7f);
        cache.m_parsed = 1;
    }
    KavriUserRecords records() { return KavriUserRecords::of(cache); }
};

} // namespace

class TestKavriuserform : public QObject
{
    Q_OBJECT

private slots:
    void recordsBindEveryRegister();
    void shownValues_data();
    void shownValues();
    void untouchedStoresNothing_data();
    void untouchedStoresNothing();
    void editStoresItsRegisterOnly_data();
    void editStoresItsRegisterOnly();
    void invalidRegistersAreNeverStored();
    void setpointLimits();
    void gradientFactorLimits();
    void typingPushesOnlyWhileTyped();
    void presets_data();
    void presets();
    void defaults_data();
    void defaults();
    void storeAllMarksByDecimals();
};

void TestKavriuserform::recordsBindEveryRegister()
{
    CanZvkRegister c(nullptr, 1);
    const KavriUserRecords r = KavriUserRecords::of(c);
    QVERIFY(r.complete());
    QCOMPARE(r.real.size() + r.integer.size(), 17);
    QCOMPARE(KavriUserForm::registers().size(), 17);
    KavriUserRecords missing = r;
    missing.integer.remove(18);
    QVERIFY(!missing.complete());
}

// register, raw value, row, shown text
void TestKavriuserform::shownValues_data()
{
    QTest::addColumn<quint32>("reg");
    QTest::addColumn<quint32>("raw");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("shown");
    auto f = [](const char *name, quint32 reg, float v, int row, const char *shown) {
        QTest::newRow(name) << reg << bits(v) << row << QString::fromLatin1(shown);
    };
    f("O2 pressure 130.7 truncated", 0, 130.7f, Row::O2MaxPressure, "130");
    f("O2 pressure above range", 0, 300.0f, Row::O2MaxPressure, "210");
    f("dil O2 0.215 as percent", 4, 0.215f, Row::DilO2Fraction, "21.5");
    f("O2 fraction 0.985", 6, 0.985f, Row::O2Fraction, "98.5");
    f("he fraction 0.3333", 5, 0.3333f, Row::DilHeFraction, "33.3");
    f("counterlung 6.26", 7, 6.26f, Row::CounterlungVolume, "6.3");
    f("rmv 29.9 truncated", 13, 29.9f, Row::Rmv, "29");
    f("depth below range", 9, 0.5f, Row::MaxDepthAlarm, "1");
    f("surface set-point 0.55", 2, 0.55f, Row::SetpointSurface, "0.6");
    f("gf low 0.455", 19, 0.455f, Row::GfLow, "0.46");
    QTest::newRow("tts 300 held at 255") << 18u << 300u << int(Row::MaxTts) << "255";
    QTest::newRow("deco 2 checked") << 17u << 2u << int(Row::DecoEnable) << "1";
    QTest::newRow("display bit 2") << 14u << 0x14u << int(Row::DisplayPoint) << "1";
    QTest::newRow("display bit 0 clear") << 14u << 0x14u << int(Row::DisplayCelsius) << "0";
}

void TestKavriuserform::shownValues()
{
    QFETCH(quint32, reg);
    QFETCH(quint32, raw);
    QFETCH(int, row);
    QFETCH(QString, shown);
    ReadCache c;
    c.cache.parse_register(1, quint16(reg), raw);
    KavriUserForm form(true);
    form.load(c.records());
    QCOMPARE(form.text(row), shown);
}

// Awkward values the boxes cannot show exactly are left alone when the user
// does not touch them.
void TestKavriuserform::untouchedStoresNothing_data()
{
    QTest::addColumn<quint32>("reg");
    QTest::addColumn<quint32>("raw");
    QTest::newRow("defaults") << 0u << bits(130.0f);
    QTest::newRow("130.7 bar") << 0u << bits(130.7f);
    QTest::newRow("O2 0.985") << 6u << bits(0.985f);
    QTest::newRow("rmv 29.9") << 13u << bits(29.9f);
    QTest::newRow("counterlung 6.25") << 7u << bits(6.25f);
    QTest::newRow("depth 200 beyond the box") << 9u << bits(200.0f);
    QTest::newRow("display high bits") << 14u << 0xF3u;
    QTest::newRow("tts 300") << 18u << 300u;
    QTest::newRow("depth set-point below surface") << 3u << bits(0.6f);
    QTest::newRow("gf low above gf high") << 19u << bits(0.8f);
}

void TestKavriuserform::untouchedStoresNothing()
{
    QFETCH(quint32, reg);
    QFETCH(quint32, raw);
    ReadCache c;
    c.cache.m_setpoint_surface.set(0.9f);
    c.cache.parse_register(1, quint16(reg), raw);
    KavriUserForm form(true);
    form.load(c.records());
    QCOMPARE(form.changedRegisters(), QList<quint32>());
    form.storeChanged(c.records());
    QCOMPARE(c.cache.changed_registers(), (QMap<quint32, quint32>()));
}

// row, value typed, register, raw value the unit gets
void TestKavriuserform::editStoresItsRegisterOnly_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<double>("value");
    QTest::addColumn<quint32>("reg");
    QTest::addColumn<quint32>("raw");
    QTest::newRow("surface set-point 0.6") << int(Row::SetpointSurface) << 0.6 << 2u << 0x3F19999Au;
    QTest::newRow("O2 pressure 150") << int(Row::O2MaxPressure) << 150.0 << 0u << bits(150.0f);
    QTest::newRow("dil O2 32 %") << int(Row::DilO2Fraction) << 32.0 << 4u << bits(float(32 * 0.01));
    QTest::newRow("he 35 %") << int(Row::DilHeFraction) << 35.0 << 5u << bits(float(35 * 0.01));
    QTest::newRow("tts 45") << int(Row::MaxTts) << 45.0 << 18u << 45u;
    QTest::newRow("deco on") << int(Row::DecoEnable) << 1.0 << 17u << 1u;
    QTest::newRow("high res on keeps the other bits") << int(Row::DisplayHighRes) << 1.0 << 14u << 0xFu;
    QTest::newRow("gf high 0.85") << int(Row::GfHigh) << 0.85 << 20u << bits(0.85f);
}

void TestKavriuserform::editStoresItsRegisterOnly()
{
    QFETCH(int, row);
    QFETCH(double, value);
    QFETCH(quint32, reg);
    QFETCH(quint32, raw);
    ReadCache c;
    c.cache.m_display_flags.set(7);
    KavriUserForm form(true);
    form.load(c.records());
    QVERIFY(form.setValue(row, value));
    QCOMPARE(form.changedRegisters(), QList<quint32>{reg});
    QCOMPARE(form.rawValue(reg), raw);
    form.storeChanged(c.records());
    QCOMPARE(c.cache.changed_registers(), (QMap<quint32, quint32>{{reg, raw}}));

    // Back to what was shown: no change any more.
    KavriUserForm again(true);
    again.load(c.records());
    const double shown = again.value(row);
    again.setValue(row, row == Row::DecoEnable || row == Row::DisplayHighRes ? 0.0 : 0.5);
    again.setValue(row, shown);
    QCOMPARE(again.changedRegisters(), QList<quint32>());
}

void TestKavriuserform::invalidRegistersAreNeverStored()
{
    CanZvkRegister c(nullptr, 1);
    c.clear_all();
    c.m_max_tts.set(30);
    KavriUserForm form(true);
    form.load(KavriUserRecords::of(c));
    for (int r = 0; r < KavriUserForm::RowCount; ++r)
        form.setValue(r, form.maximum(r));
    form.setDefaults(false);
    form.setValue(Row::SetpointSurface, 0.7);
    QCOMPARE(form.changedRegisters(), QList<quint32>{18});
    form.storeChanged(KavriUserRecords::of(c));
    QCOMPARE(c.changed_registers(), (QMap<quint32, quint32>{{18, 20u}}));

    // Without the gradient-factor flag registers 19 and 20 are not on the form.
    ReadCache read;
    KavriUserForm plain(false);
    plain.load(read.records());
    QVERIFY(!plain.hasRow(Row::GfLow));
    plain.setValue(Row::GfLow, 0.2);
    QCOMPARE(plain.changedRegisters(), QList<quint32>());
}

void TestKavriuserform::setpointLimits()
{
    ReadCache c;
    c.cache.m_setpoint_surface.set(0.9f);
    c.cache.m_setpoint_depth.set(1.2f);
    KavriUserForm form(true);
    form.load(c.records());
    QCOMPARE(form.minimum(Row::SetpointDepth), 0.9);
    QCOMPARE(form.maximum(Row::SetpointSurface), 0.9);
    // The depth box cannot go below the surface value.
    form.setValue(Row::SetpointDepth, 0.7);
    QCOMPARE(form.value(Row::SetpointDepth), 0.9);
    QCOMPARE(form.maximum(Row::SetpointSurface), 0.9);
    // The surface box is capped at the depth value.
    form.setValue(Row::SetpointSurface, 0.5);
    form.setValue(Row::SetpointDepth, 0.7);
    QCOMPARE(form.value(Row::SetpointDepth), 0.7);
    QCOMPARE(form.maximum(Row::SetpointSurface), 0.7);
    form.setValue(Row::SetpointSurface, 0.9);
    QCOMPARE(form.value(Row::SetpointSurface), 0.7);
    // Raising the surface value pushes the depth box's minimum, which moves it.
    form.setValue(Row::SetpointDepth, 1.4);
    form.setValue(Row::SetpointSurface, 0.8);
    QCOMPARE(form.minimum(Row::SetpointDepth), 0.8);
    QCOMPARE(form.value(Row::SetpointDepth), 1.4);
}

void TestKavriuserform::gradientFactorLimits()
{
    KavriUserForm form(true);
    form.applyPreset(1);
    form.setValue(Row::GfHigh, 0.4);
    QCOMPARE(form.value(Row::GfLow), 0.4);
    form.setValue(Row::GfLow, 0.5);
    QCOMPARE(form.value(Row::GfHigh), 0.5);
    form.setValue(Row::GfHigh, 0.3);
    QCOMPARE(form.value(Row::GfLow), 0.3);
    // A preset sets both without pushing: "High" gives 0.35/0.75.
    form.applyPreset(2);
    QCOMPARE(form.value(Row::GfLow), 0.35);
    QCOMPARE(form.value(Row::GfHigh), 0.75);
}

// "0.45" typed into GF High passes 0.4 on its way: GF low follows each
// number typed but keeps no mark of the ones passed; once the edit ends, what
// it pushed stays pushed.
void TestKavriuserform::typingPushesOnlyWhileTyped()
{
    KavriUserForm form(true);
    form.setValue(Row::GfLow, 0.42);
    form.beginEdit(Row::GfHigh);
    form.setValue(Row::GfHigh, 0.4);
    QCOMPARE(form.value(Row::GfLow), 0.4);
    form.setValue(Row::GfHigh, 0.45);
    QCOMPARE(form.value(Row::GfLow), 0.42);
    QCOMPARE(form.value(Row::GfHigh), 0.45);

    form.beginEdit(Row::GfHigh);
    form.setValue(Row::GfHigh, 0.3);
    form.endEdit();
    form.setValue(Row::GfHigh, 0.5);
    QCOMPARE(form.value(Row::GfLow), 0.3);
    // An edit of another row ends the typing just as well.
    form.beginEdit(Row::GfHigh);
    form.setValue(Row::GfHigh, 0.2);
    form.setValue(Row::GfLow, 0.1);
    form.setValue(Row::GfHigh, 0.6);
    QCOMPARE(form.value(Row::GfLow), 0.1);
    QCOMPARE(form.editingRow(), -1);
}

void TestKavriuserform::presets_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("current, nothing read") << 0 << false << 0.4 << 0.7;
    QTest::newRow("current, read 0.55/0.85") << 0 << true << 0.55 << 0.85;
    QTest::newRow("default") << 1 << true << 0.4 << 0.7;
    QTest::newRow("high") << 2 << true << 0.35 << 0.75;
    QTest::newRow("medium") << 3 << true << 0.4 << 0.8;
    QTest::newRow("low held at the box's 0.90") << 4 << true << 0.45 << 0.9;
}

void TestKavriuserform::presets()
{
    QFETCH(int, index);
    QFETCH(bool, loaded);
    QFETCH(double, low);
    QFETCH(double, high);
    QCOMPARE(KavriUserForm::presetTexts(),
             (QStringList{"current setting", "0.40/0.70 Default", "0,35/0,75 High", "0,40/0,80 Medium", "0,45/0,95 Low"}));
    KavriUserForm form(true);
    if (loaded) {
        ReadCache c;
        c.cache.m_gf_low.set(0.55f);
        c.cache.m_gf_high.set(0.85f);
        form.load(c.records());
    }
    form.setValue(Row::GfHigh, 0.2);
    form.applyPreset(index);
    QCOMPARE(form.value(Row::GfLow), low);
    QCOMPARE(form.value(Row::GfHigh), high);
}

void TestKavriuserform::defaults_data()
{
    QTest::addColumn<bool>("eu");
    QTest::newRow("EU") << true;
    QTest::newRow("US") << false;
}

void TestKavriuserform::defaults()
{
    QFETCH(bool, eu);
    KavriUserForm form(true);
    for (int r = 0; r < KavriUserForm::RowCount; ++r)
        form.setValue(r, form.maximum(r));
    form.setValue(Row::SetpointDepth, 0.9);
    form.setValue(Row::SetpointSurface, 0.9);
    form.setDefaults(eu);
    const QList<QPair<int, double>> expected{
        {Row::SetpointSurface, 0.5}, {Row::SetpointDepth, 1.2}, {Row::DilMaxPressure, 200}, {Row::DilVolume, 3},
        {Row::DilO2Fraction, 21},    {Row::DilHeFraction, 0},   {Row::O2MaxPressure, 130},  {Row::O2Volume, 3},
        {Row::O2Fraction, 99},       {Row::CounterlungVolume, 6.2}, {Row::Rmv, 30},         {Row::MaxDepthAlarm, 60},
        {Row::DisplayCelsius, eu ? 1.0 : 0.0}, {Row::DisplayMeter, eu ? 1.0 : 0.0}, {Row::DisplayPoint, eu ? 1.0 : 0.0},    {Row::DisplayHighRes, 0},
        {Row::DecoEnable, 0},        {Row::MaxTts, 20},         {Row::GfLow, 0.4},          {Row::GfHigh, 0.7}};
    for (const auto &e : expected)
        QVERIFY2(form.value(e.first) == e.second, qPrintable(KavriUserForm::label(e.first)));
    // The defaults equal what a fresh cache holds: a read cache with the
    // same unit system shows them and stores nothing.
    ReadCache c;
    c.cache.set_defaults(eu);
    c.cache.m_gf_low.set(0.4f);
    c.cache.m_gf_high.set(0.7f);
    KavriUserForm fresh(true);
    fresh.load(c.records());
    for (int r = 0; r < KavriUserForm::RowCount; ++r)
        QCOMPARE(fresh.text(r), form.text(r));
}

// The Bluetooth record takes every field; the change flag follows the
// records' own test at the row's decimals.
void TestKavriuserform::storeAllMarksByDecimals()
{
    ReadCache c;
    c.cache.m_o2tank_max_pressure.set(130.7f);  // shows 130, 131 at 0 decimals: changed
    c.cache.m_o2tank_o2_fraction.set(0.985f);   // shows 98.5, same at 3 decimals
    c.cache.m_counterlung_volume.set(6.24f);    // shows 6.2, same at 1 decimal
    KavriUserForm form(false);
    form.load(c.records());
    c.cache.m_gf_low.clear();
    form.storeAll(c.records());
    QCOMPARE(c.cache.changed_registers(), (QMap<quint32, quint32>{{0, bits(130.0f)}}));
    QVERIFY(!c.cache.m_gf_low.valid);
    KavriUserForm buhl(true);
    buhl.load(c.records());
    buhl.storeAll(c.records());
    QVERIFY(c.cache.m_gf_low.valid && c.cache.m_gf_low.changed);
}

QTEST_GUILESS_MAIN(TestKavriuserform)
#include "tst_kavriuserform.moc"
