#pragma once
#include "bluetooth/btinfo.h"
#include "bluetooth/unitsettingsrecord.h"
#include "core/valuerecords.h"

#include <QString>
#include <cstdint>

// What the Kavri status page shows in its unit boxes, computed without
// widgets from a copy of the unit-state snapshot, the tank parameters taken
// from the settings record, the service date, the newest backpack firmware
// on the PC, the unit system and the time. The page copies each result into
// its widgets on its refresh beat.

// Tank parameters the page keeps between refreshes: a field the unit has not
// reported leaves the last known value (at first the start values).
struct KavriTanks
{
    float o2Size = 3.0f;
    int o2Maximum = 130;
    float o2Fraction = 0.99f;
    float dilSize = 3.0f;
    int dilMaximum = 200;
    float dilO2Fraction = 0.21f;
    float dilHeFraction = 0.0f;

    // Takes every valid tank field of the record; maximums round half up.
    void update(const UnitSettingsRecord &settings);
};

struct KavriPageInputs
{
    BtInfoValues info;
    KavriTanks tanks;
    m_uint serviceDate{0, 0, 0};
    uint16_t availableVersion = 0; // newest backpack package, 0 = none known
    bool metric = true;
    uint32_t now = 0;              // seconds since 2000-01-01 00:00:00 UTC
};

// One box as the page should show it.
struct KavriBox
{
    bool visible = false;
    // False: the text label keeps whatever it shows; true: set it to text.
    bool setText = false;
    QString text;
    bool richText = true; // the tank boxes are plain text with line breaks
    bool barVisible = false;
    int barMaximum = 0;
    int barValue = 0;
    // Index into the box's picture table (batteryPicture, mouthpiecePicture); -1 keeps it.
    int picture = -1;
};

namespace kavripage {

enum BoxId { Q44, Kavri, Zvk2, O2Tank, DiluentTank, Battery, Hud, Display, Snib, BoxCount };

QString versionText(uint32_t version);
QString modeText(uint32_t state);
// From SYS values 0 (state in bits 8-15), 1 (step in bits 8-15) and 2 (result).
QString modeInfoText(const m_ulong &sys0, const m_ulong &sys1, const m_ulong &sys2);
// Type text of a battery key and its picture index (1..5).
QString batteryTypeText(uint32_t key, int *picture);
QString mouthpieceText(uint32_t state, int *picture);
const char *batteryPicture(int index);    // 0 none .. 5 black
const char *mouthpiecePicture(int index); // 0 no circuit, 1 closed, 2 open

KavriBox q44Box(const KavriPageInputs &in);
KavriBox backpackBox(const KavriPageInputs &in, bool zvk2);
KavriBox tankBox(const KavriPageInputs &in, bool diluent);
KavriBox batteryBox(const KavriPageInputs &in);
KavriBox hudBox(const KavriPageInputs &in);
KavriBox displayBox(const KavriPageInputs &in);
KavriBox snibBox(const KavriPageInputs &in);
KavriBox build(BoxId id, const KavriPageInputs &in);

// The "Firmware available" text.
QString packageLine(uint32_t fwver);

} // namespace kavripage
