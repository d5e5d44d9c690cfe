#include "widgets/heldspinbox.h"

#include "core/typednumber.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

TypedNumber::Box boxOf(const QAbstractSpinBox *box)
{
    TypedNumber::Box b;
    b.locale = box->locale();
    if (auto *i = qobject_cast<const QSpinBox *>(box)) {
        b.minimum = i->minimum();
        b.maximum = i->maximum();
    } else if (auto *d = qobject_cast<const QDoubleSpinBox *>(box)) {
        b.decimals = d->decimals();
        b.minimum = d->minimum();
        b.maximum = d->maximum();
    }
    return b;
}

// The name a person reads beside the box in its form, if any.
QString nameOf(const QWidget *box)
{
    const QWidget *parent = box->parentWidget();
    auto *form = parent ? qobject_cast<QFormLayout *>(parent->layout()) : nullptr;
    auto *label = form ? qobject_cast<QLabel *>(form->labelForField(const_cast<QWidget *>(box))) : nullptr;
    if (!label)
        return QString();
    QString name = label->text().trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

} // namespace

void TypedEntry::watch(QLineEdit *edit)
{
    // textEdited comes from the person's keys only, never from setValue.
    QObject::connect(edit, &QLineEdit::textEdited, m_box, [this] { m_typing = true; });
    QObject::connect(m_box, &QAbstractSpinBox::editingFinished, m_box, [this] { m_typing = false; });
}

void TypedEntry::endEdit()
{
    if (!m_typing)
        return;
    m_box->interpretText();
    emit m_box->editingFinished();
}

bool TypedEntry::takeUnseenChange()
{
    const bool unseen = m_changed && QApplication::focusWidget() == m_focusAtChange.data();
    m_changed = false;
    return unseen;
}

QString TypedEntry::changeNote() const
{
    return TypedNumber::note(nameOf(m_box), m_typedAtChange, m_box->text(), m_changeBits, m_typedWasNumber);
}

QString TypedEntry::cleanTyped(const QString &text) const
{
    QString prefix, suffix;
    if (auto *i = qobject_cast<const QSpinBox *>(m_box)) {
        prefix = i->prefix();
        suffix = i->suffix();
    } else if (auto *d = qobject_cast<const QDoubleSpinBox *>(m_box)) {
        prefix = d->prefix();
        suffix = d->suffix();
    }
    QString t = text;
    if (!prefix.isEmpty() && t.startsWith(prefix))
        t.remove(0, prefix.size());
    if (!suffix.isEmpty() && t.endsWith(suffix))
        t.chop(suffix.size());
    return t.trimmed();
}

QValidator::State TypedEntry::typedState(const QString &text) const
{
    // The box's own reading would take the other mark for a group separator;
    // this one takes either as the decimal mark.
    const TypedNumber::Box b = boxOf(m_box);
    double v = 0;
    switch (TypedNumber::read(cleanTyped(text), b, &v)) {
    case TypedNumber::NotANumber:
        return QValidator::Invalid;
    case TypedNumber::Partial:
        return QValidator::Intermediate;
    case TypedNumber::Number:
        break;
    }
    // A number the box can not hold as typed (past a limit, a fraction in a
    // box without decimals) stays while it is typed; the end of the edit
    // settles it.
    int changes = TypedNumber::Unchanged;
    TypedNumber::settle(v, b, &changes);
    return changes == TypedNumber::Unchanged ? QValidator::Acceptable : QValidator::Intermediate;
}

double TypedEntry::typedValue(const QString &text) const
{
    const TypedNumber::Box b = boxOf(m_box);
    double v = 0;
    if (TypedNumber::read(cleanTyped(text), b, &v) != TypedNumber::Number)
        return b.minimum;
    return TypedNumber::settle(v, b);
}

bool TypedEntry::settleTyped(const QString &text, double *settled) const
{
    // The box calls fixup only for text it can not take as typed. The focus
    // has already moved on when a focus change ends the edit: to the button
    // pressed, or to the next box, where the person then looks.
    m_focusAtChange = QApplication::focusWidget();
    m_typedAtChange = cleanTyped(text);
    m_changeBits = TypedNumber::Unchanged;
    double v = 0;
    m_typedWasNumber = TypedNumber::read(m_typedAtChange, boxOf(m_box), &v) == TypedNumber::Number;
    // Text that is no number leaves the box on its old value: a change too.
    m_changed = true;
    if (!m_typedWasNumber)
        return false;
    *settled = TypedNumber::settle(v, boxOf(m_box), &m_changeBits);
    // "57." shows as 57: the same number, nothing to point out.
    m_changed = m_changeBits != TypedNumber::Unchanged;
    return true;
}

HeldSpinBox::HeldSpinBox(QWidget *parent) : QSpinBox(parent), TypedEntry(this)
{
    watch(lineEdit());
}

QValidator::State HeldSpinBox::validate(QString &text, int &) const
{
    return typedState(text);
}

int HeldSpinBox::valueFromText(const QString &text) const
{
    return int(typedValue(text));
}

void HeldSpinBox::fixup(QString &text) const
{
    double v = 0;
    if (settleTyped(text, &v))
        text = prefix() + textFromValue(int(v)) + suffix();
}

HeldDoubleSpinBox::HeldDoubleSpinBox(QWidget *parent) : QDoubleSpinBox(parent), TypedEntry(this)
{
    watch(lineEdit());
}

QValidator::State HeldDoubleSpinBox::validate(QString &text, int &) const
{
    return typedState(text);
}

double HeldDoubleSpinBox::valueFromText(const QString &text) const
{
    return typedValue(text);
}

void HeldDoubleSpinBox::fixup(QString &text) const
{
    double v = 0;
    if (settleTyped(text, &v))
        text = prefix() + textFromValue(v) + suffix();
}

QLabel *newHeldNote(QWidget *parent)
{
    auto *note = new QLabel(parent);
    note->setObjectName(QStringLiteral("heldNote"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->hide();
    return note;
}

bool typedValuesShown(QWidget *root, QLabel *note)
{
    QAbstractSpinBox *first = nullptr;
    QString why;
    for (QAbstractSpinBox *box : root->findChildren<QAbstractSpinBox *>()) {
        auto *entry = dynamic_cast<TypedEntry *>(box);
        if (!entry)
            continue;
        entry->endEdit();
        if (entry->takeUnseenChange() && !first) {
            first = box;
            why = entry->changeNote();
        }
    }
    if (!first)
        return true;
    if (note) {
        note->setText(why);
        note->show();
        // The window grows to hold the note rather than squeezing the form.
        QWidget *window = note->window();
        if (QLayout *layout = window->layout())
            layout->activate();
        const int need = window->hasHeightForWidth() ? window->heightForWidth(window->width())
                                                     : window->sizeHint().height();
        if (need > window->height())
            window->resize(window->width(), need);
    }
    first->setFocus(Qt::OtherFocusReason);
    first->selectAll();
    return false;
}

double askHeldNumber(QWidget *parent, const QString &title, const QString &label, double value, double minimum,
                     double maximum, int decimals, bool *ok)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QLabel(label, &dialog);
    auto *box = new HeldDoubleSpinBox(&dialog);
    box->setDecimals(decimals);
    box->setRange(minimum, maximum);
    box->setValue(value);
    text->setBuddy(box);
    QLabel *note = newHeldNote(&dialog);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (typedValuesShown(&dialog, note))
            dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(text);
    layout->addWidget(box);
    layout->addWidget(note);
    layout->addWidget(buttons);
    box->selectAll();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (ok)
        *ok = accepted;
    return accepted ? box->value() : value;
}
