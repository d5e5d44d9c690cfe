#include "can/messages/canmessagestore.h"
#include "can/messages/verinfo.h"

#include <QtTest>

#include <set>

namespace {
can_msg_t appFrame(uint32_t number, uint8_t node, const QByteArray &hex = QByteArray())
{
    can_msg_t f{};
    f.id = 0x0C400000 | (number & 0xFFF) << 8 | node;
    const QByteArray b = QByteArray::fromHex(hex);
    for (int i = 0; i < b.size() && i < 8; ++i)
        f.data[i] = uint8_t(b[i]);
    return f;
}

// Identity frame {u32 identity, u32 version}.
can_msg_t identity(uint8_t node, uint32_t id, uint32_t version)
{
    can_msg_t f = appFrame(28, node);
    for (int i = 0; i < 4; ++i) {
        f.data[i] = uint8_t(id >> (8 * i));
        f.data[4 + i] = uint8_t(version >> (8 * i));
    }
    return f;
}

m_float filledFloat() { m_float f; f.set(99.0f); return f; }
m_uint filledUint() { m_uint u; u.set(99); return u; }
m_int filledInt() { m_int i; i.set(99); return i; }
m_ulong filledUlong() { m_ulong u; u.set(99); return u; }
} // namespace

class TestCanMessageStore : public QObject
{
    Q_OBJECT
private slots:
    void nodeToEntry_data();
    void nodeToEntry();
    void everyFrameFindsAtMostItsOwnEntry();
    void presence();
    void emptyBusReaders();
    void scaledReaders();
    void surfacePressure_data();
    void surfacePressure();
    void snibOxygen();
    void serialsAndVersions();
    void furtherReaders();
    void matchList_data();
    void matchList();
    void verInfoTable();
    void verInfoStream();
};

void TestCanMessageStore::nodeToEntry_data()
{
    using G = CanMessageStore::UnitGroup;
    QTest::addColumn<uint>("number");
    QTest::addColumn<uint>("node");
    QTest::addColumn<int>("group"); // -1 by number alone, -2 sensor-pod message, -3 dropped
    QTest::addColumn<uint>("index");
    auto row = [](const char *name, uint number, uint node, int group, uint index) {
        QTest::newRow(name) << number << node << group << index;
    };
    row("28 kavri", 28, 1, G::GroupKavri, 0);
    row("28 zvk2 #0", 28, 51, G::GroupZvk2, 0);
    row("28 zvk2 #3", 28, 54, G::GroupZvk2, 3);
    row("28 plix", 28, 2, G::GroupPlix, 0);
    row("28 display first", 28, 3, G::GroupDisplay1, 0);
    row("28 display second", 28, 10, G::GroupDisplay2, 0);
    row("28 battery", 28, 4, G::GroupBattery, 0);
    row("28 daxo", 28, 8, G::GroupDaxo, 0);
    row("28 snib #0", 28, 17, G::GroupSnib, 0);
    row("28 snib #7", 28, 24, G::GroupSnib, 7);
    row("28 tornib #0", 28, 33, G::GroupTornib, 0);
    row("28 tornib #7", 28, 40, G::GroupTornib, 7);
    row("28 q61 power", 28, 41, G::GroupQ61Power, 0);
    row("28 q61 main", 28, 42, G::GroupQ61Main, 0);
    row("28 q44 power #0", 28, 43, G::GroupQ44Power, 0);
    row("28 q44 power #1", 28, 45, G::GroupQ44Power, 1);
    row("28 q44 power #3", 28, 49, G::GroupQ44Power, 3);
    row("28 q44 main #0", 28, 44, G::GroupQ44Main, 0);
    row("28 q44 main #1", 28, 46, G::GroupQ44Main, 1);
    row("28 q44 main #3", 28, 50, G::GroupQ44Main, 3);
    row("30 snib #4", 30, 21, G::GroupSnib, 4);
    row("30 q44 main #2", 30, 48, G::GroupQ44Main, 2);
    row("28 feno", 28, 55, -3, 0);
    row("28 node 11", 28, 11, -3, 0);
    row("28 node 0", 28, 0, -3, 0);
    row("28 own node", 28, 0xFE, -3, 0);
    row("30 node 255", 30, 255, -3, 0);
    row("0x703 pod #3", 0x703, 20, -2, 3);
    row("0x700 pod #0", 0x700, 17, -2, 0);
    row("0x705 pod #7", 0x705, 24, -2, 7);
    row("0x703 node 16", 0x703, 16, -3, 0);
    row("0x703 node 25", 0x703, 25, -3, 0);
    row("0x706 not per pod", 0x706, 17, -3, 0);
    row("msg 0 any node", 0, 99, -1, 0);
    row("msg 21", 21, 1, -1, 0);
    row("msg 0x720", 0x720, 43, -1, 0);
    row("msg 0x73D", 0x73D, 0, -1, 0);
    row("msg 8", 8, 1, -3, 0);
    row("msg 11", 11, 1, -3, 0);
    row("msg 0x726", 0x726, 43, -3, 0);
    row("msg 0xFFF", 0xFFF, 0xFE, -3, 0);
}

void TestCanMessageStore::nodeToEntry()
{
    QFETCH(uint, number);
    QFETCH(uint, node);
    QFETCH(int, group);
    QFETCH(uint, index);
    CanMessageStore store;
    const CanMessage *expected = nullptr;
    if (group >= 0) {
        const auto g = CanMessageStore::UnitGroup(group);
        expected = number == 28 ? store.identityEntry(g, index) : store.serialEntry(g, index);
        QVERIFY(expected);
    } else if (group == -1) {
        expected = store.storedMessage(number);
        QVERIFY(expected);
    } else if (group == -2) {
        expected = store.snibEntry(number, index);
        QVERIFY(expected);
    }
    QCOMPARE(store.findEntry(number, uint8_t(node)), expected);

    // Storing lands in that entry and nowhere else.
    CanMessage *landed = store.storeFrame(appFrame(number, uint8_t(node), "0102030405060708"));
    QCOMPARE(static_cast<const CanMessage *>(landed), expected);
    if (expected) {
        QVERIFY(expected->isValid());
        QCOMPARE(expected->id() & 0xFF, node);
        QCOMPARE(expected->watchdog().interval(), 6000);
    }
}

void TestCanMessageStore::everyFrameFindsAtMostItsOwnEntry()
{
    // Every number and node a bus can carry: no lookup leaves the store,
    // and the reachable entries are exactly the table's.
    CanMessageStore store;
    std::set<const CanMessage *> all;
    for (int g = 0; g < CanMessageStore::GroupCount; ++g) {
        const auto group = CanMessageStore::UnitGroup(g);
        QVERIFY(!store.identityEntry(group, uint(CanMessageStore::groupSize(group))));
        for (int i = 0; i < CanMessageStore::groupSize(group); ++i) {
            all.insert(store.identityEntry(group, uint(i)));
            all.insert(store.serialEntry(group, uint(i)));
        }
    }
    for (uint n = 0; n < 0x1000; ++n) {
        if (const CanMessage *m = store.storedMessage(n))
            all.insert(m);
        for (uint pod = 0; pod < 8; ++pod)
            if (const CanMessage *m = store.snibEntry(n, pod))
                all.insert(m);
    }
    QCOMPARE(int(all.size()), CanMessageStore::kEntries);
    QCOMPARE(CanMessageStore::kEntries, 228);

    std::set<const CanMessage *> reached;
    for (uint n = 0; n < 0x1000; ++n) {
        for (uint node = 0; node < 256; ++node) {
            const CanMessage *m = store.findEntry(n, uint8_t(node));
            if (!m)
                continue;
            QVERIFY(all.count(m));
            reached.insert(m);
        }
    }
    // 56 by number + 48 pod messages + (1+4+1+1+1+1+1+8+8+1+1+4+4) units x 2.
    QCOMPARE(int(reached.size()), 56 + 48 + 2 * 36);

    // Bits above the number field never reach a lookup.
    CanMessage *m = store.storeFrame(appFrame(0x1C, 1));
    QCOMPARE(m, store.identityEntry(CanMessageStore::GroupKavri, 0));
    can_msg_t wide = appFrame(0x1C, 1);
    wide.id |= 0xE0000000;
    QCOMPARE(store.storeFrame(wide), m);
}

void TestCanMessageStore::presence()
{
    CanMessageStore store;
    QVERIFY(!store.isKavriPresent());
    store.storeFrame(identity(1, 1, 2));
    QVERIFY(store.isKavriPresent());

    store.storeFrame(identity(52, 1, 2)); // ZVK2 #1 does not count
    QVERIFY(!store.isZvk2Present());
    store.storeFrame(identity(51, 1, 2));
    QVERIFY(store.isZvk2Present());

    store.storeFrame(identity(19, 1, 2));
    QVERIFY(store.isSnibPresent(2));
    QVERIFY(!store.isSnibPresent(0));
    QVERIFY(!store.isSnibPresent(8));

    store.storeFrame(identity(45, 1, 2));
    store.storeFrame(identity(50, 1, 2));
    QVERIFY(store.isQ44PmicPresent(1));
    QVERIFY(!store.isQ44MainPresent(1));
    QVERIFY(store.isQ44MainPresent(3));
    QVERIFY(!store.isQ44PmicPresent(uint(-1)));
    QVERIFY(!store.isQ44MainPresent(8));

    // Serial number frames do not make a unit present.
    CanMessageStore other;
    other.storeFrame(appFrame(30, 1, "01000000"));
    QVERIFY(!other.isKavriPresent());

    // The lapse of the identity message ends presence.
    store.identityEntry(CanMessageStore::GroupKavri, 0)->onTimeout();
    QVERIFY(!store.isKavriPresent());
}

void TestCanMessageStore::emptyBusReaders()
{
    CanMessageStore store;
    m_uint u1 = filledUint(), u2 = filledUint(), u3 = filledUint();
    m_int i1 = filledInt(), i2 = filledInt();
    m_float f1 = filledFloat(), f2 = filledFloat(), f3 = filledFloat();
    m_ulong l1 = filledUlong(), l2 = filledUlong();

    auto allCleared = [&] {
        for (const m_uint *u : {&u1, &u2, &u3})
            if (u->valid || u->value)
                return false;
        for (const m_int *i : {&i1, &i2})
            if (i->valid || i->value)
                return false;
        for (const m_float *f : {&f1, &f2, &f3})
            if (f->valid || f->value != 0.0f)
                return false;
        for (const m_ulong *l : {&l1, &l2})
            if (l->valid || l->value)
                return false;
        return true;
    };
    auto refill = [&] {
        u1 = u2 = u3 = filledUint();
        i1 = i2 = filledInt();
        f1 = f2 = f3 = filledFloat();
        l1 = l2 = filledUlong();
    };

    QVERIFY(!store.getHudStatus(&u1, &i1, &i2, &f1, &f2));
    QVERIFY(!store.getUnitTime(&l1));
    QVERIFY(!store.getTemperature(&f3, &u2, &u3, nullptr));
    QVERIFY(!CanMessageStore::getSerial(store.serialEntry(CanMessageStore::GroupKavri, 0), nullptr, &l2));
    QVERIFY(allCleared());
    refill();
    QVERIFY(!store.getSystemMode(&u1, &u2, &l1, &l2));
    QVERIFY(!store.getPreDiveTest(&u3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &i1));
    QVERIFY(!store.getBatteryStatus(nullptr, nullptr, &f1, &f2, &f3));
    QVERIFY(!CanMessageStore::getGasTank(store.oxygenTankMessage(), nullptr, &i2, nullptr, nullptr, nullptr));
    QVERIFY(allCleared());
    refill();
    QVERIFY(!store.getBatteryKey(&u1, &u2, &u3, nullptr, nullptr));
    QVERIFY(!store.getDaxoPower(&i1, nullptr, &f1, nullptr, nullptr));
    QVERIFY(!store.getDaxoCharger(nullptr, nullptr, &f2, &f3));
    QVERIFY(!CanMessageStore::getIdVersion(store.identityEntry(CanMessageStore::GroupKavri, 0), &l1, nullptr));
    QVERIFY(!CanMessageStore::getSerial(nullptr, nullptr, &l2)); // no entry at all
    QVERIFY(!CanMessageStore::getGasTank(nullptr, nullptr, &i2, nullptr, nullptr, nullptr));
    QVERIFY(allCleared());

    m_float bar;
    bar.clear();
    QVERIFY(store.getAmbientPressure(&bar));
    QVERIFY(bar.valid && !bar.changed);
    QCOMPARE(bar.value, 1.01325f);
    QVERIFY(store.getAmbientPressure(nullptr));

    QCOMPARE(store.getKavriSerial(), uint16_t(0));
    QCOMPARE(store.getQ44PmicVersion(0), 0u);
    char kind = 'x';
    m_float po2 = filledFloat();
    QVERIFY(!store.getSnibO2Sensor(0, &po2, nullptr, &kind));
    QCOMPARE(kind, 'x');
    QVERIFY(po2.valid); // nothing written
}

void TestCanMessageStore::scaledReaders()
{
    CanMessageStore store;
    store.storeFrame(appFrame(0x000, 2, "02ffff0a00140600"));
    store.storeFrame(appFrame(0x004, 1, "78563412"));
    store.storeFrame(appFrame(0x007, 1, "ffff01020300"));
    store.storeFrame(appFrame(0x00E, 1, "0307040302010080"));
    store.storeFrame(appFrame(0x010, 1, "0102030405060790"));
    store.storeFrame(appFrame(0x018, 4, "0561800000800001"));
    store.storeFrame(appFrame(0x037, 1, "010203ffffffff00"));
    store.storeFrame(appFrame(0x03B, 4, "3412aabbccdd"));
    store.storeFrame(appFrame(0x6E1, 8, "ff02e82e18fc0100"));
    store.storeFrame(appFrame(0x6E3, 8, "0a0b881300ff"));

    m_uint u[8];
    m_int i[3];
    m_float f[5];
    m_ulong l[2];

    QVERIFY(store.getHudStatus(&u[0], &i[0], &i[1], &f[0], &f[1]));
    QCOMPARE(u[0].value, 2u);
    QCOMPARE(i[0].value, -1);
    QCOMPARE(i[1].value, 10);
    QCOMPARE(f[0].value, 2.0f);
    QCOMPARE(f[1].value, 6.0f);
    QVERIFY(u[0].valid && !u[0].changed && f[1].valid && !f[1].changed);

    QVERIFY(store.getUnitTime(&l[0]));
    QCOMPARE(l[0].value, 0x12345678u);

    QVERIFY(store.getTemperature(&f[0], &u[0], &u[1], &u[2]));
    QCOMPARE(f[0].value, -0.1f);
    QCOMPARE(u[0].value, 1u);
    QCOMPARE(u[1].value, 2u);
    QCOMPARE(u[2].value, 3u);

    QVERIFY(store.getSystemMode(&u[0], &u[1], &l[0], &l[1]));
    QCOMPARE(u[0].value, 3u);
    QCOMPARE(u[1].value, 7u);
    QCOMPARE(l[0].value, 0x01020304u);
    QCOMPARE(l[1].value, 0x8000u);

    QVERIFY(store.getPreDiveTest(&u[0], &u[1], &u[2], &u[3], &u[4], &u[5], &u[6], &i[0]));
    QCOMPARE(u[6].value, 7u);
    QCOMPARE(i[0].value, -112); // byte 7 is signed

    QVERIFY(store.getBatteryStatus(&u[0], &u[1], &f[0], &f[1], &f[2]));
    QCOMPARE(u[1].value, 0x61u);
    QCOMPARE(f[0].value, float(128 * 0.15234375 * 0.001)); // 0.0195 V
    QVERIFY(f[1].value < 0);                                // 0x8000 is negative
    QCOMPARE(f[2].value, float(256 * 0.00390625));
    store.storeFrame(appFrame(0x018, 4, "0561008000000000")); // voltage field 0x8000
    QVERIFY(store.getBatteryStatus(nullptr, nullptr, &f[0], nullptr, nullptr));
    QCOMPARE(f[0].value, float(-32768 * 0.15234375 * 0.001));

    QVERIFY(CanMessageStore::getGasTank(store.oxygenTankMessage(), &u[0], &i[0], &i[1], &f[0], &f[1]));
    QCOMPARE(i[1].value, 3);
    QCOMPARE(f[0].value, 655.35f); // unsigned
    QCOMPARE(f[1].value, -0.01f);  // signed
    QVERIFY(!CanMessageStore::getGasTank(store.diluentTankMessage(), &u[0], nullptr, nullptr, nullptr, nullptr));

    QVERIFY(store.getBatteryKey(&u[0], &u[1], &u[2], &u[3], &u[4]));
    QCOMPARE(u[0].value, 0x1234u);
    QCOMPARE(u[4].value, 0xDDu);

    QVERIFY(store.getDaxoPower(&i[0], &u[0], &f[0], &f[1], &f[2]));
    QCOMPARE(i[0].value, -1);
    QCOMPARE(f[0].value, 12.008f);
    QCOMPARE(f[1].value, -1.0f);

    QVERIFY(store.getDaxoCharger(&u[0], &u[1], &f[0], &f[1]));
    QCOMPARE(f[0].value, 5.0f);
    QCOMPARE(f[1].value, -0.256f);
}

void TestCanMessageStore::surfacePressure_data()
{
    QTest::addColumn<QByteArray>("msg9");   // empty: not on the bus
    QTest::addColumn<QByteArray>("msg721");
    QTest::addColumn<float>("bar");
    QTest::newRow("none") << QByteArray() << QByteArray() << 1.01325f;
    QTest::newRow("9 unflagged") << QByteArray("de03000000000000") << QByteArray() << 1.01325f;
    QTest::newRow("9 flagged") << QByteArray("de03000000000100") << QByteArray() << 0.990f;
    QTest::newRow("721 wins") << QByteArray("de03000000000100") << QByteArray("f503000000000100") << 1.013f;
    QTest::newRow("721 unflagged") << QByteArray("de03000000000100") << QByteArray("f503000000000000") << 0.990f;
}

void TestCanMessageStore::surfacePressure()
{
    QFETCH(QByteArray, msg9);
    QFETCH(QByteArray, msg721);
    QFETCH(float, bar);
    CanMessageStore store;
    if (!msg9.isEmpty())
        store.storeFrame(appFrame(0x009, 1, msg9));
    if (!msg721.isEmpty())
        store.storeFrame(appFrame(0x721, 44, msg721));
    m_float out;
    out.clear();
    QVERIFY(store.getAmbientPressure(&out));
    QVERIFY(out.valid);
    QCOMPARE(out.value, bar);
}

void TestCanMessageStore::snibOxygen()
{
    CanMessageStore store;
    // flags, b1, u16, PO2 0.7000, FO2 0.2100
    store.storeFrame(appFrame(0x700, 19, "01000000581b3408"));
    m_float po2, fo2;
    po2.clear();
    fo2.clear();
    char kind = 9;
    QVERIFY(store.getSnibO2Sensor(2, &po2, &fo2, &kind));
    QCOMPARE(int(kind), 0);
    QCOMPARE(po2.value, 0.7f);
    QCOMPARE(fo2.value, 0.21f);
    QVERIFY(po2.valid && fo2.valid);

    // 0x705 present but unflagged: the galvanic reading stands.
    store.storeFrame(appFrame(0x705, 19, "00000000b80b0000"));
    QVERIFY(store.getSnibO2Sensor(2, &po2, &fo2, &kind));
    QCOMPARE(int(kind), 0);
    QCOMPARE(po2.value, 0.7f);

    // Flagged 0x705 wins; bit 3 marks its FO2 not valid.
    store.storeFrame(appFrame(0x705, 19, "09000000b80b1027"));
    QVERIFY(store.getSnibO2Sensor(2, &po2, &fo2, &kind));
    QCOMPARE(int(kind), 1);
    QCOMPARE(po2.value, 0.3f);
    QVERIFY(!fo2.valid);

    // Unflagged galvanic alone: false, outputs left alone.
    store.storeFrame(appFrame(0x700, 20, "00000000581b3408"));
    m_float keep = filledFloat();
    QVERIFY(!store.getSnibO2Sensor(3, &keep, nullptr, nullptr));
    QCOMPARE(keep.value, 99.0f);
    QVERIFY(!store.getSnibO2Sensor(8, &keep, &fo2, &kind));
    QVERIFY(!store.getSnibO2Sensor(uint(-1), &keep, &fo2, &kind));
}

void TestCanMessageStore::serialsAndVersions()
{
    CanMessageStore store;
    store.storeFrame(appFrame(30, 1, "3412010000000000"));   // 0x11234
    store.storeFrame(appFrame(30, 53, "cdab000000000000"));  // ZVK2 #2
    store.storeFrame(appFrame(30, 47, "0100000000000000"));  // Q44 power #2
    store.storeFrame(identity(45, 0x2B000001, 0x00020105));  // Q44 power #1
    store.storeFrame(identity(46, 0x2C000001, 0x00000042));  // Q44 main #1
    QCOMPARE(store.getKavriSerial(), uint16_t(0x1234));
    QCOMPARE(store.getZvk2Serial(2), uint16_t(0xABCD));
    QCOMPARE(store.getZvk2Serial(0), uint16_t(0));
    QCOMPARE(store.getZvk2Serial(8), uint16_t(0));
    QCOMPARE(store.getQ44PmicSerial(2), uint16_t(1));
    QCOMPARE(store.getQ44PmicVersion(1), 0x00020105u);
    QCOMPARE(store.getQ44PmicVersion(8), 0u);
    QCOMPARE(store.getQ44MainVersion(1), 0x42u);

    m_ulong a, b;
    QVERIFY(CanMessageStore::getSerial(store.serialEntry(CanMessageStore::GroupKavri, 0), &a, &b));
    QCOMPARE(a.value, 0x11234u);
    QVERIFY(b.valid);
}

void TestCanMessageStore::furtherReaders()
{
    CanMessageStore store;
    QVERIFY(store.isState39NotSet());
    QVERIFY(store.isHudAtMost1(true));
    QVERIFY(!store.isHudAtMost1(false));
    bool found = false;
    QCOMPARE(store.getMsg66Byte0(7.5f, &found), 7.5f);
    QVERIFY(!found);
    QCOMPARE(store.getMsg67Value(2, 3.0f), 3.0f);

    store.storeFrame(appFrame(0x00D, 1, "2a00010000000032")); // selects cell B, b7 0.50
    store.storeFrame(appFrame(0x036, 1, "01000000581b3408"));
    m_float b7, po2, fo2;
    char kind = 5;
    QVERIFY(store.getO2Selected(&b7, &po2, &fo2, &kind));
    QCOMPARE(b7.value, 0.5f);
    QCOMPARE(po2.value, 0.7f);
    QCOMPARE(int(kind), 0);
    QCOMPARE(store.getMsg66Byte0(7.5f, &found), 0.42f); // from message 13
    QVERIFY(found);

    store.storeFrame(appFrame(0x042, 1, "6400c8"));
    QCOMPARE(store.getMsg66Byte0(7.5f, nullptr), 1.0f);
    QCOMPARE(store.getMsg66Byte2(7.5f), 2.0f);
    store.storeFrame(appFrame(0x043, 1, "e8030000d0070000"));
    QCOMPARE(store.getMsg67Value(2, 3.0f), 2.0f);
    QCOMPARE(store.getMsg67Value(4, 3.0f), 3.0f);

    store.storeFrame(appFrame(0x009, 1, "de030000f6ff0007"));
    m_ulong mbar;
    m_float b45;
    m_uint last;
    QVERIFY(store.getSurfacePressureRecord(&mbar, &b45, &last));
    QCOMPARE(mbar.value, 990u);
    QVERIFY(!mbar.valid); // byte 6 is 0
    QCOMPARE(b45.value, -1.0f);
    QCOMPARE(last.value, 7u);

    store.storeFrame(appFrame(0x00E, 1, "01"));
    store.storeFrame(appFrame(0x010, 1, "32"));
    QVERIFY(store.isSystemMode1());
    QVERIFY(!store.isSystemMode4());
    QVERIFY(store.isSystemMode1PreDiveBelow51());
    store.storeFrame(appFrame(0x010, 1, "33"));
    QVERIFY(!store.isSystemMode1PreDiveBelow51());
    store.storeFrame(appFrame(0x027, 1, "82"));
    QVERIFY(store.isState39AtLeast2());
    QVERIFY(!store.isState39NotSet());
}

void TestCanMessageStore::matchList_data()
{
    QTest::addColumn<QList<QByteArray>>("frames"); // "node:identity:version" in hex
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty bus") << QList<QByteArray>{} << QStringList{};
    QTest::newRow("old kavri") << QList<QByteArray>{"01:01000203:131", "04:04000001:0210"}
                               << QStringList{"i00000000,v0131,0"};
    QTest::newRow("kavri 0x132") << QList<QByteArray>{"01:01000203:132", "04:04000001:0210"}
                                 << QStringList{"i01000203,v0132,0", "i04000001,v0210,0"};
    QTest::newRow("kavri old with upper half")
        << QList<QByteArray>{"01:01000203:50131"} << QStringList{"i00000000,v0131,0"};
    QTest::newRow("both backpacks")
        << QList<QByteArray>{"04:04000001:0210", "33:33000001:1234", "01:01000203:0200"}
        << QStringList{"i01000203,v0200,0", "i33000001,v1234,0", "i04000001,v0210,0",
                       "i04000001,v0210,-51"};
    QTest::newRow("battery alone") << QList<QByteArray>{"04:04000001:0210"} << QStringList{};
    QTest::newRow("order and wide version")
        << QList<QByteArray>{"22:22000001:7", "02:02000001:1", "0a:0a000001:2", "03:03000001:3",
                             "29:29000001:4", "2f:2b000001:5", "11:11000001:6",
                             "13:11000001:123456", "08:08000001:9", "2c:2c000001:8"}
        << QStringList{"i0A000001,v0002,0", "i03000001,v0003,0", "i02000001,v0001,0",
                       "i2B000001,v0005,0", "i29000001,v0004,0", "i11000001,v0006,0",
                       "i11000001,v3456,2", "i22000001,v0007,1"};
}

void TestCanMessageStore::matchList()
{
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QStringList, expected);
    CanMessageStore store;
    for (const QByteArray &f : frames) {
        const QList<QByteArray> p = f.split(':');
        store.storeFrame(identity(uint8_t(p[0].toUInt(nullptr, 16)), p[1].toUInt(nullptr, 16),
                                  p[2].toUInt(nullptr, 16)));
    }
    QCOMPARE(store.getFirmwareMatchList(), expected);
}

void TestCanMessageStore::verInfoTable()
{
    CanMessageStore store;
    VerInfo info;
    info.setRecord(3, filledUlong());
    store.getVerInfo(&info);
    for (int i = 0; i < VerInfo::kRecords; ++i)
        QVERIFY(!info.record(i).valid);

    const QList<QPair<int, int>> nodeToRecord = {
        {1, 0}, {51, 4}, {2, 8}, {3, 10}, {10, 12}, {4, 14}, {17, 16}, {24, 23}, {33, 32},
        {40, 39}, {43, 48}, {49, 51}, {41, 64}, {8, 80}};
    for (const auto &p : nodeToRecord)
        store.storeFrame(identity(uint8_t(p.first), 0x1000u + uint(p.first), 0x500u + uint(p.first)));
    // Units without a record: Q44 and Q61 main boards, ZVK2 #1.
    for (uint8_t node : {44, 42, 52})
        store.storeFrame(identity(node, 0xEEEE, 0xEEEE));
    store.getVerInfo(&info);
    int valid = 0;
    for (int i = 0; i < VerInfo::kRecords; ++i) {
        valid += info.record(i).valid;
        QVERIFY(info.record(i).value != 0xEEEE);
    }
    QCOMPARE(valid, 2 * nodeToRecord.size());
    for (const auto &p : nodeToRecord) {
        const int ver = p.second >= 16 && p.second < 80 ? p.second + 8 : p.second + 1;
        QCOMPARE(info.record(p.second).value, 0x1000u + uint(p.first));
        QCOMPARE(info.record(ver).value, 0x500u + uint(p.first));
    }

    // Out-of-table indexes read as not valid and are never written.
    info.setRecord(82, filledUlong());
    info.setRecord(-1, filledUlong());
    QVERIFY(!info.record(82).valid);
    QVERIFY(!info.record(-1).valid);
}

void TestCanMessageStore::verInfoStream()
{
    VerInfo a;
    for (int i = 0; i < VerInfo::kRecords; i += 3) {
        m_ulong r;
        r.set(0xA0000000u + uint(i));
        a.setRecord(i, r);
    }
    QByteArray buf;
    {
        QDataStream out(&buf, QIODevice::WriteOnly);
        out << a;
    }
    QCOMPARE(buf.size(), VerInfo::kRecords * 5);
    // Pod groups go pair by pair: record 24 (version of SNIB #0) is the 18th item.
    QCOMPARE(buf.mid(17 * 5, 5), QByteArray::fromHex("01a0000018"));

    VerInfo b;
    b.setRecord(1, filledUlong());
    {
        QDataStream in(buf);
        in >> b;
    }
    for (int i = 0; i < VerInfo::kRecords; ++i) {
        QCOMPARE(b.record(i).valid, a.record(i).valid);
        QCOMPARE(b.record(i).value, a.record(i).value);
    }
    VerInfo c;
    c = a;
    QCOMPARE(c.record(81).value, a.record(81).value);
}

QTEST_GUILESS_MAIN(TestCanMessageStore)
#include "tst_canmessagestore.moc"
