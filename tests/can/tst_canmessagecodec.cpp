// The message codec against a layout table written out by hand below, field by
// field, independently of the table the codec is generated from.
#include "can/messages/canmessagecodec.h"

#include <QRandomGenerator>
#include <QtTest>

#include <vector>

namespace {

struct CodecResult {
    std::vector<uint32_t> fields; // unpacked wire fields, in order
    can_msg_t packed;             // the same record packed again
};

template <class R>
std::vector<uint32_t> fieldsOf(R &r)
{
    std::vector<uint32_t> out;
    std::apply([&](auto &...f) { (out.push_back(uint32_t(f)), ...); }, r.tie());
    return out;
}

// Unpacks random bytes into a record spoiled beforehand (unpack must not keep
// old contents), then packs that record again with the given packer.
template <class R, class Packer>
CodecResult unpackThenPack(void (*unpack)(const uint8_t *, R *), Packer pack, const uint8_t *data)
{
    R r;
    std::memset(static_cast<void *>(&r), 0xA5, sizeof r);
    unpack(data, &r);
    CodecResult res;
    res.fields = fieldsOf(r);
    std::memset(&res.packed, 0xA5, sizeof res.packed);
    pack(&r, &res.packed);
    return res;
}

template <class R, void (*Unpack)(const uint8_t *, R *), void (*Pack)(const R *, can_msg_t *)>
CodecResult runPair(const uint8_t *data, uint32_t)
{
    return unpackThenPack(Unpack, Pack, data);
}

template <class R, void (*Unpack)(const uint8_t *, R *), void (*Pack)(uint32_t, const R *, can_msg_t *)>
CodecResult runShared(const uint8_t *data, uint32_t number)
{
    return unpackThenPack(Unpack, [number](const R *in, can_msg_t *out) { Pack(number, in, out); }, data);
}

struct Layout {
    const char *name;
    uint32_t number;
    uint32_t priority;
    const char *sizes; // field widths in bytes, in wire order
    CodecResult (*run)(const uint8_t *, uint32_t);
};

#define PAIR(nnn, prio, sizes) \
    {#nnn, 0x##nnn, prio, sizes, &runPair<capp_##nnn##_t, capp_unpack_##nnn, capp_pack_##nnn>}
#define SHARED(name, number, sizes) \
    {#name, number, 3, sizes, &runShared<capp_##name##_t, capp_unpack_##name, capp_pack_##name>}

// Transcribed from the message list: 1 = u8, 2 = u16, 4 = u32.
const Layout kLayouts[] = {
    PAIR(000, 3, "12212"),    PAIR(004, 3, "4"),        PAIR(007, 3, "2111"),
    PAIR(009, 3, "4211"),     PAIR(00D, 3, "11111111"), PAIR(00E, 3, "1111112"),
    PAIR(010, 3, "11111111"), PAIR(015, 3, "2222"),     PAIR(018, 3, "11222"),
    PAIR(019, 3, "212"),      PAIR(01C, 3, "44"),       PAIR(01E, 3, "44"),
    PAIR(01F, 3, "1"),        PAIR(023, 3, "4"),        PAIR(027, 3, "11222"),
    PAIR(03B, 3, "21111"),    PAIR(042, 3, "11111"),    PAIR(043, 3, "2222"),
    PAIR(6E1, 3, "11222"),    PAIR(6E3, 3, "1122"),     PAIR(720, 3, "222"),
    PAIR(721, 3, "4211"),     PAIR(72E, 3, "24"),       PAIR(72F, 3, "24"),
    PAIR(801, 3, "421"),
    // pairs nothing in the program uses
    PAIR(003, 3, "12"),    PAIR(005, 3, "112"),   PAIR(006, 3, "12"),    PAIR(00A, 3, "121"),
    PAIR(00C, 3, "2221"),  PAIR(00F, 3, "111"),   PAIR(011, 3, "222"),   PAIR(012, 3, "2222"),
    PAIR(016, 3, "2222"),  PAIR(017, 3, "2222"),  PAIR(01A, 3, "222"),   PAIR(01B, 3, "12212"),
    PAIR(01D, 3, "121"),   PAIR(020, 3, "4"),     PAIR(021, 3, "11111"), PAIR(022, 3, "1"),
    PAIR(024, 6, "224"),   PAIR(025, 3, "122"),   PAIR(026, 3, "1124"),  PAIR(028, 3, "114"),
    PAIR(029, 3, "1"),     PAIR(02A, 3, "111122"), PAIR(02B, 3, "112211"), PAIR(02C, 3, "11"),
    PAIR(02D, 3, "11"),    PAIR(02E, 3, "11"),    PAIR(02F, 3, "11"),    PAIR(030, 3, "11"),
    PAIR(031, 3, "11"),    PAIR(032, 3, "11"),    PAIR(033, 3, "11114"), PAIR(034, 3, "11"),
    PAIR(03C, 3, "112"),   PAIR(03D, 3, "12"),    PAIR(03E, 3, "11222"), PAIR(03F, 3, "122"),
    PAIR(040, 3, "122"),   PAIR(680, 3, "121"),   PAIR(703, 3, "22"),    PAIR(704, 3, "44"),
    PAIR(706, 3, "44"),    PAIR(707, 3, "44"),    PAIR(708, 3, "44"),    PAIR(722, 3, "2221"),
    PAIR(723, 3, "422"),   PAIR(724, 3, "122"),   PAIR(725, 3, "1111"),  PAIR(726, 3, "1"),
    PAIR(727, 3, "22"),    PAIR(73B, 3, "44"),    PAIR(73C, 3, "111"),   PAIR(73D, 3, "22"),
    PAIR(804, 3, "12"),    PAIR(805, 3, "22"),    PAIR(806, 3, "11"),    PAIR(807, 3, "12"),
    PAIR(808, 3, "1122"),  PAIR(809, 3, "1122"),  PAIR(80A, 3, "12"),    PAIR(80B, 3, "11221"),
    PAIR(80C, 3, "11111"), PAIR(80D, 3, "12"),    PAIR(80E, 3, "12"),
    // layouts shared by several numbers
    SHARED(o2_cell, 0x035, "11222"),  SHARED(o2_cell, 0x036, "11222"),
    SHARED(o2_cell, 0x700, "11222"),  SHARED(o2_cell, 0x705, "11222"),
    SHARED(gas_tank, 0x037, "111221"), SHARED(gas_tank, 0x039, "111221"),
    SHARED(shared1, 0x123, "122"),    SHARED(shared2, 0x456, "224"),
};

uint32_t expectedId(uint32_t number, uint32_t priority)
{
    return priority << 26 | 4u << 20 | (number & 0xFFF) << 8;
}

} // namespace

class TestCanMessageCodec : public QObject
{
    Q_OBJECT
private slots:
    void everyLayoutAgainstTranscription();
    void workedExamples();
    void sharedPackerKeepsLow12Bits();
    void packOnlyAndLocalField();
    void identifierHelpers();
};

void TestCanMessageCodec::everyLayoutAgainstTranscription()
{
    QRandomGenerator rng(0x5eed);
    for (const Layout &l : kLayouts) {
        for (int round = 0; round < 50; ++round) {
            uint8_t data[8];
            for (auto &b : data)
                b = uint8_t(rng.bounded(256));
            const CodecResult res = l.run(data, l.number);

            // Unpack: each field little-endian from its bytes, gapless from byte 0.
            const int n = int(strlen(l.sizes));
            QVERIFY2(int(res.fields.size()) == n, l.name);
            int pos = 0;
            for (int f = 0; f < n; ++f) {
                const int w = l.sizes[f] - '0';
                uint32_t v = 0;
                for (int k = 0; k < w; ++k)
                    v |= uint32_t(data[pos + k]) << (8 * k);
                QVERIFY2(res.fields[size_t(f)] == v,
                         qPrintable(QStringLiteral("%1 field %2").arg(l.name).arg(f)));
                pos += w;
            }
            QVERIFY2(pos <= 8, l.name);

            // Pack: the identifier, the covered bytes back as they came, zero behind.
            QVERIFY2(res.packed.id == expectedId(l.number, l.priority),
                     qPrintable(QStringLiteral("%1 id %2").arg(l.name).arg(res.packed.id, 8, 16)));
            for (int k = 0; k < 8; ++k)
                QVERIFY2(res.packed.data[k] == (k < pos ? data[k] : 0),
                         qPrintable(QStringLiteral("%1 byte %2").arg(l.name).arg(k)));
        }
    }
}

void TestCanMessageCodec::workedExamples()
{
    can_msg_t m;
    capp_023_t rtc;
    rtc.f0 = 0x12345678;
    capp_pack_023(&rtc, &m);
    QCOMPARE(m.id, 0x0C402300u);
    const uint8_t rtcBytes[8] = {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(m.data), 8),
             QByteArray(reinterpret_cast<const char *>(rtcBytes), 8));

    capp_024_t p6{};
    capp_pack_024(&p6, &m);
    QCOMPARE(m.id, 0x18402400u);

    const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    capp_000_t hud;
    capp_unpack_000(in, &hud);
    QCOMPARE(uint32_t(hud.f0), 0x01u);
    QCOMPARE(uint32_t(hud.f1), 0x0302u);
    QCOMPARE(uint32_t(hud.f2), 0x0504u);
    QCOMPARE(uint32_t(hud.f3), 0x06u);
    QCOMPARE(uint32_t(hud.f4), 0x0807u);
}

void TestCanMessageCodec::sharedPackerKeepsLow12Bits()
{
    can_msg_t m;
    capp_o2_cell_t cell{};
    capp_pack_o2_cell(0x1705, &cell, &m);
    QCOMPARE(m.id, 0x0C470500u);
    capp_gas_tank_t tank{};
    capp_pack_gas_tank(0xFFFFF037, &tank, &m);
    QCOMPARE(m.id, 0x0C403700u);
}

void TestCanMessageCodec::packOnlyAndLocalField()
{
    can_msg_t m;
    capp_041_t start;
    start.f0 = 0x9C;
    capp_pack_041(&start, &m);
    QCOMPARE(m.id, 0x0C404100u);
    QCOMPARE(int(m.data[0]), 0x9C);
    for (int k = 1; k < 8; ++k)
        QCOMPARE(int(m.data[k]), 0);

    // The extra field of 0x804 / 0x80E is never on the wire.
    const uint8_t in[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    capp_80E_t rec;
    rec.local = 0xBEEF;
    capp_unpack_80E(in, &rec);
    QCOMPARE(int(rec.local), 0);
    rec.local = 0xBEEF;
    capp_pack_80E(&rec, &m);
    QCOMPARE(int(m.data[3]), 0);
    QCOMPARE(int(m.data[4]), 0);
    capp_804_t rec4;
    rec4.local = 7;
    capp_unpack_804(in, &rec4);
    QCOMPARE(int(rec4.local), 0);
    QCOMPARE(int(rec4.f1), 0x3322);
}

void TestCanMessageCodec::identifierHelpers()
{
    // Stray bits outside the class and priority fields contribute nothing.
    QCOMPARE(makeCanId((0xFFFFFFFFu & ~0x00F00000u) | 0x400000, 0x0C000000 | 0x03, 0x1023), 0x0C402300u);
    QCOMPARE(makeCanId(0x400000, 0x0C000000, 0xFFF), 0x0C4FFF00u);
    QCOMPARE(makeCanIdForNode(0x400000, 0x0C000000, 0x72E, 0xFE), 0x0C472EFEu);
    QCOMPARE(withOwnNode(0x0C472EFE), 0x0C472E00u);
    QCOMPARE(makeAppIdForNode(0x1C, 43), 0x0C401C2Bu);
    QCOMPARE(makeAppIdForNode(0x101C, 1), 0x0C401C01u);

    const uint8_t b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    QCOMPARE(capp::le16_at(b), uint16_t(0x0201));
    QCOMPARE(capp::le32_at(b), 0x04030201u);
    QCOMPARE(capp::le64_at(b), Q_UINT64_C(0x8807060504030201));
    uint8_t out[4];
    capp::put_le32(out, 0xA1B2C3D4);
    QCOMPARE(capp::le32_at(out), 0xA1B2C3D4u);
    QCOMPARE(int(out[0]), 0xD4);
}

QTEST_GUILESS_MAIN(TestCanMessageCodec)
#include "tst_canmessagecodec.moc"
