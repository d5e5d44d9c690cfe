#pragma once
#include "cantools/settingswrite.h"
#include "can/registers/cansnibregister.h"
#include "cantools/registeredits.h"

#include <QDialog>
#include <QMap>

class CanHandler;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QMessageBox;

// The analog-sensor calibration of one sensor pod (pod i is node 0x11 + i).
class DialogSnibUserSettings : public QDialog
{
    Q_OBJECT
public:
    DialogSnibUserSettings(int podIndex, CanHandler *can, QWidget *parent, bool enhanced, bool showWait);

    QMap<quint32, quint32> changedRegisters() const;

    int podIndex() const { return m_podIndex; }
    bool enhanced() const { return m_enhanced; }
    QDoubleSpinBox *fractionBox() const { return m_fraction; }
    QDoubleSpinBox *signalBox() const { return m_signal; }
    QMessageBox *waitBox() const { return m_waitBox; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }
    QLabel *notReadLabel() const { return m_notRead; }

public slots:
    void valueUpdateTriggered(const CanSnibRegister *item);
    void accept() override;
    void show_wait_dialog();
    void close_wait_dialog();
    // The unit did not answer the read this dialog waits for.
    void readUnanswered();
    void calibrateKeys() {}

private:
    int m_podIndex;
    CanHandler *m_can;
    CanSnibRegister m_copy;
    bool m_enhanced;
    QMessageBox *m_waitBox = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QLabel *m_notRead = nullptr;
    QLabel *m_heldNote = nullptr;
    RegisterReadWatch m_readWatch;
    QDoubleSpinBox *m_fraction = nullptr;
    QDoubleSpinBox *m_signal = nullptr;
    RegisterEdits m_edits;
};
