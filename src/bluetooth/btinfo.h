#pragma once
#include "core/valuerecords.h"

#include <QDataStream>
#include <QObject>
#include <QString>

// Identity and firmware version of one unit on the backpack's bus.
struct BtUnitId {
    m_ulong identity;
    m_ulong version;
};

// The values of the unit-state snapshot, kept apart from QObject so the
// snapshot copies and clears as one plain record.
struct BtInfoValues {
    QString m_version_text;   // "VER:"
    QString m_unit_text;      // "UNIT:"
    QString m_bt_text;        // "BT:"

    // First-generation backpack board.
    m_ulong m_zvk_serial;     // "IDZVK:" 0
    m_ulong m_zvk_version;    // "IDZVK:" 1
    m_ulong m_zvk_boot0;      // "BL:" 0
    m_ulong m_zvk_bl2_version; // "BL2:" 0
    m_int m_zvk_bl2_value1;   // "BL2:" 1
    m_ulong m_zvk_identity;   // "BL:" 1
    m_ulong m_zvk_boot2;      // "BL:" 2
    m_ulong m_gf_bits;        // "BL:" 3, gradient-factor bits

    m_ulong m_sys0;           // "SYS:" 0, state in bits 8-15
    m_ulong m_sys1;           // "SYS:" 1, step in bits 8-15
    m_ulong m_sys2;           // "SYS:" 2
    m_int m_hp_o2;            // "HPO2:"
    m_int m_hp_dil;           // "HPDIL:"
    m_uint m_po2_0;           // "PO2:" 0
    m_uint m_po2_1;           // "PO2:" 1
    m_uint m_ambient_pressure; // "DEPTH:" 0, mbar
    m_int m_depth1;           // "DEPTH:" 1
    m_ulong m_alarm0;         // "ALARM:" 0
    m_ulong m_alarm1;         // "ALARM:" 1
    m_ulong m_unit_time;      // "TIME:"

    // ZVK2 backpack board.
    m_ulong m_zvk2_serial;
    m_ulong m_zvk2_version;
    m_ulong m_zvk2_boot0;
    m_ulong m_zvk2_bl2_version;
    m_int m_zvk2_bl2_value1;
    m_ulong m_zvk2_identity;
    m_ulong m_zvk2_boot2;
    m_ulong m_zvk2_boot3;

    BtUnitId m_hud;           // "IDHUD:"
    m_uint m_mouthpiece_state; // "HUD:" 0
    m_int m_hud1;             // "HUD:" 1
    m_int m_hud2;             // "HUD:" 2
    BtUnitId m_display2;      // "IDMORVEAT:"
    BtUnitId m_display1;      // "IDMORVEST:"
    m_uint m_lcd0;            // "LCD:" 0
    m_uint m_wet_switch;      // "LCD:" 1
    m_uint m_lcd2;            // "LCD:" 2
    m_int m_temperature;      // "LCD:" 3
    BtUnitId m_battery;       // "IDBAT:"
    m_ulong m_battery_key_type; // "BTYPE:"
    m_ulong m_rtc;            // "RTC:", seconds since 2000
    m_uint m_soc;             // "SOC:" 0, state of charge
    m_int m_voltage;          // "SOC:" 1
    m_int m_soc2;             // "SOC:" 2
    m_int m_soc3;             // "SOC:" 3
    BtUnitId m_snib[4];       // "IDSNIB_0:" .. "IDSNIB_3:"
    BtUnitId m_q44_power;     // "IDQ44PMIC:"
    BtUnitId m_tornib[4];     // "IDTORNIB_0:" .. "IDTORNIB_3:"

    // The serial that identifies the unit: a KAVRI+ reports its own in the
    // ZVK2 pair, while its first-generation serial stays unset; 0 when
    // neither has come.
    quint32 unitSerial() const
    {
        return quint32(m_zvk2_serial.valid ? m_zvk2_serial.get() : m_zvk_serial.get());
    }
};

// What the tool knows about a unit connected over Bluetooth, filled from its
// status lines. A value is not valid until its line has been received.
class BtInfo : public QObject, public BtInfoValues
{
    Q_OBJECT
public:
    explicit BtInfo(QObject *parent = nullptr);
    BtInfo(const BtInfo &other);
    BtInfo &operator=(const BtInfo &other);

    void clear();
};

// Flag byte, the three texts, then every value up to the Q44 power board in
// declaration order; the TORNIB pairs are not part of the stream form.
QDataStream &operator<<(QDataStream &s, const BtInfo &info);
QDataStream &operator>>(QDataStream &s, BtInfo &info);
