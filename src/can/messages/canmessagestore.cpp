#include "can/messages/canmessagestore.h"

#include "can/canid.h"
#include "can/messages/canmessagecodec.h"
#include "can/messages/verinfo.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Messages stored by number alone, whatever node sends them (sorted).
constexpr uint16_t kCommonNumbers[CanMessageStore::kCommonEntries] = {
    0x000, 0x001, 0x002, 0x003, 0x004, 0x005, 0x006, 0x007, 0x009, 0x00A, 0x00C, 0x00D,
    0x00E, 0x010, 0x012, 0x015, 0x016, 0x018, 0x01B, 0x020, 0x027, 0x02A, 0x02B, 0x035,
    0x036, 0x037, 0x038, 0x039, 0x03A, 0x03B, 0x03C, 0x03D, 0x042, 0x043, 0x6E0, 0x6E1,
    0x6E2, 0x6E3, 0x720, 0x721, 0x722, 0x723, 0x724, 0x725, 0x727, 0x72F, 0x732, 0x733,
    0x734, 0x735, 0x736, 0x737, 0x73A, 0x73B, 0x73C, 0x73D,
};

struct GroupInfo {
    int base;
    int size;
};
// Order of CanMessageStore::UnitGroup; the sizes add up to kUnitEntries.
constexpr GroupInfo kGroups[CanMessageStore::GroupCount] = {
    {0, 1}, {1, 8}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1},
    {14, 8}, {22, 8}, {30, 8}, {38, 8}, {46, 8}, {54, 8},
};
static_assert(kGroups[CanMessageStore::GroupCount - 1].base + kGroups[CanMessageStore::GroupCount - 1].size
                  == CanMessageStore::kUnitEntries,
              "unit groups must cover the per-unit entries");

// ---- Reader helpers
int16_t s16(uint16_t v) { return int16_t(v); }

void put(m_uint *o, uint32_t v) { if (o) o->set(v); }
void put(m_int *o, int32_t v) { if (o) o->set(v); }
void put(m_float *o, double v) { if (o) o->set(float(v)); }
void put(m_ulong *o, uint32_t v) { if (o) o->set(v); }

template <class... R>
void clearAll(R *...out)
{
    ((out ? out->clear() : void()), ...);
}

bool isCurrent(const CanMessage *m) { return m && m->isValid(); }

// The writable accessors hand out the entry their const twin found.
CanMessage *writable(const CanMessage *m) { return const_cast<CanMessage *>(m); }

// Common shape of the value readers: a current message is unpacked into r and
// gives true; otherwise every given output is cleared and the result is false.
template <class R, class... Out>
bool unpackCurrent(const CanMessage *m, void (*unpack)(const uint8_t *, R *), R *r, Out *...out)
{
    if (!isCurrent(m)) {
        clearAll(out...);
        return false;
    }
    unpack(m->data(), r);
    return true;
}

} // namespace

CanMessageStore::CanMessageStore() = default;
CanMessageStore::~CanMessageStore() = default;

// ---------------------------------------------------------------------------
// Tables

int CanMessageStore::commonIndex(uint32_t number)
{
    const auto *end = std::end(kCommonNumbers);
    const auto *it = std::lower_bound(std::begin(kCommonNumbers), end, number);
    if (it == end || *it != number)
        return -1;
    return int(it - std::begin(kCommonNumbers));
}

int CanMessageStore::groupBase(UnitGroup group)
{
    return (group >= 0 && group < GroupCount) ? kGroups[group].base : -1;
}

int CanMessageStore::groupSize(UnitGroup group)
{
    return (group >= 0 && group < GroupCount) ? kGroups[group].size : 0;
}

int CanMessageStore::unitSlot(uint8_t node)
{
    auto slot = [](UnitGroup g, int index) { return kGroups[g].base + index; };
    switch (node) {
    case UnitTA::Kavri: return slot(GroupKavri, 0);
    case UnitTA::Plix: return slot(GroupPlix, 0);
    case UnitTA::Morve: return slot(GroupDisplay1, 0);
    case UnitTA::Battery: return slot(GroupBattery, 0);
    case UnitTA::Daxo: return slot(GroupDaxo, 0);
    case UnitTA::Morve2: return slot(GroupDisplay2, 0);
    case UnitTA::Q61Power: return slot(GroupQ61Power, 0);
    case UnitTA::Q61Main: return slot(GroupQ61Main, 0);
    default: break;
    }
    if (UnitTA::snibIndex(node) >= 0)
        return slot(GroupSnib, UnitTA::snibIndex(node));
    if (UnitTA::tornibIndex(node) >= 0)
        return slot(GroupTornib, UnitTA::tornibIndex(node));
    if (UnitTA::q44PowerIndex(node) >= 0)
        return slot(GroupQ44Power, UnitTA::q44PowerIndex(node));
    if (UnitTA::q44MainIndex(node) >= 0)
        return slot(GroupQ44Main, UnitTA::q44MainIndex(node));
    if (UnitTA::zvk2Index(node) >= 0)
        return slot(GroupZvk2, UnitTA::zvk2Index(node));
    return -1;
}

CanMessage *CanMessageStore::findEntry(uint32_t number, uint8_t node)
{
    return writable(std::as_const(*this).findEntry(number, node));
}

const CanMessage *CanMessageStore::findEntry(uint32_t number, uint8_t node) const
{
    if (number == kIdentityMessage || number == kSerialMessage) {
        const int slot = unitSlot(node);
        if (slot < 0)
            return nullptr;
        return number == kIdentityMessage ? &m_identity[slot] : &m_serial[slot];
    }
    if (number >= kSnibFirstMessage && number < kSnibFirstMessage + kSnibMessages) {
        const int pod = UnitTA::snibIndex(node);
        if (pod < 0)
            return nullptr;
        return &m_snib[number - kSnibFirstMessage][pod];
    }
    return storedMessage(number);
}

CanMessage *CanMessageStore::storedMessage(uint32_t number)
{
    return writable(std::as_const(*this).storedMessage(number));
}

const CanMessage *CanMessageStore::storedMessage(uint32_t number) const
{
    const int i = commonIndex(number);
    return i < 0 ? nullptr : &m_common[i];
}

CanMessage *CanMessageStore::identityEntry(UnitGroup group, unsigned index)
{
    return writable(std::as_const(*this).identityEntry(group, index));
}

int CanMessageStore::unitEntryIndex(UnitGroup group, unsigned index)
{
    if (group < 0 || group >= GroupCount || index >= unsigned(kGroups[group].size))
        return -1;
    return kGroups[group].base + int(index);
}

const CanMessage *CanMessageStore::identityEntry(UnitGroup group, unsigned index) const
{
    const int i = unitEntryIndex(group, index);
    return i < 0 ? nullptr : &m_identity[i];
}

CanMessage *CanMessageStore::serialEntry(UnitGroup group, unsigned index)
{
    return writable(std::as_const(*this).serialEntry(group, index));
}

const CanMessage *CanMessageStore::serialEntry(UnitGroup group, unsigned index) const
{
    const int i = unitEntryIndex(group, index);
    return i < 0 ? nullptr : &m_serial[i];
}

CanMessage *CanMessageStore::snibEntry(uint32_t number, unsigned index)
{
    return writable(std::as_const(*this).snibEntry(number, index));
}

const CanMessage *CanMessageStore::snibEntry(uint32_t number, unsigned index) const
{
    if (number < kSnibFirstMessage || number >= kSnibFirstMessage + kSnibMessages || index >= kPods)
        return nullptr;
    return &m_snib[number - kSnibFirstMessage][index];
}

CanMessage *CanMessageStore::storeFrame(const can_msg_t &frame, int timeoutMs)
{
    CanMessage *entry = findEntry(CanId::number(frame.id), uint8_t(CanId::node(frame.id)));
    if (entry)
        entry->update(frame, timeoutMs);
    return entry;
}

// ---------------------------------------------------------------------------
// Presence

bool CanMessageStore::isKavriPresent() const
{
    return isCurrent(identityEntry(GroupKavri, 0));
}

bool CanMessageStore::isZvk2Present() const
{
    return isCurrent(identityEntry(GroupZvk2, 0));
}

bool CanMessageStore::isSnibPresent(unsigned index) const
{
    return isCurrent(identityEntry(GroupSnib, index));
}

bool CanMessageStore::isQ44PmicPresent(unsigned index) const
{
    return isCurrent(identityEntry(GroupQ44Power, index));
}

bool CanMessageStore::isQ44MainPresent(unsigned index) const
{
    return isCurrent(identityEntry(GroupQ44Main, index));
}

// ---------------------------------------------------------------------------
// Readers

bool CanMessageStore::getHudStatus(m_uint *mouthpiece, m_int *a, m_int *b, m_float *c,
                                   m_float *d) const
{
    capp_000_t r;
    if (!unpackCurrent(storedMessage(0x000), capp_unpack_000, &r, mouthpiece, a, b, c, d))
        return false;
    put(mouthpiece, r.f0);
    put(a, s16(r.f1));
    put(b, s16(r.f2));
    put(c, r.f3 * 0.1);
    put(d, s16(r.f4));
    return true;
}

bool CanMessageStore::getUnitTime(m_ulong *seconds2000) const
{
    capp_004_t r;
    if (!unpackCurrent(storedMessage(0x004), capp_unpack_004, &r, seconds2000))
        return false;
    put(seconds2000, r.f0);
    return true;
}

bool CanMessageStore::getTemperature(m_float *celsius, m_uint *display, m_uint *wetSwitch,
                                     m_uint *b4) const
{
    capp_007_t r;
    if (!unpackCurrent(storedMessage(0x007), capp_unpack_007, &r, celsius, display, wetSwitch, b4))
        return false;
    put(celsius, s16(r.f0) * 0.1);
    put(display, r.f1);
    put(wetSwitch, r.f2);
    put(b4, r.f3);
    return true;
}

bool CanMessageStore::getSystemMode(m_uint *mode, m_uint *b1, m_ulong *b2to5, m_ulong *b6to7) const
{
    capp_00E_t r;
    if (!unpackCurrent(storedMessage(0x00E), capp_unpack_00E, &r, mode, b1, b2to5, b6to7))
        return false;
    put(mode, r.f0);
    put(b1, r.f1);
    // Four byte fields read together as one little-endian word.
    put(b2to5, uint32_t(r.f2) | uint32_t(r.f3) << 8 | uint32_t(r.f4) << 16 | uint32_t(r.f5) << 24);
    put(b6to7, r.f6);
    return true;
}

bool CanMessageStore::getPreDiveTest(m_uint *b0, m_uint *b1, m_uint *b2, m_uint *b3, m_uint *b4,
                                     m_uint *b5, m_uint *b6, m_int *b7) const
{
    capp_010_t r;
    if (!unpackCurrent(storedMessage(0x010), capp_unpack_010, &r, b0, b1, b2, b3, b4, b5, b6, b7))
        return false;
    put(b0, r.f0);
    put(b1, r.f1);
    put(b2, r.f2);
    put(b3, r.f3);
    put(b4, r.f4);
    put(b5, r.f5);
    put(b6, r.f6);
    put(b7, int8_t(r.f7));
    return true;
}

bool CanMessageStore::getBatteryStatus(m_uint *status, m_uint *charge, m_float *volt,
                                       m_float *b4to5, m_float *b6to7) const
{
    capp_018_t r;
    if (!unpackCurrent(storedMessage(0x018), capp_unpack_018, &r, status, charge, volt, b4to5, b6to7))
        return false;
    put(status, r.f0);
    put(charge, r.f1);
    put(volt, s16(r.f2) * 0.15234375 * 0.001);
    put(b4to5, s16(r.f3) * 0.0390625);
    put(b6to7, s16(r.f4) * 0.00390625);
    return true;
}

bool CanMessageStore::getGasTank(const CanMessage *msg, m_uint *b0, m_int *b1, m_int *fill,
                                 m_float *bar, m_float *b5to6)
{
    capp_gas_tank_t r;
    if (!unpackCurrent(msg, capp_unpack_gas_tank, &r, b0, b1, fill, bar, b5to6))
        return false;
    put(b0, r.f0);
    put(b1, r.f1);
    put(fill, r.f2);
    put(bar, r.f3 * 0.01);
    put(b5to6, s16(r.f4) * 0.01);
    return true;
}

bool CanMessageStore::getBatteryKey(m_uint *key, m_uint *b2, m_uint *b3, m_uint *b4, m_uint *b5) const
{
    capp_03B_t r;
    if (!unpackCurrent(storedMessage(0x03B), capp_unpack_03B, &r, key, b2, b3, b4, b5))
        return false;
    put(key, r.f0);
    put(b2, r.f1);
    put(b3, r.f2);
    put(b4, r.f3);
    put(b5, r.f4);
    return true;
}

bool CanMessageStore::getDaxoPower(m_int *chargerState, m_uint *b1, m_float *canVolt,
                                   m_float *canAmp, m_float *b6to7) const
{
    capp_6E1_t r;
    if (!unpackCurrent(storedMessage(0x6E1), capp_unpack_6E1, &r, chargerState, b1, canVolt, canAmp, b6to7))
        return false;
    put(chargerState, capp_daxo_charger_state_t(r.f0));
    put(b1, r.f1);
    put(canVolt, s16(r.f2) * 0.001);
    put(canAmp, s16(r.f3) * 0.001);
    put(b6to7, s16(r.f4) * 0.001);
    return true;
}

bool CanMessageStore::getDaxoCharger(m_uint *b0, m_uint *b1, m_float *usbVolt, m_float *b4to5) const
{
    capp_6E3_t r;
    if (!unpackCurrent(storedMessage(0x6E3), capp_unpack_6E3, &r, b0, b1, usbVolt, b4to5))
        return false;
    put(b0, r.f0);
    put(b1, r.f1);
    put(usbVolt, s16(r.f2) * 0.001);
    put(b4to5, s16(r.f3) * 0.001);
    return true;
}

bool CanMessageStore::getIdVersion(const CanMessage *msg, m_ulong *identity, m_ulong *version)
{
    capp_01C_t r;
    if (!unpackCurrent(msg, capp_unpack_01C, &r, identity, version))
        return false;
    put(identity, r.f0);
    put(version, r.f1);
    return true;
}

bool CanMessageStore::getSerial(const CanMessage *msg, m_ulong *serial, m_ulong *second)
{
    capp_01E_t r;
    if (!unpackCurrent(msg, capp_unpack_01E, &r, serial, second))
        return false;
    put(serial, r.f0);
    put(second, r.f1);
    return true;
}

namespace {
uint32_t versionOf(const CanMessage *m)
{
    m_ulong id, ver;
    CanMessageStore::getIdVersion(m, &id, &ver);
    return ver.get();
}

uint16_t serial16Of(const CanMessage *m)
{
    m_ulong serial;
    CanMessageStore::getSerial(m, &serial, nullptr);
    return uint16_t(serial.get());
}
} // namespace

uint32_t CanMessageStore::getQ44PmicVersion(unsigned index) const
{
    return versionOf(identityEntry(GroupQ44Power, index));
}

uint32_t CanMessageStore::getQ44MainVersion(unsigned index) const
{
    return versionOf(identityEntry(GroupQ44Main, index));
}

uint16_t CanMessageStore::getKavriSerial() const
{
    return serial16Of(serialEntry(GroupKavri, 0));
}

uint16_t CanMessageStore::getZvk2Serial(unsigned index) const
{
    return serial16Of(serialEntry(GroupZvk2, index));
}

uint16_t CanMessageStore::getQ44PmicSerial(unsigned index) const
{
    return serial16Of(serialEntry(GroupQ44Power, index));
}

uint16_t CanMessageStore::getQ44MainSerial(unsigned index) const
{
    return serial16Of(serialEntry(GroupQ44Main, index));
}

bool CanMessageStore::getAmbientPressure(m_float *bar) const
{
    double value = 1.01325;
    for (uint32_t number : {0x009u, 0x721u}) { // the Q44 value, when present, wins
        const CanMessage *m = storedMessage(number);
        if (!isCurrent(m))
            continue;
        capp_009_t r; // 0x721 has the same layout
        capp_unpack_009(m->data(), &r);
        if (r.f2 != 0)
            value = r.f0 * 0.001;
    }
    put(bar, value);
    return true;
}

bool CanMessageStore::readO2Cell(const CanMessage *msg, char kindValue, m_float *po2,
                                 m_float *fo2, char *kind) const
{
    capp_o2_cell_t r;
    if (!unpackCurrent(msg, capp_unpack_o2_cell, &r))
        return false;
    if (!(r.f0 & 0x01))
        return false;
    if (kind)
        *kind = kindValue;
    if (po2)
        po2->set(float(r.f3 * 0.0001));
    if (fo2)
        fo2->set(float(r.f4 * 0.0001), !(r.f0 & 0x08));
    return true;
}

bool CanMessageStore::getSnibO2Sensor(unsigned index, m_float *po2, m_float *fo2, char *kind) const
{
    if (index >= kPods)
        return false;
    bool result = readO2Cell(snibEntry(0x700, index), 0, po2, fo2, kind);
    if (readO2Cell(snibEntry(0x705, index), 1, po2, fo2, kind))
        result = true;
    return result;
}

bool CanMessageStore::getSurfacePressureRecord(m_ulong *mbar, m_float *b4to5, m_uint *b7) const
{
    capp_009_t r;
    if (!unpackCurrent(storedMessage(0x009), capp_unpack_009, &r, mbar, b4to5, b7))
        return false;
    put(mbar, r.f0);
    if (mbar && r.f2 == 0)
        mbar->valid = 0;
    put(b4to5, s16(r.f1) * 0.1);
    put(b7, r.f3);
    return true;
}

bool CanMessageStore::getO2CellRecord(const CanMessage *msg, m_uint *b0, m_int *b1,
                                      m_float *b2to3, m_float *po2, m_float *fo2)
{
    capp_o2_cell_t r;
    if (!unpackCurrent(msg, capp_unpack_o2_cell, &r, b0, b1, b2to3, po2, fo2))
        return false;
    put(b0, r.f0);
    put(b1, r.f1);
    put(b2to3, r.f2 * 0.01);
    put(po2, r.f3 * 0.0001);
    put(fo2, r.f4 * 0.0001);
    return true;
}

bool CanMessageStore::getO2CellA(m_float *po2, m_float *fo2, char *kind) const
{
    return readO2Cell(storedMessage(0x035), 0, po2, fo2, kind);
}

bool CanMessageStore::getO2CellB(m_float *po2, m_float *fo2, char *kind) const
{
    return readO2Cell(storedMessage(0x036), 0, po2, fo2, kind);
}

bool CanMessageStore::getO2Selected(m_float *b7, m_float *po2, m_float *fo2, char *kind) const
{
    const CanMessage *m = storedMessage(0x00D);
    if (!isCurrent(m)) {
        clearAll(b7);
        return false;
    }
    put(b7, m->data()[7] * 0.01);
    switch (m->data()[2]) {
    case 0: return getO2CellA(po2, fo2, kind);
    case 1: return getO2CellB(po2, fo2, kind);
    default: return false;
    }
}

float CanMessageStore::getMsg66Byte0(float defaultValue, bool *found) const
{
    for (uint32_t number : {0x042u, 0x00Du}) {
        const CanMessage *m = storedMessage(number);
        if (isCurrent(m)) {
            if (found)
                *found = true;
            return float(m->data()[0] * 0.01);
        }
    }
    return defaultValue;
}

float CanMessageStore::getMsg66Byte2(float defaultValue) const
{
    const CanMessage *m = storedMessage(0x042);
    return isCurrent(m) ? float(m->data()[2] * 0.01) : defaultValue;
}

float CanMessageStore::getMsg66Byte3(float defaultValue) const
{
    const CanMessage *m = storedMessage(0x042);
    return isCurrent(m) ? float(m->data()[3] * 0.01) : defaultValue;
}

float CanMessageStore::getMsg67Value(int word, float defaultValue) const
{
    const CanMessage *m = storedMessage(0x043);
    if (!isCurrent(m) || word < 0 || word > 3)
        return defaultValue;
    return float(capp::le16_at(m->data() + 2 * word) * 0.001);
}

bool CanMessageStore::isSystemMode4() const
{
    const CanMessage *m = storedMessage(0x00E);
    return isCurrent(m) && m->data()[0] == 4;
}

bool CanMessageStore::isSystemMode1() const
{
    const CanMessage *m = storedMessage(0x00E);
    return isCurrent(m) && m->data()[0] == 1;
}

bool CanMessageStore::isSystemMode1PreDiveBelow51() const
{
    const CanMessage *m = storedMessage(0x010);
    return isSystemMode1() && isCurrent(m) && m->data()[0] < 51;
}

bool CanMessageStore::isState39AtLeast2() const
{
    const CanMessage *m = storedMessage(0x027);
    return isCurrent(m) && (m->data()[0] & 0x0F) >= 2;
}

bool CanMessageStore::isState39NotSet() const
{
    const CanMessage *m = storedMessage(0x027);
    return !isCurrent(m) || m->data()[0] < 0x80;
}

bool CanMessageStore::isHudAtMost1(bool whenUnknown) const
{
    const CanMessage *m = storedMessage(0x000);
    if (!isCurrent(m))
        return whenUnknown;
    return m->data()[0] <= 1;
}

// ---------------------------------------------------------------------------
// Unit version table

void CanMessageStore::getVerInfo(VerInfo *info) const
{
    if (!info)
        return;
    info->clear();
    auto fill = [&](int idRecord, int verRecord, const CanMessage *entry) {
        m_ulong id, ver;
        getIdVersion(entry, &id, &ver);
        info->setRecord(idRecord, id);
        info->setRecord(verRecord, ver);
    };
    fill(VerInfo::KavriId, VerInfo::KavriVer, identityEntry(GroupKavri, 0));
    fill(VerInfo::Zvk2Id, VerInfo::Zvk2Ver, identityEntry(GroupZvk2, 0));
    fill(VerInfo::PlixId, VerInfo::PlixVer, identityEntry(GroupPlix, 0));
    fill(VerInfo::Display1Id, VerInfo::Display1Ver, identityEntry(GroupDisplay1, 0));
    fill(VerInfo::Display2Id, VerInfo::Display2Ver, identityEntry(GroupDisplay2, 0));
    fill(VerInfo::BatteryId, VerInfo::BatteryVer, identityEntry(GroupBattery, 0));
    for (unsigned n = 0; n < 8; ++n) {
        fill(VerInfo::SnibId0 + int(n), VerInfo::SnibVer0 + int(n), identityEntry(GroupSnib, n));
        fill(VerInfo::TornibId0 + int(n), VerInfo::TornibVer0 + int(n), identityEntry(GroupTornib, n));
        fill(VerInfo::Q44PowerId0 + int(n), VerInfo::Q44PowerVer0 + int(n), identityEntry(GroupQ44Power, n));
        fill(VerInfo::Q61PowerId0 + int(n), VerInfo::Q61PowerVer0 + int(n), identityEntry(GroupQ61Power, n));
    }
    fill(VerInfo::DaxoId, VerInfo::DaxoVer, identityEntry(GroupDaxo, 0));

    // A backpack running firmware 0x131 or older is matched by its version
    // alone: its identity word is not taken.
    if ((info->record(VerInfo::KavriVer).get() & 0xFFFF) <= 0x131) {
        m_ulong none;
        none.clear();
        info->setRecord(VerInfo::KavriId, none);
    }
}

QString CanMessageStore::formatMatchItem(const m_ulong *identity, const m_ulong *version, int index)
{
    const bool idValid = identity && identity->valid;
    const bool verValid = version && version->valid;
    if (!idValid && !verValid)
        return QString();
    const unsigned long id = idValid ? identity->value : 0;
    const unsigned long ver = verValid ? (version->value & 0xFFFF) : 0;
    return QString::asprintf("i%08lX,v%04lX,%d", id, ver, index);
}

void CanMessageStore::appendIfNotEmpty(QStringList *list, const QString &text)
{
    if (list && !text.isEmpty())
        list->append(text);
}

QStringList CanMessageStore::getFirmwareMatchList() const
{
    VerInfo info;
    getVerInfo(&info);
    QStringList list;
    auto add = [&](int idRecord, int verRecord, int index) {
        const m_ulong id = info.record(idRecord);
        const m_ulong ver = info.record(verRecord);
        appendIfNotEmpty(&list, formatMatchItem(&id, &ver, index));
    };
    add(VerInfo::KavriId, VerInfo::KavriVer, 0);
    add(VerInfo::Zvk2Id, VerInfo::Zvk2Ver, 0);
    add(VerInfo::Display2Id, VerInfo::Display2Ver, 0);
    add(VerInfo::Display1Id, VerInfo::Display1Ver, 0);
    add(VerInfo::PlixId, VerInfo::PlixVer, 0);
    // The battery is reached through whichever backpack controller is present;
    // behind a ZVK2 the firmware dialog addresses it by the negated node of the ZVK2.
    if (info.record(VerInfo::KavriId).valid)
        add(VerInfo::BatteryId, VerInfo::BatteryVer, 0);
    if (info.record(VerInfo::Zvk2Id).valid)
        add(VerInfo::BatteryId, VerInfo::BatteryVer, -int(UnitTA::Zvk2_0));
    for (int n = 0; n < 8; ++n)
        add(VerInfo::Q44PowerId0 + n, VerInfo::Q44PowerVer0 + n, 0);
    for (int n = 0; n < 8; ++n)
        add(VerInfo::Q61PowerId0 + n, VerInfo::Q61PowerVer0 + n, 0);
    for (int n = 0; n < 8; ++n)
        add(VerInfo::SnibId0 + n, VerInfo::SnibVer0 + n, n);
    for (int n = 0; n < 8; ++n)
        add(VerInfo::TornibId0 + n, VerInfo::TornibVer0 + n, n);
    return list;
}
