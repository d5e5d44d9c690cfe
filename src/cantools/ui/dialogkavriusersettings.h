#pragma once
#include "cantools/settingswrite.h"
#include "can/registers/canzvkregister.h"
#include "cantools/registeredits.h"

#include <QDialog>
#include <QMap>

class CanHandler;
class KavriUserFormView;
class QDialogButtonBox;
class QLabel;
class QMessageBox;

// The user settings of a backpack controller over CAN. It edits a copy of the
// unit's register cache, refilled by every burst of register answers (a late
// burst overwrites unsaved edits), and hands back only the registers the user
// changed after the unit answered this dialog's read.
class DialogKavriUserSettings : public QDialog
{
    Q_OBJECT
public:
    DialogKavriUserSettings(CanHandler *can, QWidget *parent, const QString &unitName, bool enhanced, bool buhlmann,
                            bool showWait);
    ~DialogKavriUserSettings() override;

    QMap<quint32, quint32> changedRegisters() const;

    KavriUserFormView *form() const { return m_form; }
    QMessageBox *waitBox() const { return m_waitBox; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }
    // Tells the user while the unit has not answered that OK writes nothing.
    QLabel *notReadLabel() const { return m_notRead; }
    const QString &unitName() const { return m_unitName; }
    bool enhanced() const { return m_enhanced; }
    bool buhlmann() const { return m_buhlmann; }

public slots:
    void valueUpdateTriggered(const CanZvkRegister *item);
    void accept() override;
    void setDefault(bool eu);
    void do_setDefaultUs() { setDefault(false); }
    void do_setDefaultEu() { setDefault(true); }
    void buhlmannPresetList(int index);
    void show_wait_dialog();
    void close_wait_dialog();
    // The unit did not answer the read this dialog waits for.
    void readUnanswered();

private:
    CanHandler *m_can;
    QString m_unitName;
    CanZvkRegister m_copy;
    bool m_enhanced;
    bool m_buhlmann;
    QMessageBox *m_waitBox = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QLabel *m_notRead = nullptr;
    QLabel *m_heldNote = nullptr;
    RegisterReadWatch m_readWatch;
    KavriUserFormView *m_form = nullptr;
    RegisterEdits m_edits;
};
