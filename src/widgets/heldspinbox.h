#pragma once
// Number boxes for values that go to a unit. What a person types stays as
// typed while the box is edited; a number past a limit stays too (a plain
// spin box refuses the key, so "250" typed into a 10..210 box silently
// became 25) and is held at that limit when the edit ends, and a fraction
// typed into a box without decimals stays until the edit ends on the whole
// number it rounds to. "." and "," both mark the decimals under every
// locale, where a plain box took the other one for a group separator and
// ran the digits together. TypedNumber holds the rule; the box shows the
// value in the locale's own form. When ending an edit had to change what
// was typed, the box remembers it, so that the OK press which ended the
// edit can leave the dialog open on the value that would be written instead
// of writing a value nobody saw, and say why. An emptied box goes back to
// its value: nothing new to see or write.
#include <QDoubleSpinBox>
#include <QLabel>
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
    // What the last change was and why, for the dialog to show.
    QString changeNote() const;
    // The longest note this box can give, for the dialog to keep room for.
    QString longestNote() const;

protected:
    explicit TypedEntry(QAbstractSpinBox *box) : m_box(box) {}
    // For the constructors: follows the box's typing and edit ends.
    void watch(QLineEdit *edit);
    // For validate: a number the box takes as typed is acceptable; one it
    // can not hold as typed, or the start of one, stays while it is typed.
    QValidator::State typedState(const QString &text) const;
    // For valueFromText: the value the text ends on.
    double typedValue(const QString &text) const;
    // For fixup: remembers the change the end of the edit makes; true with
    // the value to show when text is a number.
    bool settleTyped(const QString &text, double *settled) const;
    // The box's text for a value, without prefix and suffix.
    virtual QString valueText(double value) const = 0;

private:
    QString cleanTyped(const QString &text) const;

    QAbstractSpinBox *m_box;
    bool m_typing = false;
    mutable bool m_changed = false;
    mutable QPointer<QWidget> m_focusAtChange;
    mutable QString m_typedAtChange;
    mutable int m_changeBits = 0;
};

class HeldSpinBox : public QSpinBox, public TypedEntry
{
    Q_OBJECT
public:
    explicit HeldSpinBox(QWidget *parent = nullptr);

protected:
    QValidator::State validate(QString &text, int &pos) const override;
    int valueFromText(const QString &text) const override;
    void fixup(QString &text) const override;
    QString valueText(double value) const override;
};

class HeldDoubleSpinBox : public QDoubleSpinBox, public TypedEntry
{
    Q_OBJECT
public:
    explicit HeldDoubleSpinBox(QWidget *parent = nullptr);

protected:
    QValidator::State validate(QString &text, int &pos) const override;
    double valueFromText(const QString &text) const override;
    void fixup(QString &text) const override;
    QString valueText(double value) const override;
};

// The line where a settings dialog says why its OK left it open; hidden
// until then. It keeps the room of the longest note the held boxes of its
// window can give, so the note appears without moving what is below it
// (OK, where the person clicks again) or growing the dialog.
class HeldNote : public QLabel
{
    Q_OBJECT
public:
    explicit HeldNote(QWidget *parent);
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int roomFor(int width) const;
};

QLabel *newHeldNote(QWidget *parent);

// For a settings dialog's OK: ends every edit in progress in the held boxes
// under root. True when every box shows what will be written; false when an
// edit's end had to change a typed value the person has not seen yet (the
// one this OK press ended, or one ended now): the first such box then takes
// the focus with its value selected, note (when given) says what was typed,
// what it became and why, and the dialog is to stay open.
bool typedValuesShown(QWidget *root, QLabel *note = nullptr);

// Asks for one number in a small dialog of its own, in a held box (where a
// plain input dialog took the other mark for a group separator). ok is set
// when the person pressed OK on the number shown.
double askHeldNumber(QWidget *parent, const QString &title, const QString &label, double value, double minimum,
                     double maximum, int decimals, bool *ok);
