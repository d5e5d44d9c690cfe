#pragma once
#include "bluetooth/unitsettingsrecord.h"

#include <QDialog>

class KavriUserFormView;
class QDialogButtonBox;
class QLabel;
class QPushButton;

// The Kavri user settings of a unit on the Bluetooth link, on the same form
// as over CAN. The caller copies the unit's record into m_record before exec
// and, after OK, finds in it only the fields the user changed (valid and
// marked changed); it hands that record to the link.
class DialogUserSettings : public QDialog
{
    Q_OBJECT
public:
    // The gradient factors are offered when bits 0 and 2 of gfBits are set.
    DialogUserSettings(QWidget *parent, bool enhanced, quint32 gfBits);

    static bool hasGradientFactors(quint32 gfBits) { return (gfBits & 5u) == 5u; }

    KavriUserFormView *form() const { return m_form; }
    QPushButton *defaultUsButton() const { return m_defaultUs; }
    QPushButton *defaultEuButton() const { return m_defaultEu; }

    UnitSettingsRecord m_record;
    const bool m_enhanced;
    const quint32 m_gfBits;
    const bool m_gradientFactors;

public slots:
    int exec() override;
    void accept() override;
    void do_setDefaultUs();
    void do_setDefaultEu();
    void buhlmannPresetList(int index);

private:
    KavriUserFormView *m_form = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    QLabel *m_heldNote = nullptr;
    QPushButton *m_defaultUs = nullptr;
    QPushButton *m_defaultEu = nullptr;
};
