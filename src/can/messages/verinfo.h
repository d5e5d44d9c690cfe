#pragma once
#include "core/valuerecords.h"

#include <QDataStream>
#include <QObject>

// Snapshot of which units were on the bus and which firmware they run: pairs
// of (identity word, firmware version word) as the units broadcast them in
// message 28, one pair per unit position.
//
//   0/1 Kavri backpack     4/5 ZVK2 #0         8/9 PLIX
//   10/11 display (first processor variant)    12/13 display (second variant)
//   14/15 battery          16+n/24+n SNIB #n   32+n/40+n TORNIB #n
//   48+n/56+n Q44 power board #n               64+n/72+n Q61 power board #n
//   80/81 USB-CAN adapter; 2/3 and 6/7 are never filled.
class VerInfo : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRecords = 82;

    enum Record {
        KavriId = 0, KavriVer = 1,
        Zvk2Id = 4, Zvk2Ver = 5,
        PlixId = 8, PlixVer = 9,
        Display1Id = 10, Display1Ver = 11,
        Display2Id = 12, Display2Ver = 13,
        BatteryId = 14, BatteryVer = 15,
        SnibId0 = 16, SnibVer0 = 24,
        TornibId0 = 32, TornibVer0 = 40,
        Q44PowerId0 = 48, Q44PowerVer0 = 56,
        Q61PowerId0 = 64, Q61PowerVer0 = 72,
        DaxoId = 80, DaxoVer = 81,
    };

    explicit VerInfo(QObject *parent = nullptr);

    void clear();
    // Copies the records; the QObject part (parent, name) stays.
    VerInfo &operator=(const VerInfo &other);

    // Record i (0..81); an index outside the table reads as not valid and is
    // never written.
    m_ulong record(int i) const;
    void setRecord(int i, const m_ulong &r);

private:
    m_ulong m_records[kRecords];
};

QDataStream &operator<<(QDataStream &s, const VerInfo &v);
QDataStream &operator>>(QDataStream &s, VerInfo &v);
