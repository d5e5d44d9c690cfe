#pragma once
#include "core/valuerecords.h"

#include <QString>
#include <cstdint>

class CanMessageStore;
class CanZvkRegister;

// What the Q44 status page shows in its unit boxes, computed without widgets
// from the CAN object's stored broadcast messages, the backpack register
// caches, the newest backpack firmware known, the unit system and the time.
// The page copies each result into its widgets on its refresh beat.

// Everything a refresh reads. A null store stands for a page without a CAN
// object: every unit box is hidden and the tanks keep their defaults.
struct Q44PageInputs
{
    const CanMessageStore *store = nullptr;
    const CanZvkRegister *kavriRegisters = nullptr; // node 1
    const CanZvkRegister *zvk2Registers = nullptr;  // node 0x33
    uint16_t availableVersion = 0;                  // newest backpack package, 0 = none known
    bool metric = true;
    uint32_t now = 0;                               // seconds since 2000-01-01 00:00:00 UTC
};

// One box as the page should show it.
struct Q44Box
{
    bool visible = false;
    // False: the text label keeps whatever it shows (a hidden box keeps its
    // last text); true: set it to text.
    bool setText = false;
    QString text;
    bool richText = true;   // the tank boxes are plain text with line breaks
    // Boxes with a bar (battery, tanks).
    bool barVisible = false;
    int barMaximum = 0;
    int barValue = 0;
    // Picture index of the box's own table (batteryPicture, hudPicture); -1 keeps it.
    int picture = -1;
};

namespace q44page {

enum BoxId { Q44, Kavri, Zvk2, Battery, O2Tank, DiluentTank, Hud, Display, Snib0, Snib1, Daxo, BoxCount };

// "v%X.%02X" of a 16-bit firmware version word.
QString versionText(uint32_t version);

// The unit boxes, each from the inputs alone.
Q44Box q44Box(const Q44PageInputs &in);
Q44Box backpackBox(const Q44PageInputs &in, bool zvk2);
Q44Box tankBox(const Q44PageInputs &in, bool diluent);
Q44Box batteryBox(const Q44PageInputs &in);
Q44Box hudBox(const Q44PageInputs &in);
Q44Box displayBox(const Q44PageInputs &in);
Q44Box snibBox(const Q44PageInputs &in, int pod); // pod 0 or 1
Q44Box daxoBox(const Q44PageInputs &in);
// Any box by its id.
Q44Box build(BoxId id, const Q44PageInputs &in);

// Texts.
QString modeText(uint32_t mode);
QString modeInfoText(const m_uint &mode, const m_uint &step, const m_uint &result);
QString chargerStateText(int state);
QString usbStateText(int state);
QString chargerFlagText(uint8_t flags);
// Battery type from its key code; picture index 1..5 into batteryPicture.
QString batteryTypeText(uint32_t key, int *picture);
QString mouthpieceText(uint32_t position, int *picture);
// The same names untranslated, for pages that translate in their own context.
const char *batteryTypeName(uint32_t key, int *picture);
const char *mouthpieceName(uint32_t position, int *picture);

// The "Firmware available" box: the package line and the Q44 image line.
QString packageLine(uint32_t fwver);
QString q44ImageLine(uint32_t fwver);

// Picture resources; an index outside the table gives the first picture.
const char *batteryPicture(int index); // 0 none, 1 green, 2 yellow, 3 blue, 4 white, 5 black
const char *hudPicture(int index);     // 0 no circuit, 1 closed, 2 open

} // namespace q44page
