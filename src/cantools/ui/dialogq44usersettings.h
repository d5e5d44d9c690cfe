#pragma once
#include "cantools/settingswrite.h"
#include "can/registers/canq44registers.h"
#include "cantools/registeredits.h"
#include "cantools/settingsmath.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QMap>

class CanHandler;
class CanMessage;
class MLineEditReadonly;
class QDialogButtonBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QSpinBox;

// Press one key at a time: shows both keys' live values while the settings
// dialog collects their extremes.
class DialogQ44calibrationKey : public QDialog
{
    Q_OBJECT
public:
    explicit DialogQ44calibrationKey(QWidget *parent);

    MLineEditReadonly *upField() const { return m_up; }
    MLineEditReadonly *downField() const { return m_down; }

public slots:
    void changedUp(int key, bool valid);
    void changedDown(int key, bool valid);

private:
    MLineEditReadonly *m_up;
    MLineEditReadonly *m_down;
};

// The settings of the Q44 power board (node 0x2B): serial number, push signal
// times and the thresholds that classify its two keys, with the keys' live
// values from message 0x720 and their calibration.
class DialogQ44UserSettings : public QDialog
{
    Q_OBJECT
public:
    DialogQ44UserSettings(CanHandler *can, QWidget *parent, bool enhanced, bool showWait);

    QMap<quint32, quint32> changedRegisters() const;

    QSpinBox *box(quint32 reg) const;
    MLineEditReadonly *upField() const { return m_upField; }
    MLineEditReadonly *downField() const { return m_downField; }
    QPushButton *calibrateButton() const { return m_calibrate; }
    QMessageBox *waitBox() const { return m_waitBox; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }
    QLabel *notReadLabel() const { return m_notRead; }
    bool enhanced() const { return m_enhanced; }
    KeyChannel &upKey() { return m_up; }
    KeyChannel &downKey() { return m_down; }

public slots:
    void valueUpdateTriggered(const CanQ44Registers *item);
    void update_capp_qx_hvr_adc(const CanMessage *msg);
    void show_wait_dialog();
    void close_wait_dialog();
    // The unit did not answer the read this dialog waits for.
    void readUnanswered();
    void calibrateKeys();
    bool evaluateNewKeys();
    void accept() override;
    void sendSetRTC();

private:
    void updateLabel(MLineEditReadonly &label, int key, int keyOn, int keyOff, bool valid);

    struct Row
    {
        quint32 reg;
        QSpinBox *box;
        m_uint CanQ44Registers::*record;
    };

    CanHandler *m_can;
    CanQ44Registers m_copy;
    bool m_enhanced;
    QMessageBox *m_waitBox = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    // The calibration accepts the dialog itself.
    bool m_keysCalibrated = false;
    QLabel *m_notRead = nullptr;
    QLabel *m_heldNote = nullptr;
    RegisterReadWatch m_readWatch;
    QPushButton *m_calibrate = nullptr;
    QList<Row> m_rows;
    MLineEditReadonly *m_upField = nullptr;
    MLineEditReadonly *m_downField = nullptr;
    QElapsedTimer m_elapsed;
    KeyChannel m_up;
    KeyChannel m_down;
    RegisterEdits m_edits;
};
