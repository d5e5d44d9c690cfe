#pragma once
#include "cantools/settingswrite.h"
#include "can/registers/canq44mainregisters.h"
#include "cantools/registeredits.h"

#include <QDialog>
#include <QMap>

class CanHandler;
class MLineEditReadonly;
class QAbstractSpinBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QMessageBox;
class QSpinBox;

// The settings of the Q44 main board (node 0x2C): time zone, screen, backlight,
// shutdown and the two diluents. Registers keep their raw words; reals travel
// as single bits.
class DialogQ44MainSettings : public QDialog
{
    Q_OBJECT
public:
    DialogQ44MainSettings(CanHandler *can, QWidget *parent);

    QMap<quint32, quint32> changedRegisters() const;

    // The widget of a written register (a QSpinBox or QDoubleSpinBox).
    QAbstractSpinBox *box(quint32 reg) const;
    MLineEditReadonly *serialField() const { return m_serial; }
    QMessageBox *waitBox() const { return m_waitBox; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }
    QLabel *notReadLabel() const { return m_notRead; }

public slots:
    void valueUpdateTriggered(const CanQ44MainRegisters *item);
    void accept() override;
    void show_wait_dialog();
    void close_wait_dialog();
    // The unit did not answer the read this dialog waits for.
    void readUnanswered();

public:
    static uint f2ui(float f);
    static float ui2f(uint ui);

private:
    enum Kind { Plain, TimeZone, Percent, Alarm };
    struct Row
    {
        quint32 reg;
        Kind kind;
        QAbstractSpinBox *box;
        m_uint CanQ44MainRegisters::*record;
    };

    void enableDiluent(int index);
    QString shown(const Row &row) const;

    CanHandler *m_can;
    QMessageBox *m_waitBox = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    CanQ44MainRegisters m_copy;
    MLineEditReadonly *m_serial = nullptr;
    QLabel *m_notRead = nullptr;
    QLabel *m_heldNote = nullptr;
    RegisterReadWatch m_readWatch;
    m_uint m_available[2];
    QList<Row> m_rows;
    RegisterEdits m_edits;
};
