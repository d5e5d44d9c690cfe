#pragma once
#include <QByteArray>
#include <QtGlobal>

// Small pieces the three Bluetooth firmware writers share.
namespace btfirmware {

// done x 100 / total, rounded half up and held to 0..100; 0 for nothing to do.
int percent(qint64 done, qint64 total);

// The number after an answer's prefix ("WF:", "BS:", ...): the rest of the
// line, trimmed, read as a decimal; text that is no number reads as 0.
int answerValue(const QByteArray &line);

// The progress notification the unit shows while it is written to: a CAN frame
// [block, node, bytes low, bytes high, 0, 0, 0, 0] as a "T" line.
QByteArray notificationLine(quint32 id, quint8 block, quint8 node, int bytes);

} // namespace btfirmware
