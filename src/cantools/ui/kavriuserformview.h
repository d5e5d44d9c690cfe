#pragma once
// The widgets of the Kavri user form, built from KavriUserForm: one group box
// per group with its boxes, check boxes and (with the gradient factors) the
// preset box. The model decides; the widgets show it and hand the user's
// edits back. Shared by the CAN and the Bluetooth settings dialogs, which
// place the group boxes in their own layouts.
#include "cantools/kavriuserform.h"

#include <QObject>

#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLayout;
class QSpinBox;
class QWidget;

class KavriUserFormView : public QObject
{
    Q_OBJECT
public:
    // The widgets become children of parent; without the gradient-factor flag
    // the "Buhlmann Gradient Factor" group is not built.
    KavriUserFormView(bool buhlmann, QWidget *parent);

    KavriUserForm &model() { return m_model; }
    const KavriUserForm &model() const { return m_model; }

    // Null for the gradient-factor group without the flag.
    QGroupBox *group(KavriUserForm::Group group) const { return m_groups[size_t(group)]; }
    // The widget of a row (a QDoubleSpinBox, QSpinBox or QCheckBox), null when
    // the row is not on this form.
    QWidget *widget(int row) const { return m_widgets[size_t(row)]; }
    QDoubleSpinBox *decimalBox(int row) const;
    QSpinBox *integerBox(int row) const;
    QCheckBox *checkBox(int row) const;
    QComboBox *presetBox() const { return m_preset; }
    // The groups in three columns, each packed from the top: in two columns
    // of paired rows the form with its note ran past an 800 px screen.
    QLayout *newColumns() const;

    // Model operations followed by the widgets.
    void load(const KavriUserRecords &records);
    void setDefaults(bool eu);
    void applyPreset(int index);
    // Shows the model's values and ranges without reporting them back; the
    // box of typedRow, being typed into, keeps its text.
    void sync(int typedRow = -1);

signals:
    void edited();

private:
    void onEdited(int row, double value);
    void onEditEnded(int row);

    KavriUserForm m_model;
    std::array<QGroupBox *, KavriUserForm::GroupCount> m_groups{};
    std::array<QWidget *, KavriUserForm::RowCount> m_widgets{};
    QComboBox *m_preset = nullptr;
};
