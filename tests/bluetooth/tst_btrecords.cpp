// The Bluetooth settings record and the status-line parser: register map,
// value encoding, every status prefix into the snapshot, the board choice,
// the clock rule and the gas-change lock.
#include "bluetooth/btinfoparser.h"
#include "bluetooth/unitsettingsrecord.h"

#include <QBuffer>
#include <QDataStream>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

class TstBtRecords : public QObject
{
    Q_OBJECT
private slots:
    void registerMapBothWays();
    void encodingOfRealAndIntegerFields();
    void recordStreamsAndClearsOnRead();
    void systemRecordIds();
    void statusLinesFillSnapshot();
    void boardChoice();
    void shortAndGarbageLinesLeaveValuesInvalid();
    void onlySomeLinesSignal();
    void gasChangeLock();
    void clockRule();
    void snapshotStreamForm();
};

void TstBtRecords::registerMapBothWays()
{
    // Field order and register order differ; the map is the unit's.
    const int layout[UnitSettingsRecord::FieldCount] = {0x00, 0x0A, 0x06, 0x0C, 0x01, 0x0B, 0x04,
                                                        0x05, 0x02, 0x03, 0x07, 0x08, 0x0D, 0x09,
                                                        0x11, 0x12, 0x0E, 0x0F, 0x10, 0x13, 0x14};
    for (unsigned f = 0; f < UnitSettingsRecord::FieldCount; ++f) {
        QCOMPARE(UnitSettingsRecord::registerOfField(f), layout[f]);
        QCOMPARE(UnitSettingsRecord::fieldOfRegister(unsigned(layout[f])), int(f));
        // A value set through the register lands in exactly that field.
        UnitSettingsRecord r;
        r.setRaw(unsigned(layout[f]), 0x3F800000u);
        for (unsigned g = 0; g < UnitSettingsRecord::FieldCount; ++g)
            QCOMPARE(r.isFieldValid(g), g == f);
    }
    QCOMPARE(UnitSettingsRecord::registerOfField(21), -1);
    QCOMPARE(UnitSettingsRecord::fieldOfRegister(0x15), -1);
    QCOMPARE(UnitSettingsRecord::fieldOfRegister(0x71), -1);
}

void TstBtRecords::encodingOfRealAndIntegerFields()
{
    UnitSettingsRecord r;
    r.setRaw(0x0A, 0x40400000u);
    QVERIFY(r.m_o2_volume.valid);
    QVERIFY(!r.m_o2_volume.changed);
    QCOMPARE(r.m_o2_volume.value, 3.0f);
    QCOMPARE(r.rawValue(0x0A), 0x40400000u);

    r.setRaw(0x11, 1);
    QVERIFY(r.m_deco_enabled.valid);
    QCOMPARE(r.m_deco_enabled.value, 1u);
    QCOMPARE(r.rawValue(0x11), 1u);

    // An integer field keeps the plain value, not float bits.
    r.setRaw(0x0E, 0x0000000Fu);
    QCOMPARE(r.m_display_bits.value, 15u);

    r.m_o2_fraction.set(0.99f);
    QCOMPARE(r.rawValue(0x06), 0x3F7D70A4u);
    r.m_gf_high.set(0.85f);
    QCOMPARE(r.rawValue(0x14), 0x3F59999Au);

    // Outside the record: ignored, not valid, reads 0.
    UnitSettingsRecord before = r;
    r.setRaw(0x15, 0x12345678u);
    QVERIFY(!r.isValid(0x15));
    QCOMPARE(r.rawValue(0x15), 0u);
    QCOMPARE(r.rawValue(0x99), 0u);
    for (unsigned reg = 0; reg <= UnitSettingsRecord::LastRegister; ++reg)
        QCOMPARE(r.rawValue(reg), before.rawValue(reg));

    // A field that is not valid reads 0 whatever it holds.
    r.m_o2_fraction.valid = 0;
    QCOMPARE(r.rawValue(0x06), 0u);
}

void TstBtRecords::recordStreamsAndClearsOnRead()
{
    UnitSettingsRecord r;
    r.setRaw(0x00, 0x43480000u); // 200 bar
    r.setRaw(0x12, 42);
    r.m_gf_low.set(0.3f, true, true);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
        out << r;
    }
    // Every field: valid and changed bytes, then a 4-byte value.
    QCOMPARE(bytes.size(), 21 * 6);

    UnitSettingsRecord back;
    back.setRaw(0x01, 0x43480000u); // must be cleared by the read
    QDataStream in(bytes);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    in >> back;
    for (unsigned reg = 0; reg <= UnitSettingsRecord::LastRegister; ++reg) {
        QCOMPARE(back.isValid(reg), r.isValid(reg));
        QCOMPARE(back.rawValue(reg), r.rawValue(reg));
    }
    QVERIFY(back.m_gf_low.changed);
}

void TstBtRecords::systemRecordIds()
{
    UnitSystemRecord r;
    QCOMPARE(UnitSystemRecord::registerOfField(0), 100);
    QCOMPARE(UnitSystemRecord::registerOfField(18), 118);
    QCOMPARE(UnitSystemRecord::registerOfField(19), -1);
    for (unsigned id = 99; id <= 119; ++id) {
        const bool inside = id >= 100 && id <= 118;
        const bool isUnsigned = id == 100 || id == 101 || id == 104 || (id >= 113 && id <= 118);
        r.setRaw(id, 0x40400000u);
        QCOMPARE(r.isValid(id), inside);
        QCOMPARE(r.rawValue(id), inside ? 0x40400000u : 0u);
        if (inside && isUnsigned)
            QCOMPARE(r.m_unsigned[id - 100].value, 0x40400000u);
        else if (inside)
            QCOMPARE(r.m_real[id - 100].value, 3.0f);
    }
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
        out << r;
    }
    QCOMPARE(bytes.size(), 19 * 6);
    UnitSystemRecord back;
    QDataStream in(bytes);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    in >> back;
    for (unsigned id = 100; id <= 118; ++id)
        QCOMPARE(back.rawValue(id), r.rawValue(id));
}

namespace {
struct LineCase {
    QByteArray line;
    std::function<bool(const BtInfo &)> check;
};

BtInfo parse(const QList<QByteArray> &lines)
{
    BtInfoParser p;
    for (const QByteArray &l : lines)
        p.handleWriteData(l);
    BtInfo out;
    p.getBtInfo(out);
    return out;
}
} // namespace

void TstBtRecords::statusLinesFillSnapshot()
{
    const LineCase cases[] = {
        {"VER:KAVRI_ZVK_v1.05", [](const BtInfo &i) { return i.m_version_text == "KAVRI_ZVK_v1.05"; }},
        {"UNIT: Kavri 7 ", [](const BtInfo &i) { return i.m_unit_text == "Kavri 7"; }},
        {QByteArray("BT:name\0tail", 12), [](const BtInfo &i) { return i.m_bt_text == "name"; }},
        // SYS values 0 and 1 hexadecimal, value 2 decimal.
        {"SYS:0300,3200,10", [](const BtInfo &i) {
             return i.m_sys0.valid && i.m_sys0.value == 0x300 && i.m_sys1.value == 0x3200 && i.m_sys2.valid
                    && i.m_sys2.value == 10;
         }},
        {"ALARM:0001:00A2", [](const BtInfo &i) { return i.m_alarm0.value == 1 && i.m_alarm1.value == 0xA2; }},
        {"DEPTH:1013,-4", [](const BtInfo &i) {
             return i.m_ambient_pressure.valid && i.m_ambient_pressure.value == 1013 && i.m_depth1.value == -4;
         }},
        {"PO2:980,1010", [](const BtInfo &i) { return i.m_po2_0.value == 980 && i.m_po2_1.value == 1010; }},
        {"HPO2:-12", [](const BtInfo &i) { return i.m_hp_o2.valid && i.m_hp_o2.value == -12; }},
        {"HPDIL:190", [](const BtInfo &i) { return i.m_hp_dil.valid && i.m_hp_dil.value == 190; }},
        {"TIME:1234", [](const BtInfo &i) { return i.m_unit_time.valid && i.m_unit_time.value == 1234; }},
        {"HUD:1,-2,3", [](const BtInfo &i) {
             return i.m_mouthpiece_state.value == 1 && i.m_hud1.value == -2 && i.m_hud2.value == 3;
         }},
        {"LCD:1,0,2,-3", [](const BtInfo &i) {
             return i.m_lcd0.value == 1 && i.m_wet_switch.valid && i.m_wet_switch.value == 0 && i.m_lcd2.value == 2
                    && i.m_temperature.value == -3;
         }},
        {"SOC:87,3900,-1,2", [](const BtInfo &i) {
             return i.m_soc.value == 87 && i.m_voltage.value == 3900 && i.m_soc2.value == -1 && i.m_soc3.value == 2;
         }},
        {"IDHUD:0201,0103", [](const BtInfo &i) { return i.m_hud.identity.value == 0x201 && i.m_hud.version.value == 0x103; }},
        {"IDMORVEAT:0302,0104", [](const BtInfo &i) { return i.m_display2.identity.value == 0x302; }},
        {"IDMORVEST:0301,0104", [](const BtInfo &i) { return i.m_display1.identity.value == 0x301; }},
        {"IDBAT:0401,0102", [](const BtInfo &i) { return i.m_battery.version.value == 0x102; }},
        {"BTYPE:1F", [](const BtInfo &i) { return i.m_battery_key_type.valid && i.m_battery_key_type.value == 0x1F; }},
        {"IDSNIB_2:1100,0101", [](const BtInfo &i) {
             return i.m_snib[2].identity.value == 0x1100 && !i.m_snib[1].identity.valid;
         }},
        {"IDQ44PMIC:2B00,0200", [](const BtInfo &i) { return i.m_q44_power.identity.value == 0x2B00; }},
        {"IDTORNIB_3:2100,0102", [](const BtInfo &i) { return i.m_tornib[3].version.value == 0x102; }},
        {"RTC:600000000", [](const BtInfo &i) { return i.m_rtc.valid && i.m_rtc.value == 600000000; }},
    };
    for (const LineCase &c : cases)
        QVERIFY2(c.check(parse({c.line})), c.line.constData());
}

void TstBtRecords::boardChoice()
{
    BtInfo i = parse({"IDZVK:1A2B,0105"});
    QCOMPARE(i.m_zvk_serial.value, 0x1A2Bu);
    QCOMPARE(i.m_zvk_version.value, 0x105u);
    QVERIFY(!i.m_zvk2_serial.valid && !i.m_zvk2_version.valid);

    // The other board's pair of an earlier line is cleared by the next one.
    i = parse({"IDZVK:1A2B,0105", "IDZVK:1A2B,0205"});
    QVERIFY(!i.m_zvk_serial.valid && !i.m_zvk_version.valid);
    QCOMPARE(i.m_zvk2_serial.value, 0x1A2Bu);
    QCOMPARE(i.m_zvk2_version.value, 0x205u);

    i = parse({"BL:01AB,10,20,5"});
    QCOMPARE(i.m_gf_bits.value, 5u);
    QCOMPARE(i.m_zvk_boot0.value, 0x1ABu);
    QCOMPARE(i.m_zvk_identity.value, 0x10u);
    QCOMPARE(i.m_zvk_boot2.value, 0x20u);
    QVERIFY(!i.m_zvk2_boot3.valid);

    i = parse({"BL:01AB,10,20,5", "BL:02AB,10,20,5"});
    QVERIFY(!i.m_gf_bits.valid);
    QVERIFY(!i.m_zvk_boot0.valid);
    QCOMPARE(i.m_zvk2_boot3.value, 5u);
    QCOMPARE(i.m_zvk2_boot0.value, 0x2ABu);

    // Two parts: boot value 2 and the fourth value stay not valid.
    i = parse({"BL:01AB,10"});
    QVERIFY(i.m_zvk_identity.valid && !i.m_zvk_boot2.valid && !i.m_gf_bits.valid);

    i = parse({"BL2:0102,-1"});
    QCOMPARE(i.m_zvk_bl2_version.value, 0x102u);
    QCOMPARE(i.m_zvk_bl2_value1.value, -1);
    i = parse({"BL2:0102,-1", "BL2:0203"});
    QVERIFY(!i.m_zvk_bl2_version.valid);
    QCOMPARE(i.m_zvk2_bl2_version.value, 0x203u);
    QVERIFY(!i.m_zvk2_bl2_value1.valid);
}

void TstBtRecords::shortAndGarbageLinesLeaveValuesInvalid()
{
    // Each line first invalidates its values; too few parts leave them so.
    const LineCase cases[] = {
        {"SYS:0300", [](const BtInfo &i) { return !i.m_sys0.valid && !i.m_sys1.valid && !i.m_sys2.valid; }},
        {"SYS:", [](const BtInfo &i) { return !i.m_sys0.valid; }},
        {"DEPTH:1013", [](const BtInfo &i) { return !i.m_ambient_pressure.valid && !i.m_depth1.valid; }},
        {"LCD:1,2,3", [](const BtInfo &i) { return !i.m_lcd0.valid && !i.m_temperature.valid; }},
        {"SOC:", [](const BtInfo &i) { return !i.m_soc.valid; }},
        {"HUD:1,2", [](const BtInfo &i) { return !i.m_mouthpiece_state.valid; }},
        {"ALARM:0001,0002", [](const BtInfo &i) { return !i.m_alarm0.valid && !i.m_alarm1.valid; }},
        {"IDZVK:1A2B", [](const BtInfo &i) { return !i.m_zvk_serial.valid && !i.m_zvk2_serial.valid; }},
        {"IDHUD:", [](const BtInfo &i) { return !i.m_hud.identity.valid; }},
        {"BL:01AB", [](const BtInfo &i) { return !i.m_zvk_boot0.valid && !i.m_gf_bits.valid; }},
        {"HPO2:", [](const BtInfo &i) { return !i.m_hp_o2.valid; }},
        {"HPO2:abc", [](const BtInfo &i) { return !i.m_hp_o2.valid; }},
        {"TIME:-5", [](const BtInfo &i) { return !i.m_unit_time.valid; }},
        {"RTC:", [](const BtInfo &i) { return !i.m_rtc.valid; }},
        // One part that does not convert; the others are still stored.
        {"SYS:zz,3200,1", [](const BtInfo &i) { return !i.m_sys0.valid && i.m_sys1.valid && i.m_sys2.valid; }},
        {"DEPTH:-1,5", [](const BtInfo &i) { return !i.m_ambient_pressure.valid && i.m_depth1.value == 5; }},
    };
    const QList<QByteArray> full = {"SYS:0300,3200,0", "DEPTH:1013,0", "LCD:1,0,2,23", "SOC:87,3900,0,0",
                                    "HUD:1,0,0",       "ALARM:1:2",    "IDZVK:1A2B,0105", "IDHUD:1,2",
                                    "BL:01AB,1,2,3",   "HPO2:5",       "TIME:7",          "RTC:600000000"};
    for (const LineCase &c : cases) {
        QList<QByteArray> lines = full;
        lines.append(c.line);
        QVERIFY2(c.check(parse(lines)), c.line.constData());
    }

    // Lines of no known prefix, or cut and mangled, change nothing.
    BtInfo i = parse(full + QList<QByteArray>{"", "S", "SY", "sys:0100,0100,0", "\xff\xfe\x01", "IDQ44MAIN:1,2",
                                              "XSYS:0100,0100,0", QByteArray(5000, ';'), "VERSION"});
    const BtInfo ref = parse(full);
    QCOMPARE(i.m_sys0.value, ref.m_sys0.value);
    QVERIFY(i.m_sys0.valid && i.m_rtc.valid && i.m_zvk_serial.valid);
    QCOMPARE(i.m_version_text, QString());
}

void TstBtRecords::onlySomeLinesSignal()
{
    BtInfoParser p;
    QSignalSpy version(&p, &BtInfoParser::eventUpdateVersion);
    QSignalSpy update(&p, &BtInfoParser::eventUpdate);
    QSignalSpy clearSpy(&p, &BtInfoParser::eventUpdateClear);
    p.handleWriteData("VER:anything");
    QCOMPARE(version.count(), 1);
    for (const char *l : {"UNIT:x", "BT:y", "SYS:0300,3200,0", "SYS:0300"})
        p.handleWriteData(l);
    QCOMPARE(update.count(), 4);
    for (const char *l : {"IDQ44MAIN:1,2", "DEPTH:1013,0", "garbage", "IDZVK:1,2"})
        p.handleWriteData(l);
    QCOMPARE(update.count(), 4);
    QCOMPARE(version.count(), 1);

    p.connectionStateChanged(true);
    QCOMPARE(clearSpy.count(), 1);
    BtInfo i;
    p.getBtInfo(i);
    QVERIFY(i.m_version_text.isEmpty());
    QVERIFY(!i.m_ambient_pressure.valid);
}

void TstBtRecords::gasChangeLock()
{
    const struct {
        const char *sys;
        bool locked;
    } cases[] = {
        {nullptr, true},            // no SYS line yet
        {"SYS:0300", true},         // too short: not valid
        {"SYS:0000,FF00,0", false}, // boot
        {"SYS:0100,3200,0", false}, // pre-dive test, step 50
        {"SYS:0100,3300,0", true},  // step 51
        {"SYS:0200,0000,0", false},
        {"SYS:0200,3200,0", false},
        {"SYS:0200,3300,0", true},
        {"SYS:0300,3200,0", true},  // diving
        {"SYS:0300,0000,0", true},
        {"SYS:1000,0000,0", true},  // bit 12: state 16
        {"SYS:00FF,0000,0", false}, // low byte is not the state
        {"SYS:0100,32FF,0", false}, // nor the step
    };
    for (const auto &c : cases) {
        BtInfoParser p;
        if (c.sys)
            p.handleWriteData(c.sys);
        QVERIFY2(p.gasChangeLocked() == c.locked, c.sys ? c.sys : "(none)");
    }
}

void TstBtRecords::clockRule()
{
    const uint32_t now = 700000000;
    const struct {
        QByteArray line;
        bool set;
    } cases[] = {
        {"RTC:410313600", true},  // never set: not after 2013-01-01
        {"RTC:0", true},
        {"RTC:" + QByteArray::number(now), false},
        {"RTC:" + QByteArray::number(now - 20), false},
        {"RTC:" + QByteArray::number(now + 20), false},
        {"RTC:" + QByteArray::number(now - 21), true},
        {"RTC:" + QByteArray::number(now + 21), true},
        {"RTC:4000000000", true}, // far ahead: the difference is signed, not wrapped
        {"RTC:", false},
        {"RTC:soon", false},
    };
    for (const auto &c : cases) {
        BtInfoParser p;
        p.setClock([now] { return now; });
        QSignalSpy spy(&p, &BtInfoParser::sigSetRtcClock);
        p.handleWriteData(c.line);
        QVERIFY2((spy.count() == 1) == c.set, c.line.constData());
    }
    // Just after the limit and matching the PC clock: nothing to do.
    BtInfoParser p;
    p.setClock([] { return BtInfoParser::UnsetClockLimit + 1; });
    QSignalSpy spy(&p, &BtInfoParser::sigSetRtcClock);
    p.handleWriteData("RTC:410313601");
    QCOMPARE(spy.count(), 0);
}

void TstBtRecords::snapshotStreamForm()
{
    BtInfo i = parse({"VER:v", "UNIT:u", "BT:b", "SYS:0300,3200,7", "IDQ44PMIC:2B00,0200",
                      "IDTORNIB_0:2100,0102", "IDSNIB_3:1100,0101", "LCD:1,0,2,-3"});
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << i;
    }
    QCOMPARE(bytes.at(0), '\0'); // flag byte
    BtInfo back;
    QDataStream in(bytes);
    in >> back;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(back.m_unit_text, QString("u"));
    QCOMPARE(back.m_sys2.value, 7u);
    QCOMPARE(back.m_temperature.value, -3);
    QCOMPARE(back.m_snib[3].version.value, 0x101u);
    QCOMPARE(back.m_q44_power.version.value, 0x200u);
    QVERIFY(!back.m_tornib[0].identity.valid); // not part of the stream form

    // Copies are whole, texts and flags included.
    BtInfo copy;
    copy = i;
    QCOMPARE(copy.m_version_text, QString("v"));
    QVERIFY(copy.m_tornib[0].identity.valid);
    copy.clear();
    QVERIFY(!copy.m_sys0.valid && copy.m_bt_text.isEmpty());
}

QTEST_GUILESS_MAIN(TstBtRecords)
#include "tst_btrecords.moc"
