#pragma once
// The Kavri user form over the Bluetooth link's settings record: the same
// form as over CAN, bound to the record's fields by register number.
#include "bluetooth/unitsettingsrecord.h"
#include "cantools/kavriuserform.h"

namespace btuserform {

// The record's fields under the registers the form edits (17 of the 21;
// registers 8, 12, 15 and 16 are not on the form).
KavriUserRecords recordsOf(UnitSettingsRecord &record);

// What the link is to write after OK: only the fields whose shown value the
// user changed, valid and marked changed; every other field not valid, so a
// value the form shows rounded (130.7 bar as 130) is never written back.
void storeEdits(const KavriUserForm &form, UnitSettingsRecord &record);

// Whether the record holds anything to write.
bool hasWrites(const UnitSettingsRecord &record);

} // namespace btuserform
