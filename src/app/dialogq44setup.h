#pragma once
#include "app/portlist.h"
#include "can/canhandler.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;

// Chooses the USB-CAN adapter's serial port and, in extended mode, its type.
// The caller presets m_settings and m_locked before exec and reads
// m_settings after an accepted dialog.
class DialogQ44Setup : public QDialog
{
    Q_OBJECT
public:
    DialogQ44Setup(bool extended, QWidget *parent = nullptr);

    CanPortSettings m_settings;
    bool m_locked;
    QDialogButtonBox *m_buttonBox = nullptr;
    QComboBox *m_portCombo = nullptr;
    QComboBox *m_typeCombo = nullptr; // extended mode only
    bool m_extended;
    QStringList m_portList;
    // What the combo offers, the stored port's own item included.
    PortList::Field m_field;

public slots:
    void accept() override;
    int exec() override;

private:
    QStringList buildPortList() const;
    void fillPortCombo();
};
