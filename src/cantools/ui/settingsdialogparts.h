#pragma once
// Pieces the CAN register settings dialogs share.
#include <QString>

class QLabel;
class QMessageBox;
class QWidget;

// "<br>You are an enhanced user. ..." after a dialog's heading.
QString enhancedUserText();

// The non-blocking box that says the settings are being read; its Cancel only
// closes it. A box shown before is closed first.
QMessageBox *showWaitBox(QWidget *parent, QMessageBox *previous);
// Closes and releases the box, if any, and forgets it.
void closeWaitBox(QMessageBox *&box);
// The read ended without an answer: the box goes and notRead says why.
void tellUnanswered(QMessageBox *&box, QLabel *notRead);
