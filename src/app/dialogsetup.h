#pragma once
#include "app/portlist.h"

#include <QDialog>
#include <QLineEdit>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;

// Chooses the Bluetooth serial port. The caller presets m_portName and
// m_locked before exec and reads m_portName after an accepted dialog.
class DialogSetup : public QDialog
{
    Q_OBJECT
public:
    explicit DialogSetup(QWidget *parent = nullptr);

    QString m_portName;
    bool m_locked;
    QDialogButtonBox *m_buttonBox = nullptr;
    QComboBox *m_portCombo = nullptr;
    // Carries the combo's current text to accept(); never shown.
    QLineEdit m_portEdit;
    QStringList m_portList;
    // What the combo offers, the stored port's own item included.
    PortList::Field m_field;

public slots:
    void accept() override;
    int exec() override;
    void updateComPortField(QString port);

private:
    QStringList buildPortList() const;
    void fillPortCombo();
};
