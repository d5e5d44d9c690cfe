#pragma once
// Number boxes for values that go to a unit. What a person types stays as
// typed while the box is edited; a number past a limit stays too (a plain
// spin box refuses the key, so "250" typed into a 10..210 box silently
// became 25) and is held at that limit when the edit ends. When ending an
// edit had to change what was typed, the box remembers it, so that the OK
// press which ended the edit can leave the dialog open on the value that
// would be written instead of writing a value nobody saw.
#include <QDoubleSpinBox>
#include <QPointer>
#include <QSpinBox>

class QLineEdit;

// What both boxes share: the typing in progress and the change its end made.
class TypedEntry
{
public:
    virtual ~TypedEntry() = default;

    // The person has typed into the box since its edit last ended.
    bool isTyping() const { return m_typing; }
    // Ends an edit still in progress as leaving the box would.
    void endEdit();
    // Whether ending an edit changed what was typed while nothing took the
    // focus since, so the person has not seen it. Reading it forgets it.
    bool takeUnseenChange();

protected:
    explicit TypedEntry(QAbstractSpinBox *box) : m_box(box) {}
    // For the constructors: follows the box's typing and edit ends.
    void watch(QLineEdit *edit);
    // The typed number of text, without prefix and suffix, when it has at
    // most decimals decimals, whatever the box's range.
    bool typedNumber(const QString &text, int decimals, double *value) const;
    void noteChange() const;

private:
    QAbstractSpinBox *m_box;
    bool m_typing = false;
    mutable bool m_changed = false;
    mutable QPointer<QWidget> m_focusAtChange;
};

class HeldSpinBox : public QSpinBox, public TypedEntry
{
    Q_OBJECT
public:
    explicit HeldSpinBox(QWidget *parent = nullptr);

protected:
    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &text) const override;
};

class HeldDoubleSpinBox : public QDoubleSpinBox, public TypedEntry
{
    Q_OBJECT
public:
    explicit HeldDoubleSpinBox(QWidget *parent = nullptr);

protected:
    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &text) const override;
};

// For a settings dialog's OK: ends every edit in progress in the held boxes
// under root. True when every box shows what will be written; false when an
// edit's end had to change a typed value the person has not seen yet (the
// one this OK press ended, or one ended now): the first such box then takes
// the focus with its value selected, and the dialog is to stay open.
bool typedValuesShown(QWidget *root);
