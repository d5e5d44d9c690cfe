#pragma once
#include "core/can_msg.h"
#include "can/messages/canmessage.h"
#include "core/valuerecords.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class VerInfo;

// The latest frame of every application message the program cares about, in
// 228 fixed watch objects: one per message number for most messages, one per
// sending unit for identity (28) and serial number (30), one per sensor pod
// for 0x700-0x705. Frames anyone can put on the bus: a number or node that
// no table names finds no entry and is dropped, never used as an index.
//
// Also the typed readers of the stored frames and the unit version table.
// HandlerCan (the CAN object) inherits it; it is kept free of the CAN layers
// so it can be built and checked on its own.
class CanMessageStore
{
public:
    // Groups of units that broadcast identity and serial number per unit.
    enum UnitGroup {
        GroupKavri,     // 1 entry, node 1
        GroupZvk2,      // 8 entries, nodes 51-54 fill #0-#3
        GroupPlix,      // node 2
        GroupDisplay1,  // node 3
        GroupDisplay2,  // node 10
        GroupBattery,   // node 4
        GroupDaxo,      // node 8
        GroupSnib,      // 8 entries, nodes 17-24
        GroupTornib,    // 8 entries, nodes 33-40
        GroupQ61Power,  // 8 entries, node 41 fills #0
        GroupQ61Main,   // 8 entries, node 42 fills #0
        GroupQ44Power,  // 8 entries, nodes 43, 45, 47, 49 fill #0-#3
        GroupQ44Main,   // 8 entries, nodes 44, 46, 48, 50 fill #0-#3
        GroupCount
    };

    static constexpr int kCommonEntries = 56;
    static constexpr int kUnitEntries = 62;
    static constexpr int kSnibMessages = 6; // 0x700-0x705
    static constexpr int kPods = 8;
    static constexpr int kEntries = kCommonEntries + 2 * kUnitEntries + kSnibMessages * kPods;
    static constexpr uint32_t kIdentityMessage = 28;
    static constexpr uint32_t kSerialMessage = 30;
    static constexpr uint32_t kSnibFirstMessage = 0x700;
    static constexpr int kValidityMs = 6000;

    CanMessageStore();
    CanMessageStore(const CanMessageStore &) = delete;
    CanMessageStore &operator=(const CanMessageStore &) = delete;
    virtual ~CanMessageStore();

    // Entry a frame of this message number from this node goes to, or null.
    CanMessage *findEntry(uint32_t number, uint8_t node);
    const CanMessage *findEntry(uint32_t number, uint8_t node) const;
    // Entry of a message stored by number alone (for example 21 or 0x720), or null.
    CanMessage *storedMessage(uint32_t number);
    const CanMessage *storedMessage(uint32_t number) const;
    // Identity (28) / serial (30) entry of unit #index of a group, or null.
    CanMessage *identityEntry(UnitGroup group, unsigned index);
    const CanMessage *identityEntry(UnitGroup group, unsigned index) const;
    CanMessage *serialEntry(UnitGroup group, unsigned index);
    const CanMessage *serialEntry(UnitGroup group, unsigned index) const;
    // Entry of message 0x700-0x705 of sensor pod #index, or null.
    CanMessage *snibEntry(uint32_t number, unsigned index);
    const CanMessage *snibEntry(uint32_t number, unsigned index) const;

    // Stores a frame (number from bits 8-19, node from bits 0-7) into its entry
    // with the given validity; returns the entry, or null when it was dropped.
    // The frame's class is the caller's business.
    CanMessage *storeFrame(const can_msg_t &frame, int timeoutMs = kValidityMs);

    // Position of a number in the by-number table, of a node in the per-unit
    // table; -1 for anything the tables do not name.
    static int commonIndex(uint32_t number);
    static int unitSlot(uint8_t node);
    static int groupBase(UnitGroup group);
    static int groupSize(UnitGroup group);

    // Presence: a unit is on the bus while its identity message is current.
    bool isKavriPresent() const;
    bool isZvk2Present() const;                 // ZVK2 #0 (node 51) only
    bool isSnibPresent(unsigned index) const;   // false above 7
    bool isQ44PmicPresent(unsigned index) const;
    bool isQ44MainPresent(unsigned index) const;

    // ---- Readers. Null outputs are skipped. A valid message sets every
    // output (valid, not changed) and gives true; otherwise every output is
    // cleared and the result is false.
    bool getHudStatus(m_uint *mouthpiece, m_int *a, m_int *b, m_float *c, m_float *d) const;
    bool getUnitTime(m_ulong *seconds2000) const;
    bool getTemperature(m_float *celsius, m_uint *display, m_uint *wetSwitch, m_uint *b4) const;
    bool getSystemMode(m_uint *mode, m_uint *b1, m_ulong *b2to5, m_ulong *b6to7) const;
    bool getPreDiveTest(m_uint *b0, m_uint *b1, m_uint *b2, m_uint *b3, m_uint *b4, m_uint *b5,
                        m_uint *b6, m_int *b7) const;
    bool getBatteryStatus(m_uint *status, m_uint *charge, m_float *volt, m_float *b4to5,
                          m_float *b6to7) const;
    static bool getGasTank(const CanMessage *msg, m_uint *b0, m_int *b1, m_int *fill,
                           m_float *bar, m_float *b5to6);
    bool getBatteryKey(m_uint *key, m_uint *b2, m_uint *b3, m_uint *b4, m_uint *b5) const;
    bool getDaxoPower(m_int *chargerState, m_uint *b1, m_float *canVolt, m_float *canAmp,
                      m_float *b6to7) const;
    bool getDaxoCharger(m_uint *b0, m_uint *b1, m_float *usbVolt, m_float *b4to5) const;
    static bool getIdVersion(const CanMessage *msg, m_ulong *identity, m_ulong *version);
    static bool getSerial(const CanMessage *msg, m_ulong *serial, m_ulong *second);

    // Tank entries for getGasTank.
    const CanMessage *oxygenTankMessage() const { return storedMessage(0x037); }
    const CanMessage *diluentTankMessage() const { return storedMessage(0x039); }

    uint32_t getQ44PmicVersion(unsigned index) const;   // 0 above 7 or not valid
    uint32_t getQ44MainVersion(unsigned index) const;
    uint16_t getKavriSerial() const;                    // low 16 bits, 0 when not valid
    uint16_t getZvk2Serial(unsigned index) const;
    uint16_t getQ44PmicSerial(unsigned index) const;
    uint16_t getQ44MainSerial(unsigned index) const;

    // Surface pressure in bar: 1.01325 unless message 9 or (overriding it)
    // message 0x721 is current and flags its value. Always true.
    bool getAmbientPressure(m_float *bar) const;
    // Oxygen cell of sensor pod #index: kind 0 galvanic (0x700), kind 1 SSO2
    // (0x705, preferred). False and nothing written when neither is flagged.
    bool getSnibO2Sensor(unsigned index, m_float *po2, m_float *fo2, char *kind) const;

    // Further readers of the broadcast values.
    bool getSurfacePressureRecord(m_ulong *mbar, m_float *b4to5, m_uint *b7) const; // message 9
    static bool getO2CellRecord(const CanMessage *msg, m_uint *b0, m_int *b1, m_float *b2to3,
                                m_float *po2, m_float *fo2);                   // 53, 54
    bool getO2CellA(m_float *po2, m_float *fo2, char *kind) const;              // 53
    bool getO2CellB(m_float *po2, m_float *fo2, char *kind) const;              // 54
    bool getO2Selected(m_float *b7, m_float *po2, m_float *fo2, char *kind) const; // 13
    float getMsg66Byte0(float defaultValue, bool *found) const; // falls back to message 13
    float getMsg66Byte2(float defaultValue) const;
    float getMsg66Byte3(float defaultValue) const;
    float getMsg67Value(int word, float defaultValue) const;    // word 0-3, u16 x 0.001
    bool isSystemMode4() const;
    bool isSystemMode1() const;
    bool isSystemMode1PreDiveBelow51() const;
    bool isState39AtLeast2() const;
    bool isState39NotSet() const;
    bool isHudAtMost1(bool whenUnknown) const;

    // ---- Unit version table.
    void getVerInfo(VerInfo *info) const;
    static QString formatMatchItem(const m_ulong *identity, const m_ulong *version, int index);
    QStringList getFirmwareMatchList() const;
    static void appendIfNotEmpty(QStringList *list, const QString &text);

private:
    // Position of unit #index of a group in the per-unit tables, or -1.
    static int unitEntryIndex(UnitGroup group, unsigned index);
    bool readO2Cell(const CanMessage *msg, char kindValue, m_float *po2, m_float *fo2,
                    char *kind) const;

    CanMessage m_common[kCommonEntries];
    CanMessage m_identity[kUnitEntries];
    CanMessage m_serial[kUnitEntries];
    CanMessage m_snib[kSnibMessages][kPods];
};
