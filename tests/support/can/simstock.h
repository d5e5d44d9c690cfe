#pragma once
// What the simulated units hold when a person runs them by hand, and what the
// walk through every road counts on: the register sets of every unit whose
// settings the tool edits, dive logs, stock firmware one step older than the
// stock package, and one package that has an image for every unit. The
// stock versions are above the tool's version rule for old backpacks (1.31),
// so an update of the whole bus or the whole unit includes every unit.
#include "support/can/firmwarepackage.h"

#include <QList>
#include <QString>

class SimBus;

namespace simstock {

constexpr quint16 kStockVersion = 0x0135;   // v1.35: every unit's firmware
constexpr quint16 kPackageVersion = 0x0140; // v1.40: every image of the package
// The name the tool's firmware folder takes for a whole-system package.
inline QString packageName() { return QStringLiteral("fw_kavri_v0140.hvrb"); }

// Identity words {node, processor, board} of the stock units. The node and
// processor of each are the kind the menu's forced entries name, so a unit
// left in its loader can be written again through its forced kind.
constexpr quint32 kKavriId = 0x010C0600;
constexpr quint32 kZvk2Id = 0x330C0600;
constexpr quint32 kHudId = 0x020B0400;
constexpr quint32 kDisplayId = 0x0A0B0200;   // node 10, the display's STM processor
constexpr quint32 kDisplayAtId = 0x03070200; // node 3, its second processor
constexpr quint32 kBatteryId = 0x04030006;
constexpr quint32 kSnibId = 0x110E0200;
constexpr quint32 kQ44PowerId = 0x2B0F0042;

// Every image of the stock package: boot loader and application of both
// backpack kinds, then one image per other unit kind.
QList<testsupport::PackageImage> packageImages();
bool writePackage(const QString &path, QString *error = nullptr);
// A firmware folder as a person fills it: the stock package for every unit
// and a Q44 system image at v1.4.0 (its name says what it is; the unit takes
// its bytes as they are).
bool writeFirmwareFolder(const QString &folder, QString *error = nullptr);

// Fills a bus built with addFullSystem (or any subset of it): registers of
// the backpacks, the Q44 boards and the pods, stock identities and versions,
// and the backpack's log service with the stock dive logs. False with the
// reason when the logs could not be written.
bool fillBus(SimBus &bus, QString *error = nullptr);

} // namespace simstock
