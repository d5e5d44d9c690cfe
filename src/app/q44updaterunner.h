#pragma once
#include <QString>

class CanHandler;
class QWidget;

// The power-board step of the Q44 update: the CAN firmware dialog over every
// unit that needs the package (forced command 0). The caller holds the
// register task around it. Gives back the dialog's result text.
QString runCanFirmwareDialog(QWidget *parent, CanHandler *can, const QString &package);
